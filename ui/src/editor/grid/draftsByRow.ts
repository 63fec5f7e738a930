import { parseCellKeyShared } from "@/editor/model/cellKeys";
import { changedDraftKeys, type DraftMap } from "@/editor/model/drafts";

export type RowDrafts = Readonly<Record<string, string>>;
export type DraftsByRow = ReadonlyMap<string, RowDrafts>;

/** Shared by every row without drafts, so such rows see no change. */
export const NO_ROW_DRAFTS: RowDrafts = Object.freeze({});

function sameGroup(a: RowDrafts, b: RowDrafts): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.hasOwn(b, k) && b[k] === a[k]);
}

/**
 * Regroups drafts by row id (read with `parseCellKey`, so row ids holding "::" stay whole); a row
 * whose drafts are unchanged keeps its previous group object, so only rows whose own drafts
 * changed re-render.
 */
export function groupDraftsByRow(drafts: DraftMap, previous: DraftsByRow | null): DraftsByRow {
  const groups = new Map<string, Record<string, string>>();
  for (const [key, text] of drafts) {
    const { rowId } = parseCellKeyShared(key);
    if (rowId === "") continue;
    let group = groups.get(rowId);
    if (!group) groups.set(rowId, (group = {}));
    group[key] = text;
  }
  const out = new Map<string, RowDrafts>();
  for (const [rowId, group] of groups) {
    const before = previous?.get(rowId);
    out.set(rowId, before && sameGroup(before, group) ? before : Object.freeze(group));
  }
  return out;
}

/** Drafts grouped by row, with the draft map they were grouped from. */
export interface DraftGroups {
  drafts: DraftMap;
  byRow: DraftsByRow;
}

/**
 * `groupDraftsByRow` for a commit: when `drafts` was made from the previous map by a few draft
 * commits, only those keys' rows get new groups instead of every stored draft being regrouped.
 */
export function regroupDrafts(drafts: DraftMap, previous: DraftGroups | null): DraftGroups {
  if (previous && previous.drafts === drafts) return previous;
  const changed = previous ? changedDraftKeys(previous.drafts, drafts) : null;
  if (!previous || changed === null) return { drafts, byRow: groupDraftsByRow(drafts, previous?.byRow ?? null) };
  if (changed.length === 0) return { drafts, byRow: previous.byRow };
  const byRow = new Map(previous.byRow);
  const touched = new Map<string, Record<string, string>>();
  for (const key of changed) {
    const { rowId } = parseCellKeyShared(key);
    if (rowId === "") continue;
    let group = touched.get(rowId);
    if (!group) touched.set(rowId, (group = { ...(byRow.get(rowId) ?? {}) }));
    const text = drafts.get(key);
    if (text === undefined) delete group[key];
    else group[key] = text;
  }
  for (const [rowId, group] of touched) {
    if (Object.keys(group).length === 0) byRow.delete(rowId);
    else byRow.set(rowId, Object.freeze(group));
  }
  return { drafts, byRow };
}
