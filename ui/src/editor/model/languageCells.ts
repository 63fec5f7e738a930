export type CellKind = "translated" | "source-only" | "empty";

export interface Cell {
  readonly kind: CellKind;
  readonly value: string;
}

/**
 * A read-only language → cell map whose keys are shared by every row of a model: one array
 * of cells per row instead of one hash table, which matters at hundreds of thousands of cells.
 */
export class LanguageCells implements ReadonlyMap<string, Cell> {
  constructor(
    private readonly index: ReadonlyMap<string, number>,
    private readonly cells: readonly Cell[],
  ) {}

  /** Position of each language in `languages`, for sharing among the rows of one model. */
  static indexOf(languages: readonly string[]): ReadonlyMap<string, number> {
    return new Map(languages.map((l, i) => [l, i]));
  }

  get size(): number {
    return this.cells.length;
  }

  get(language: string): Cell | undefined {
    const i = this.index.get(language);
    return i === undefined ? undefined : this.cells[i];
  }

  has(language: string): boolean {
    return this.index.has(language);
  }

  forEach(fn: (cell: Cell, language: string, map: ReadonlyMap<string, Cell>) => void, thisArg?: unknown): void {
    for (const [language, i] of this.index) fn.call(thisArg, this.cells[i], language, this);
  }

  *entries(): MapIterator<[string, Cell]> {
    for (const [language, i] of this.index) yield [language, this.cells[i]];
  }

  keys(): MapIterator<string> {
    return this.index.keys();
  }

  *values(): MapIterator<Cell> {
    yield* this.cells;
  }

  [Symbol.iterator](): MapIterator<[string, Cell]> {
    return this.entries();
  }
}
