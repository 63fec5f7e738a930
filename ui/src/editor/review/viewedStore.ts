// Viewed marks of pull-request reviews: the stored scopes, their prune-then-apply operations and
// the one debounced writer of the whole window.
import type { RowFingerprint } from "@/locale/baseDiff";
import type { PrViewedStore } from "@/settings/schema";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";

export const debounceMs = 200;

export const emptyViewedStore: PrViewedStore = Object.freeze({
  version: 1,
  scopes: Object.freeze({}) as PrViewedStore["scopes"],
}) as PrViewedStore;

export type ViewedOperation =
  | { kind: "mark"; rowId: string; fingerprint: string }
  | { kind: "unmark"; rowId: string }
  | { kind: "markMany"; rows: readonly RowFingerprint[] }
  | { kind: "unmarkMany"; rowIds: readonly string[] };

type Marks = Record<string, string>;

function withScope(store: PrViewedStore, scopeKey: string, marks: Marks | null): PrViewedStore {
  const scopes = { ...store.scopes };
  if (marks === null || Object.keys(marks).length === 0) delete scopes[scopeKey];
  else scopes[scopeKey] = marks;
  return { version: 1, scopes };
}

/** Keeps only the scope's marks whose fingerprint is still current; the same store when none goes. */
export function pruneScope(store: PrViewedStore, scopeKey: string, current: ReadonlyMap<string, string>): PrViewedStore {
  if (!Object.hasOwn(store.scopes, scopeKey)) return store;
  const marks = store.scopes[scopeKey];
  const kept: Marks = {};
  let dropped = false;
  for (const [rowId, fingerprint] of Object.entries(marks)) {
    if (current.get(rowId) === fingerprint) kept[rowId] = fingerprint;
    else dropped = true;
  }
  if (!dropped && Object.keys(kept).length > 0) return store;
  return withScope(store, scopeKey, kept);
}

/** Applies one operation to a scope; the same store when nothing changes. */
export function applyViewedOperation(store: PrViewedStore, scopeKey: string, op: ViewedOperation): PrViewedStore {
  const before: Marks = Object.hasOwn(store.scopes, scopeKey) ? store.scopes[scopeKey] : {};
  const marks: Marks = { ...before };
  let changed = false;
  const set = (rowId: string, fingerprint: string) => {
    if (Object.hasOwn(marks, rowId) && marks[rowId] === fingerprint) return;
    marks[rowId] = fingerprint;
    changed = true;
  };
  const unset = (rowId: string) => {
    if (!Object.hasOwn(marks, rowId)) return;
    delete marks[rowId];
    changed = true;
  };
  switch (op.kind) {
    case "mark":
      set(op.rowId, op.fingerprint);
      break;
    case "unmark":
      unset(op.rowId);
      break;
    case "markMany":
      for (const row of op.rows) set(row.rowId, row.fingerprint);
      break;
    case "unmarkMany":
      for (const rowId of op.rowIds) unset(rowId);
      break;
  }
  return changed ? withScope(store, scopeKey, marks) : store;
}

/**
 * Prune, then apply: the store a scope operation leaves. Without current fingerprints (the
 * comparison is being worked out again, or failed) nothing is pruned: every mark would look stale.
 */
export function runScopeOperation(
  store: PrViewedStore,
  scopeKey: string,
  current: ReadonlyMap<string, string> | null,
  op: ViewedOperation,
): PrViewedStore {
  return applyViewedOperation(current === null ? store : pruneScope(store, scopeKey, current), scopeKey, op);
}

export interface ViewedMarksState {
  /** The store as it is in memory now; the empty store while the settings are not loaded. */
  read(): PrViewedStore;
  save(next: PrViewedStore): void;
  subscribe(listener: () => void): () => void;
}

/** One writer for all scopes: every save updates memory at once and writes the file 200 ms after the last. */
export function createViewedMarksState(store: SettingsStore, delay = debounceMs): ViewedMarksState {
  const listeners = new Set<() => void>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let dirty = false;

  function read(): PrViewedStore {
    try {
      return store.getSettings().prViewedStore;
    } catch {
      return emptyViewedStore;
    }
  }

  async function write() {
    if (!dirty) return;
    timer = null;
    dirty = false;
    await store.ready();
    // A failing save is not the reviewer's concern; the marks stay in memory.
    await store.saveSettings(store.getSettings()).catch(() => undefined);
  }

  function save(next: PrViewedStore) {
    try {
      store.updateCachedSettings((settings) =>
        settings.prViewedStore === next ? settings : { ...settings, prViewedStore: next },
      );
    } catch {
      return;
    }
    for (const listener of [...listeners]) listener();
    dirty = true;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void write(), delay);
  }

  function subscribe(listener: () => void) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  return { read, save, subscribe };
}

export const viewedMarks: ViewedMarksState = createViewedMarksState(settingsStore);
