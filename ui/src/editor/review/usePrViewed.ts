// The review's memory in the editor: which rows of the current comparison are viewed, and the
// operations that mark them.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { diffFingerprints, matchViewedRows, viewedScopeKey, type BaseDiff, type RowFingerprint } from "@/locale/baseDiff";
import { runScopeOperation, viewedMarks, type ViewedMarksState, type ViewedOperation } from "./viewedStore";

/** Row id → current fingerprint; null while the comparison has no result. */
export type CurrentFingerprints = ReadonlyMap<string, string> | null;

export interface PrViewedActions {
  markViewed(rowId: string, fingerprint: string, current: CurrentFingerprints): void;
  unmarkViewed(rowId: string, current: CurrentFingerprints): void;
  markMany(rows: readonly RowFingerprint[], current: CurrentFingerprints): void;
  unmarkMany(rowIds: readonly string[], current: CurrentFingerprints): void;
}

/** Operations on one scope: each prunes stale marks of the scope first, and saves only a changed store. */
export function usePrViewedActions(scopeKey: string | null, state: ViewedMarksState = viewedMarks): PrViewedActions {
  return useMemo(() => {
    const run = (op: ViewedOperation, current: CurrentFingerprints) => {
      if (scopeKey === null) return;
      const before = state.read();
      const next = runScopeOperation(before, scopeKey, current, op);
      if (next !== before) state.save(next);
    };
    return {
      markViewed: (rowId, fingerprint, current) => run({ kind: "mark", rowId, fingerprint }, current),
      unmarkViewed: (rowId, current) => run({ kind: "unmark", rowId }, current),
      markMany: (rows, current) => run({ kind: "markMany", rows }, current),
      unmarkMany: (rowIds, current) => run({ kind: "unmarkMany", rowIds }, current),
    };
  }, [scopeKey, state]);
}

export interface PrViewedInput {
  repoPath: string;
  projectId: string;
  currentBranch: string;
  baseRefSha: string | null | undefined;
  prDiff: BaseDiff | null | undefined;
}

export interface PrViewed {
  scopeKey: string | null;
  /** Each changed or removed row's fingerprint in the comparison now; null while it has no result. */
  fingerprints: CurrentFingerprints;
  totalCount: number;
  isViewed(rowId: string): boolean;
  viewedRowIds: ReadonlySet<string>;
  toggleViewed(rowId: string): void;
  markAllVisible(rowIds: readonly string[]): void;
  unmarkAllVisible(rowIds: readonly string[]): void;
}

const noRows: ReadonlySet<string> = new Set();

/** Viewed marks of the comparison; inert while the merge base is unknown. */
export function usePrViewed(input: PrViewedInput, state: ViewedMarksState = viewedMarks): PrViewed {
  const { repoPath, projectId, currentBranch, baseRefSha, prDiff } = input;
  const scopeKey = baseRefSha ? viewedScopeKey({ repoPath, projectId, currentBranch, baseRefSha }) : null;
  const store = useSyncExternalStore(state.subscribe, state.read, state.read);
  const fingerprints = useMemo(() => (prDiff ? diffFingerprints(prDiff) : []), [prDiff]);
  const current = useMemo(() => (prDiff ? new Map(fingerprints.map((f) => [f.rowId, f.fingerprint])) : null), [prDiff, fingerprints]);
  const stored = scopeKey !== null && Object.hasOwn(store.scopes, scopeKey) ? store.scopes[scopeKey] : undefined;
  const viewedRowIds = useMemo(
    () => (scopeKey === null ? noRows : matchViewedRows(stored, fingerprints)),
    [scopeKey, stored, fingerprints],
  );
  const actions = usePrViewedActions(scopeKey, state);

  const isViewed = useCallback((rowId: string) => viewedRowIds.has(rowId), [viewedRowIds]);
  const toggleViewed = useCallback(
    (rowId: string) => {
      const fingerprint = current?.get(rowId);
      if (fingerprint === undefined) return;
      if (viewedRowIds.has(rowId)) actions.unmarkViewed(rowId, current);
      else actions.markViewed(rowId, fingerprint, current);
    },
    [actions, current, viewedRowIds],
  );
  const markAllVisible = useCallback(
    (rowIds: readonly string[]) => {
      const rows: RowFingerprint[] = [];
      for (const rowId of rowIds) {
        const fingerprint = current?.get(rowId);
        if (fingerprint !== undefined) rows.push({ rowId, fingerprint });
      }
      actions.markMany(rows, current);
    },
    [actions, current],
  );
  const unmarkAllVisible = useCallback((rowIds: readonly string[]) => actions.unmarkMany(rowIds, current), [actions, current]);

  const totalCount = scopeKey !== null && prDiff ? prDiff.rowMeta.size + prDiff.syntheticRows.length : 0;
  return { scopeKey, fingerprints: current, totalCount, isViewed, viewedRowIds, toggleViewed, markAllVisible, unmarkAllVisible };
}

/** Folds every viewed row once per viewed scope: the first time a scope shows viewed rows. */
export function useCollapseViewedOnce(
  scopeKey: string | null,
  viewedRowIds: ReadonlySet<string>,
  collapse: (rowIds: string[]) => void,
): void {
  const collapsedFor = useRef<string | null>(null);
  useEffect(() => {
    if (scopeKey === null || viewedRowIds.size === 0 || collapsedFor.current === scopeKey) return;
    collapsedFor.current = scopeKey;
    collapse([...viewedRowIds]);
  }, [scopeKey, viewedRowIds, collapse]);
}
