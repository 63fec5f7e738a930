// The namespace and key path the details panel shows for a row id.
import { rowKeyOf } from "@/locale/cellQueries";
import type { LocaleModel } from "@/locale/localeModel";

/**
 * The row's namespace and key path (a namespace's name may hold ":" too); the key path is the
 * whole id when it is empty, and an id without ":" is its own namespace and key path.
 */
export function keyOfRow(model: Pick<LocaleModel, "byRowId" | "namespaces">, rowId: string): { namespace: string; keyPath: string } {
  const key = rowKeyOf(model, rowId);
  if (!key) return { namespace: rowId, keyPath: rowId };
  return { namespace: key.namespace, keyPath: key.keyPath === "" ? rowId : key.keyPath };
}
