// A row id is the namespace, ":" and the key path.

/** The namespace of a row id: the text before its first ":" (the whole id when it has none). */
export function namespaceOfRow(rowId: string): string {
  const colon = rowId.indexOf(":");
  return colon < 0 ? rowId : rowId.slice(0, colon);
}

/** The namespace and key path of a row id ("ns:a.b" gives "ns" and "a.b"); the key path is the whole id when nothing follows the ":". */
export function keyOfRow(rowId: string): { namespace: string; keyPath: string } {
  const colon = rowId.indexOf(":");
  const rest = colon < 0 ? "" : rowId.slice(colon + 1);
  return { namespace: namespaceOfRow(rowId), keyPath: rest === "" ? rowId : rest };
}
