// Greyed AI suggestions per cell, with one subscription per cell key so that a change reaches only
// the cell concerned.
import { createContext, useCallback, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";

export interface GhostSnapshot {
  ghost: string | undefined;
  loading: boolean;
  liveEmpty: boolean;
}

export const EMPTY_GHOST: GhostSnapshot = Object.freeze({ ghost: undefined, loading: false, liveEmpty: false });

export function createGhostStore() {
  const ghosts = new Map<string, string>();
  const loading = new Set<string>();
  const liveEmpty = new Set<string>();
  const listeners = new Map<string, Set<() => void>>();
  const snapshots = new Map<string, GhostSnapshot>();

  function changed(key: string) {
    snapshots.delete(key);
    for (const listener of [...(listeners.get(key) ?? [])]) listener();
  }

  function toggle(set: Set<string>, key: string, flag: boolean) {
    if (set.has(key) === flag) return;
    if (flag) set.add(key);
    else set.delete(key);
    changed(key);
  }

  return {
    snapshot(key: string): GhostSnapshot {
      let snap = snapshots.get(key);
      if (!snap) {
        const ghost = ghosts.get(key);
        const isLoading = loading.has(key);
        const isLiveEmpty = liveEmpty.has(key);
        // Only cells with a state are kept: a scroll reads every cell it passes.
        if (ghost === undefined && !isLoading && !isLiveEmpty) return EMPTY_GHOST;
        snap = { ghost, loading: isLoading, liveEmpty: isLiveEmpty };
        snapshots.set(key, snap);
      }
      return snap;
    },
    subscribe(key: string, listener: () => void): () => void {
      let set = listeners.get(key);
      if (!set) listeners.set(key, (set = new Set()));
      set.add(listener);
      return () => {
        const current = listeners.get(key);
        if (!current) return;
        current.delete(listener);
        if (current.size === 0) listeners.delete(key);
      };
    },
    setGhost(key: string, text: string) {
      ghosts.set(key, text);
      changed(key);
    },
    clearGhost(key: string) {
      if (ghosts.delete(key)) changed(key);
    },
    setLoading(key: string, flag: boolean) {
      toggle(loading, key, flag);
    },
    setLiveEmpty(key: string, flag: boolean) {
      toggle(liveEmpty, key, flag);
    },
    listenerCount(key: string): number {
      return listeners.get(key)?.size ?? 0;
    },
    /** How many snapshots are kept. */
    snapshotCount(): number {
      return snapshots.size;
    },
  };
}

export type GhostStore = ReturnType<typeof createGhostStore>;

const GhostContext = createContext<GhostStore | null>(null);

/** One store per editor screen, kept for the provider's life. */
export function GhostSuggestionStore({ children }: { children: ReactNode }) {
  const store = useRef<GhostStore | null>(null);
  store.current ??= createGhostStore();
  return <GhostContext.Provider value={store.current}>{children}</GhostContext.Provider>;
}

const noop = () => {};
const noSubscription = () => noop;
const emptySnapshot = () => EMPTY_GHOST;

export interface GhostSuggestion extends GhostSnapshot {
  setGhost(key: string, text: string): void;
  clearGhost(key: string): void;
  setLoading(key: string, flag: boolean): void;
  setLiveEmpty(key: string, flag: boolean): void;
}

const inert = { setGhost: noop, clearGhost: noop, setLoading: noop, setLiveEmpty: noop };

/** The ghost state of one cell key and the store's operations; inert outside the provider. */
export function useGhostSuggestion(cellKey: string): GhostSuggestion {
  const store = useContext(GhostContext);
  const subscribe = useCallback((listener: () => void) => (store ? store.subscribe(cellKey, listener) : noop), [store, cellKey]);
  const snapshot = useCallback(() => (store ? store.snapshot(cellKey) : EMPTY_GHOST), [store, cellKey]);
  const snap = useSyncExternalStore(store ? subscribe : noSubscription, store ? snapshot : emptySnapshot, store ? snapshot : emptySnapshot);
  if (!store) return { ...snap, ...inert };
  return { ...snap, setGhost: store.setGhost, clearGhost: store.clearGhost, setLoading: store.setLoading, setLiveEmpty: store.setLiveEmpty };
}
