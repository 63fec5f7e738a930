import { formatCellKey } from "./cellKeys";

// Drafts are a Map so that their order is the order cells were first drafted (the writer
// applies them in it) and so that no key can collide with an Object prototype member.
/** Cell key → text typed and not yet saved. */
export type DraftMap = ReadonlyMap<string, string>;

/** Cell keys whose keys are removed at the next save. */
export type DeletionSet = ReadonlySet<string>;

/** Stores `value` under `key`, or removes the entry when it equals `baseline`; unchanged input comes back as the same map. */
export function setDraftOrDelete(drafts: DraftMap, key: string, value: string, baseline: string): DraftMap {
  if (value === baseline) return omitKey(drafts, key);
  const next = new Map(drafts);
  next.set(key, value);
  return derived(next, drafts, key);
}

export interface DraftWrite {
  key: string;
  value: string;
  baseline: string;
}

/** `setDraftOrDelete` for many cells with one copy of the map; unchanged input comes back as the same map. */
export function setDraftsOrDelete(drafts: DraftMap, writes: readonly DraftWrite[]): DraftMap {
  let next: Map<string, string> | null = null;
  const keys: string[] = [];
  for (const { key, value, baseline } of writes) {
    const at: DraftMap = next ?? drafts;
    if (value === baseline ? !at.has(key) : at.get(key) === value) continue;
    next ??= new Map(drafts);
    if (value === baseline) next.delete(key);
    else next.set(key, value);
    keys.push(key);
  }
  return next === null ? drafts : derived(next, drafts, ...keys);
}

/** Returns `map` itself when `key` is absent, else a copy without it. */
export function omitKey<V>(map: ReadonlyMap<string, V>, key: string): ReadonlyMap<string, V> {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return derived(next, map, key);
}

// Which map each one-key change was made from, so that readers of a big draft map can tell what a
// commit changed without comparing every entry. The earlier map is held weakly: a chain of commits
// must not keep every earlier copy of the drafts alive.
const derivations = new WeakMap<ReadonlyMap<string, unknown>, { from: WeakRef<ReadonlyMap<string, unknown>>; keys: string[] }>();

function derived<M extends ReadonlyMap<string, unknown>>(next: M, from: ReadonlyMap<string, unknown>, ...keys: string[]): M {
  derivations.set(next, { from: new WeakRef(from), keys });
  return next;
}

// How many changed keys readers follow back before they compare whole maps instead: enough for the
// answers a background writer gathers between two writes.
const CHANGE_LIMIT = 1024;

/**
 * The keys whose entries may differ between `before` and `after`, when `after` came from `before`
 * through at most `limit` one-key changes still known; otherwise null (compare the maps instead).
 */
export function changedDraftKeys(before: ReadonlyMap<string, unknown>, after: ReadonlyMap<string, unknown>, limit = CHANGE_LIMIT): string[] | null {
  return draftOrigin(after, (map) => map === before, limit)?.keys ?? null;
}

/** The nearest map `after` was made from (itself included) that `known` accepts, within `limit` one-key changes, with the keys changed since. */
export function draftOrigin<M extends ReadonlyMap<string, unknown>>(
  after: M,
  known: (map: M) => boolean,
  limit = CHANGE_LIMIT,
): { from: M; keys: string[] } | null {
  const keys: string[] = [];
  for (let at = after; ; ) {
    if (known(at)) return { from: at, keys };
    const step = derivations.get(at);
    const from = step?.from.deref();
    if (!step || !from || keys.length + step.keys.length > limit) return null;
    for (let i = step.keys.length - 1; i >= 0; i--) keys.push(step.keys[i]);
    at = from as M;
  }
}

/** What changed from one draft map to another: entries set (new or with another text) and keys removed. */
export interface DraftChanges {
  set: [key: string, text: string][];
  removed: string[];
}

/**
 * The changes that turn `before` into `after`, new keys in the order they were made; reads only the
 * keys of known one-key steps when `after` came from `before` through them, else both maps.
 */
export function diffDrafts(before: DraftMap, after: DraftMap): DraftChanges {
  const changes: DraftChanges = { set: [], removed: [] };
  if (before === after) return changes;
  const steps = changedDraftKeys(before, after);
  const keys = steps ? [...new Set(steps.reverse())] : [...after.keys(), ...[...before.keys()].filter((key) => !after.has(key))];
  for (const key of keys) {
    const text = after.get(key);
    if (text === undefined) {
      if (before.has(key)) changes.removed.push(key);
    } else if (before.get(key) !== text) {
      changes.set.push([key, text]);
    }
  }
  return changes;
}

/** The keys `after` adds to `before` and the keys it lacks, each in its set's order. */
export function diffSets(before: ReadonlySet<string>, after: ReadonlySet<string>): { added: string[]; removed: string[] } {
  if (before === after) return { added: [], removed: [] };
  return { added: [...after].filter((key) => !before.has(key)), removed: [...before].filter((key) => !after.has(key)) };
}

/** Number of entries of a draft map. */
export function countEntries(map: ReadonlyMap<string, unknown>): number {
  return map.size;
}

/** Drops every draft whose text equals what `lookup` gives for its key; the same map when nothing is dropped. */
export function pruneDraftsMatching(drafts: DraftMap, lookup: (cellKey: string) => string | undefined): DraftMap {
  let next: Map<string, string> | null = null;
  for (const [key, text] of drafts) {
    if (lookup(key) === text) {
      next ??= new Map(drafts);
      next.delete(key);
    }
  }
  return next ?? drafts;
}

/** True when some language of `languages` has a draft for the row's plain cell or one of the given variants. */
export function hasDraftForRow(
  drafts: DraftMap,
  rowId: string,
  languages: readonly string[],
  variantSuffixes?: readonly string[] | null,
): boolean {
  if (drafts.size === 0) return false;
  for (const language of languages) {
    if (drafts.has(formatCellKey({ language, rowId }))) return true;
    if (variantSuffixes) {
      for (const variantSuffix of variantSuffixes) {
        if (drafts.has(formatCellKey({ language, rowId, variantSuffix }))) return true;
      }
    }
  }
  return false;
}

/** Adds `key`; the same set when it is already there. */
export function addDeletion(set: DeletionSet, key: string): DeletionSet {
  if (set.has(key)) return set;
  const next = new Set(set);
  next.add(key);
  return next;
}

/** Adds every key; the same set when all are already there. */
export function addDeletions(set: DeletionSet, keys: Iterable<string>): DeletionSet {
  let next: Set<string> | null = null;
  for (const key of keys) {
    if ((next ?? set).has(key)) continue;
    next ??= new Set(set);
    next.add(key);
  }
  return next ?? set;
}

/** Removes `key`; the same set when it was not there. */
export function removeDeletion(set: DeletionSet, key: string): DeletionSet {
  if (!set.has(key)) return set;
  const next = new Set(set);
  next.delete(key);
  return next;
}

/** Removes every key; the same set when none was there. */
export function removeDeletions(set: DeletionSet, keys: Iterable<string>): DeletionSet {
  let next: Set<string> | null = null;
  for (const key of keys) {
    if (!(next ?? set).has(key)) continue;
    next ??= new Set(set);
    next.delete(key);
  }
  return next ?? set;
}

/** True when `key` is pending deletion. */
export function hasDeletion(set: DeletionSet, key: string): boolean {
  return set.has(key);
}

/** Number of pending deletions. */
export function deletionCount(set: DeletionSet): number {
  return set.size;
}

/** Reads a stored draft object (cell key → text) into a draft map, skipping non-text values. */
export function draftsFromObject(stored: unknown): DraftMap {
  const drafts = new Map<string, string>();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return drafts;
  for (const [key, value] of Object.entries(stored)) if (typeof value === "string") drafts.set(key, value);
  return drafts;
}

/** The stored form of a draft map: a plain object whose members are all own properties. */
export function draftsToObject(drafts: DraftMap): Record<string, string> {
  // Plain assignment builds a big object about twice as fast as Object.fromEntries; only the key
  // "__proto__" needs a defined property to stay an own member.
  const stored: Record<string, string> = {};
  for (const [key, text] of drafts) {
    if (key === "__proto__") Object.defineProperty(stored, key, { value: text, enumerable: true, writable: true, configurable: true });
    else stored[key] = text;
  }
  return stored;
}
