export type CellKind = "translated" | "source-only" | "empty" | "blocked";

export interface Cell {
  readonly kind: CellKind;
  readonly value: string;
  /** Why a "blocked" cell cannot hold a text: its file holds something else on the key's path. */
  readonly reason?: string;
}

/**
 * A read-only language → cell map whose keys are shared by every row of a model: one array
 * of cells per row instead of one hash table, which matters at hundreds of thousands of cells.
 * A hole (undefined) is a language without that cell: a plural form its rules do not have. A text
 * stands for a translated cell with that value, made into its cell when first read, so a model
 * built from a compact form has no object for a cell nobody looks at.
 */
export class LanguageCells implements ReadonlyMap<string, Cell> {
  private readonly cells: (Cell | string | undefined)[];

  constructor(
    private readonly index: ReadonlyMap<string, number>,
    cells: readonly (Cell | string | undefined)[],
  ) {
    this.cells = cells as (Cell | string | undefined)[];
  }

  private at(i: number): Cell | undefined {
    const cell = this.cells[i];
    if (typeof cell !== "string") return cell;
    const made: Cell = { kind: "translated", value: cell };
    this.cells[i] = made;
    return made;
  }

  /** Position of each language in `languages`, for sharing among the rows of one model. */
  static indexOf(languages: readonly string[]): ReadonlyMap<string, number> {
    return new Map(languages.map((l, i) => [l, i]));
  }

  get size(): number {
    let n = 0;
    for (const cell of this.cells) if (cell !== undefined) n++;
    return n;
  }

  get(language: string): Cell | undefined {
    const i = this.index.get(language);
    return i === undefined ? undefined : this.at(i);
  }

  has(language: string): boolean {
    return this.get(language) !== undefined;
  }

  forEach(fn: (cell: Cell, language: string, map: ReadonlyMap<string, Cell>) => void, thisArg?: unknown): void {
    for (const [language, cell] of this.entries()) fn.call(thisArg, cell, language, this);
  }

  *entries(): MapIterator<[string, Cell]> {
    for (const [language, i] of this.index) {
      const cell = this.at(i);
      if (cell) yield [language, cell];
    }
  }

  *keys(): MapIterator<string> {
    for (const [language] of this.entries()) yield language;
  }

  *values(): MapIterator<Cell> {
    for (const [, cell] of this.entries()) yield cell;
  }

  [Symbol.iterator](): MapIterator<[string, Cell]> {
    return this.entries();
  }
}
