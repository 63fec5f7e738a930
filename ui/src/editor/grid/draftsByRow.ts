import { parseCellKeyShared } from "@/locale/cellKeys";
import { changedDraftKeys, type DraftMap } from "@/locale/drafts";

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

// The groups after a commit: the earlier rows' groups shared as they are, with a small layer of the
// rows changed since (null: the row has no drafts now), so a commit copies that layer rather than
// every row's group. The layer is folded into a new base once it grows past `FOLD_AT` rows.
const FOLD_AT = 256;

class LayeredGroups implements ReadonlyMap<string, RowDrafts> {
  private whole: Map<string, RowDrafts> | null = null;

  constructor(
    readonly base: ReadonlyMap<string, RowDrafts>,
    readonly changed: ReadonlyMap<string, RowDrafts | null>,
  ) {}

  get(rowId: string): RowDrafts | undefined {
    const group = this.changed.get(rowId);
    if (group !== undefined) return group ?? undefined;
    return this.base.get(rowId);
  }

  has(rowId: string): boolean {
    return this.get(rowId) !== undefined;
  }

  // Whole-map reads (only when grouping afresh, and in tests) flatten once.
  private all(): Map<string, RowDrafts> {
    if (this.whole === null) this.whole = flatten(this.base, this.changed);
    return this.whole;
  }

  get size() {
    return this.all().size;
  }

  entries() {
    return this.all().entries();
  }

  keys() {
    return this.all().keys();
  }

  values() {
    return this.all().values();
  }

  [Symbol.iterator]() {
    return this.all()[Symbol.iterator]();
  }

  forEach(callback: (group: RowDrafts, rowId: string, map: ReadonlyMap<string, RowDrafts>) => void, thisArg?: unknown): void {
    this.all().forEach((group, rowId) => callback.call(thisArg, group, rowId, this));
  }
}

function flatten(base: ReadonlyMap<string, RowDrafts>, changed: ReadonlyMap<string, RowDrafts | null>): Map<string, RowDrafts> {
  const whole = new Map(base);
  for (const [rowId, group] of changed) {
    if (group === null) whole.delete(rowId);
    else whole.set(rowId, group);
  }
  return whole;
}

/**
 * `groupDraftsByRow` for a commit: when `drafts` was made from the previous map by a few draft
 * commits, only those keys' rows get new groups instead of every stored draft being regrouped,
 * and the other rows' groups are shared with the previous grouping rather than copied.
 */
export function regroupDrafts(drafts: DraftMap, previous: DraftGroups | null): DraftGroups {
  if (previous && previous.drafts === drafts) return previous;
  const changed = previous ? changedDraftKeys(previous.drafts, drafts) : null;
  if (!previous || changed === null) return { drafts, byRow: groupDraftsByRow(drafts, previous?.byRow ?? null) };
  if (changed.length === 0) return { drafts, byRow: previous.byRow };
  const before = previous.byRow;
  const base = before instanceof LayeredGroups ? before.base : before;
  const layer = new Map(before instanceof LayeredGroups ? before.changed : null);
  const touched = new Map<string, Record<string, string>>();
  for (const key of changed) {
    const { rowId } = parseCellKeyShared(key);
    if (rowId === "") continue;
    let group = touched.get(rowId);
    if (!group) touched.set(rowId, (group = { ...(before.get(rowId) ?? {}) }));
    const text = drafts.get(key);
    if (text === undefined) delete group[key];
    else group[key] = text;
  }
  for (const [rowId, group] of touched) {
    if (Object.keys(group).length > 0) layer.set(rowId, Object.freeze(group));
    else if (base.has(rowId)) layer.set(rowId, null);
    else layer.delete(rowId);
  }
  const byRow = layer.size > FOLD_AT ? flatten(base, layer) : new LayeredGroups(base, layer);
  return { drafts, byRow };
}
