export type CellKind = "translated" | "source-only" | "empty" | "blocked";

export interface Cell {
  readonly kind: CellKind;
  readonly value: string;
  /** Why a "blocked" cell cannot hold a text: its file holds something else on the key's path. */
  readonly reason?: string;
}

/**
 * A read-only language → cell map whose keys are shared by every row of a model: cells by the
 * language's position instead of one hash table per row, which matters at hundreds of thousands
 * of cells. A language without a cell (a plural form its rules do not have) is left out. How the
 * cells are held is up to the subclass.
 */
export abstract class CellMap implements ReadonlyMap<string, Cell> {
  constructor(protected readonly index: ReadonlyMap<string, number>) {}

  /** The cell at a language's position, or undefined for none. */
  protected abstract at(i: number): Cell | undefined;

  /** Whether there is a cell at a language's position, without making it. */
  protected abstract holds(i: number): boolean;

  /** Position of each language in `languages`, for sharing among the rows of one model. */
  static indexOf(languages: readonly string[]): ReadonlyMap<string, number> {
    return new Map(languages.map((l, i) => [l, i]));
  }

  get size(): number {
    let n = 0;
    for (const i of this.index.values()) if (this.holds(i)) n++;
    return n;
  }

  get(language: string): Cell | undefined {
    const i = this.index.get(language);
    return i === undefined ? undefined : this.at(i);
  }

  has(language: string): boolean {
    const i = this.index.get(language);
    return i !== undefined && this.holds(i);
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

/**
 * Cells held in one array per row. A hole (undefined) is a language without that cell. A text
 * stands for a translated cell with that value, made into its cell when first read.
 */
export class LanguageCells extends CellMap {
  private readonly cells: (Cell | string | undefined)[];

  constructor(index: ReadonlyMap<string, number>, cells: readonly (Cell | string | undefined)[]) {
    super(index);
    this.cells = cells as (Cell | string | undefined)[];
  }

  protected at(i: number): Cell | undefined {
    const cell = this.cells[i];
    if (typeof cell !== "string") return cell;
    const made: Cell = { kind: "translated", value: cell };
    this.cells[i] = made;
    return made;
  }

  protected holds(i: number): boolean {
    return this.cells[i] !== undefined;
  }

  /** A language's cell as held: a text for a translated cell not read yet; reading it so makes no cell. */
  held(language: string): Cell | string | undefined {
    const i = this.index.get(language);
    return i === undefined ? undefined : this.cells[i];
  }
}

/**
 * A language's cell of `cells`, as a text when it is a translated cell with nothing else to say:
 * for going through every cell once without making an object of each.
 */
export function cellOrText(cells: ReadonlyMap<string, Cell>, language: string): Cell | string | undefined {
  if (cells instanceof LanguageCells) return cells.held(language);
  const cell = cells.get(language);
  return cell?.kind === "translated" && cell.reason === undefined ? cell.value : cell;
}
