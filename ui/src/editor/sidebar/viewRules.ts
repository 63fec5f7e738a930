// Small rules of the editor's view: namespace counts, the default target language and the view
// change that makes a newly added key visible.
import { compareCodeUnits, type Row } from "@/locale/localeModel";
import type { FilterChip } from "@/locale/rowFilter";

/** Namespace → number of rows, counting only rows in `only` when it is given. */
export function countNamespaces(rows: readonly Row[], only?: ReadonlySet<string> | null): Map<string, number> {
  const counts = new Map<string, number>();
  for (const row of rows) {
    if (only && !only.has(row.rowId)) continue;
    counts.set(row.namespace, (counts.get(row.namespace) ?? 0) + 1);
  }
  return counts;
}

/** The first language in ascending order that is not the source, or null. */
export function firstTargetLanguage(languages: readonly string[], sourceLanguage: string): string | null {
  const others = languages.filter((l) => l !== sourceLanguage).sort(compareCodeUnits);
  return others[0] ?? null;
}

export interface RevealView {
  namespaces: readonly string[];
  filterChip: FilterChip;
  searchQuery: string;
}

export interface NewKey {
  namespace: string;
  keyPath: string;
  value: string;
}

export type RevealChanges = Partial<{ namespaces: string[]; filterChip: FilterChip; searchQuery: string }>;

/** The view changes that make a new key visible; an empty object when it already is. */
export function revealNewKey(view: RevealView, key: NewKey): RevealChanges {
  const changes: RevealChanges = {};
  if (view.namespaces.length > 0 && !view.namespaces.includes(key.namespace)) changes.namespaces = [key.namespace];
  if (view.filterChip === "translated" || view.filterChip === "modified") changes.filterChip = "all";
  const query = view.searchQuery.trim().toLowerCase();
  if (query !== "" && ![key.keyPath, key.namespace, key.value].some((t) => t.toLowerCase().includes(query))) changes.searchQuery = "";
  return changes;
}
