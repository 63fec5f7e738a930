/** One cell of the editor table; its text form is the cell key. */
export interface CellRef {
  language: string;
  rowId: string;
  variantSuffix?: string;
}

export const CELL_KEY_SEPARATOR = "::";

/** Joins a row's namespace and key path into its row id. */
export function formatRowId(namespace: string, keyPath: string): string {
  return `${namespace}:${keyPath}`;
}

/** Returns the cell key of `ref`; the variant suffix is appended only when not empty. */
export function formatCellKey(ref: CellRef): string {
  const base = ref.language + CELL_KEY_SEPARATOR + ref.rowId;
  return ref.variantSuffix ? base + CELL_KEY_SEPARATOR + ref.variantSuffix : base;
}

/** Reads a cell key back; a trailing "::" part counts as a variant only when it begins with "_". */
export function parseCellKey(key: string): CellRef {
  const first = key.indexOf(CELL_KEY_SEPARATOR);
  if (first < 0) return { language: key, rowId: "" };
  const language = key.slice(0, first);
  const rest = key.slice(first + CELL_KEY_SEPARATOR.length);
  const last = rest.lastIndexOf(CELL_KEY_SEPARATOR);
  if (last >= 0 && rest.startsWith("_", last + CELL_KEY_SEPARATOR.length)) {
    return { language, rowId: rest.slice(0, last), variantSuffix: rest.slice(last + CELL_KEY_SEPARATOR.length) };
  }
  return { language, rowId: rest };
}
