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

/** The namespace and key path a row id names, or null for an id without ":". */
export type RowIdReader = (rowId: string) => { namespace: string; keyPath: string } | null;

/**
 * Reads row ids with the namespaces of the loaded files, since a namespace's file name may hold
 * ":" too: the longest loaded namespace that the id starts with (followed by ":") wins, and an id
 * that starts with none is split at its first ":".
 */
export function rowIdReader(namespaces: Iterable<string>): RowIdReader {
  const known = new Set(namespaces);
  return (rowId) => {
    for (let colon = rowId.lastIndexOf(":"); colon > 0; colon = rowId.lastIndexOf(":", colon - 1)) {
      const namespace = rowId.slice(0, colon);
      if (known.has(namespace)) return { namespace, keyPath: rowId.slice(colon + 1) };
    }
    const colon = rowId.indexOf(":");
    return colon < 0 ? null : { namespace: rowId.slice(0, colon), keyPath: rowId.slice(colon + 1) };
  };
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

// Draft maps are read whole on every commit; their keys are the same strings each time, so their
// parsed form is kept (bounded, dropped wholesale when full).
const PARSED_LIMIT = 200_000;
const parsed = new Map<string, Readonly<CellRef>>();

/** `parseCellKey` for loops over many stored keys; the result is shared and must not be changed. */
export function parseCellKeyShared(key: string): Readonly<CellRef> {
  let ref = parsed.get(key);
  if (ref === undefined) {
    if (parsed.size >= PARSED_LIMIT) parsed.clear();
    ref = Object.freeze(parseCellKey(key));
    parsed.set(key, ref);
  }
  return ref;
}
