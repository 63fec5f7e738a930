// Everything the editor screen needs for a review against a base: the base ref, the comparison,
// the viewed marks with the folded rows, and the restore and delete actions on removed keys.
import { useCallback, useMemo, useState, useTransition } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import {
  deletionCells,
  isPrDiffPending,
  restoreCells,
  type BaseDiff,
  type RemovedRow,
  type RowChange,
} from "@/locale/baseDiff";
import { formatCellKey, parseCellKey, type CellRef } from "@/locale/cellKeys";
import {
  mergeBasePrefixKey,
  useBaseComparison,
  useMergeBase,
  useRefResolution,
  type BaseComparison,
  type BaseComparisonProject,
} from "@/locale/baseComparison";
import { useLatestCallback } from "@/components/hooks";
import { useCheckoutBranch, useRemoteRefsRefreshedAt } from "@/git/gitCommands";
import { formatAppError, isAppError } from "@/lib/appError";
import { headStanding, type HeadStanding } from "@/prs/prResolution";
import { usePendingPrModeSetup } from "@/prs/pendingPrModeSetup";
import type { PrViewedControls, RemovedSectionActions } from "./RemovedInPrSection";
import type { RestoreOldRequest } from "./RestoreOldChip";
import { useCollapseViewedOnce, usePrViewed, type CurrentFingerprints, type PrViewed } from "./usePrViewed";

/** The draft operations of the editor state that a review uses; every write is flushed at once. */
export interface ReviewDraftOps {
  setDraft(cell: CellRef & { value: string; baseline: string }, options: { flush: boolean }): void;
  revertDraft(cell: CellRef, options: { flush: boolean }): void;
  addDeletion(cell: CellRef, options: { flush: boolean }): void;
}

export interface PrReviewInput {
  repoPath: string;
  branchName: string;
  project: BaseComparisonProject;
  prModeActive: boolean;
  draftOps: ReviewDraftOps;
  /** The pull request's details are still being obtained. */
  prInfoPending?: boolean;
  /** The pull request's own base branch, once its details are known. */
  prBaseRef?: string | null;
  /** The pull request shown, in pull-request mode. */
  prNumber?: number | null;
}

/** The clone's copy of the pull request's branch against origin's, when they differ. */
export interface HeadMoved {
  standing: Exclude<HeadStanding, "same" | "ahead">;
  localSha: string;
  originSha: string;
}

export interface PrReview {
  /** In pull-request mode, once both are known: how the branch here stands to origin's. */
  headMoved: HeadMoved | null;
  /** Brings the branch up to origin's, as opening it does; the drafts stay. */
  updateHead: () => void;
  updatingHead: boolean;
  baseRef: string | null;
  setBaseRef: (ref: string | null) => void;
  comparison: BaseComparison;
  /** The comparison's result, in pull-request mode only. */
  diff: BaseDiff | undefined;
  /** Pull-request mode waits for its comparison: the "pr-diff" phase and the header's flag. */
  pendingPrDiff: boolean;
  viewed: PrViewed;
  /** The grid's and the removed section's viewed operations, while a viewed scope exists. */
  viewedControls: PrViewedControls | undefined;
  /** The rows the grid shows, then every removed row. */
  visibleRowIdsOf: (filteredRowIds: readonly string[]) => string[];
  bulkPending: boolean;
  markAllVisible: (visibleRowIds: readonly string[]) => void;
  unmarkAllVisible: (visibleRowIds: readonly string[]) => void;
  /** A cell of the row was edited: its mark goes, and the row unfolds when it was viewed. */
  onCellCommitted: (rowId: string) => void;
  restoreOld: (request: RestoreOldRequest) => void;
  removedActions: RemovedSectionActions;
  removedSectionCollapsed: boolean;
  setRemovedSectionCollapsed: (collapsed: boolean) => void;
  /** Viewed rows folded away. */
  collapsedRowIds: ReadonlySet<string>;
  /** Retry of the base resolution: both lookups again, every merge base of the repository refetched. */
  retry: () => void;
}

/** Row id → its fingerprint when it was folded (null: it had none). */
type FoldedRows = ReadonlyMap<string, string | null>;

function foldAll(folded: FoldedRows, ids: Iterable<string>, fingerprints: CurrentFingerprints): FoldedRows {
  let next: Map<string, string | null> | null = null;
  for (const id of ids) {
    const at = fingerprints?.get(id) ?? null;
    if ((next ?? folded).get(id) === at) continue;
    next ??= new Map(folded);
    next.set(id, at);
  }
  return next ?? folded;
}

function unfoldAll(folded: FoldedRows, ids: Iterable<string>): FoldedRows {
  let next: Map<string, string | null> | null = null;
  for (const id of ids) {
    if (!(next ?? folded).has(id)) continue;
    next ??= new Map(folded);
    next.delete(id);
  }
  return next ?? folded;
}

/** The rows that show folded: those whose fingerprint is still the one they were folded at (all, while the comparison reloads). */
function foldedNow(folded: FoldedRows, fingerprints: CurrentFingerprints): ReadonlySet<string> {
  const ids = new Set<string>();
  for (const [id, at] of folded) {
    if (fingerprints === null || (fingerprints.get(id) ?? null) === at) ids.add(id);
  }
  return ids;
}

/**
 * A token that changes each time pull-request mode is entered (or another pull request is shown),
 * null outside it: the pull request's base is fetched once per token.
 */
function usePrModeEntry(prModeActive: boolean, prNumber: number | null): string | null {
  const [entry, setEntry] = useState({ count: 0, active: false, prNumber: null as number | null });
  if (entry.active !== prModeActive || entry.prNumber !== prNumber) {
    setEntry({ count: prModeActive ? entry.count + 1 : entry.count, active: prModeActive, prNumber });
  }
  return prModeActive ? `${prNumber ?? ""}#${entry.count}` : null;
}

export function usePrReview(input: PrReviewInput): PrReview {
  const { repoPath, branchName, project, prModeActive, draftOps, prInfoPending = false, prBaseRef = null, prNumber = null } = input;
  const queryClient = useQueryClient();

  // Taken once per screen: the hand-over is for the editor that mounts on its branch.
  const handedOverBase = usePendingPrModeSetup(branchName)?.baseRefName ?? null;
  const [baseRef, setBaseRef] = useState<string | null>(handedOverBase);
  // A pull request's base is compared as origin has it: the local branch of that name moves only
  // when it is opened, while others merge into origin's. That holds for the base handed over with
  // the pull request too, when gh gives no details. A base picked by name keeps the usual lookup.
  const baseOnRemote = prModeActive && baseRef !== null && (baseRef === prBaseRef || baseRef === handedOverBase);
  // Each entry and each Refresh while in the mode fetch the base and the head again.
  const entry = usePrModeEntry(prModeActive, prNumber);
  const refreshedAt = useRemoteRefsRefreshedAt(repoPath);
  const baseFetchToken = entry === null ? null : `${entry}@${refreshedAt}`;
  const comparison = useBaseComparison(repoPath, branchName, baseRef, project, { baseOnRemote, baseFetchToken });
  // The review compares the working tree: a head the author pushed since is named, and taken on request.
  const originHead = useRefResolution(repoPath, prModeActive ? branchName : null, { remoteOnly: true, fetchToken: baseFetchToken });
  const headSha = prModeActive ? comparison.headSha : null;
  const headsBase = useMergeBase(repoPath, originHead.sha, headSha);
  const headMoved = useMemo<HeadMoved | null>(() => {
    if (!originHead.sha || !headSha || headsBase.data === undefined) return null;
    const standing = headStanding(headSha, originHead.sha, headsBase.data);
    // Ahead: commits of the user's that origin lacks yet; Save pushes them.
    return standing === "behind" || standing === "diverged" ? { standing, localSha: headSha, originSha: originHead.sha } : null;
  }, [originHead.sha, headSha, headsBase.data]);
  const checkout = useCheckoutBranch(repoPath);
  const { mutate: checkoutBranch } = checkout;
  const updateHead = useCallback(
    () =>
      checkoutBranch(
        { branch: branchName },
        { onError: (error) => toast.error("Could not update the branch", { description: isAppError(error) ? formatAppError(error) : "Checkout failed" }) },
      ),
    [checkoutBranch, branchName],
  );
  const diff = prModeActive ? comparison.diff : undefined;
  const pendingPrDiff = prModeActive && isPrDiffPending(comparison) && (baseRef !== null || prInfoPending);

  const viewedOfWhole = usePrViewed({
    repoPath,
    projectId: project.name,
    currentBranch: branchName,
    baseRefSha: comparison.mergeBaseSha,
    // Marks are matched, and stale ones pruned, against the whole comparison only.
    prDiff: comparison.isPartial ? null : (comparison.diff ?? null),
  });
  // While parts come in, the count is of the rows so far.
  const partialDiff = comparison.isPartial ? comparison.diff : undefined;
  const viewed = useMemo(
    () => (partialDiff ? { ...viewedOfWhole, totalCount: partialDiff.rowMeta.size + partialDiff.syntheticRows.length } : viewedOfWhole),
    [viewedOfWhole, partialDiff],
  );

  // Each folded row with its fingerprint when it was folded: a row whose comparison has changed
  // since (the author changed it, and a new head came in) shows unfolded, as its Viewed mark went.
  const [folded, setFolded] = useState<FoldedRows>(() => new Map());
  const { fingerprints } = viewed;
  const collapse = useLatestCallback((ids: Iterable<string>) => setFolded((m) => foldAll(m, ids, fingerprints)));
  const expand = useCallback((ids: Iterable<string>) => setFolded((m) => unfoldAll(m, ids)), []);
  const collapsedRowIds = useMemo(() => foldedNow(folded, fingerprints), [folded, fingerprints]);
  useCollapseViewedOnce(viewed.scopeKey, viewed.viewedRowIds, collapse);

  const removedById = useMemo(() => new Map((diff?.syntheticRows ?? []).map((r) => [r.rowId, r])), [diff]);
  const hasFingerprint = useCallback((rowId: string) => !!diff && (diff.rowMeta.has(rowId) || removedById.has(rowId)), [diff, removedById]);

  const { isViewed, toggleViewed } = viewed;
  const viewedControls = useMemo<PrViewedControls | undefined>(() => {
    if (!prModeActive || viewed.scopeKey === null) return undefined;
    return {
      isViewed,
      onToggleViewed: (rowId) => {
        if (!hasFingerprint(rowId)) return;
        const was = isViewed(rowId);
        toggleViewed(rowId);
        if (was) expand([rowId]);
        else collapse([rowId]);
      },
      isCollapsed: (rowId) => collapsedRowIds.has(rowId),
      onToggleCollapsed: (rowId) => (collapsedRowIds.has(rowId) ? expand([rowId]) : collapse([rowId])),
    };
  }, [prModeActive, viewed.scopeKey, isViewed, toggleViewed, hasFingerprint, collapsedRowIds, collapse, expand]);

  const visibleRowIdsOf = useCallback(
    (filteredRowIds: readonly string[]) => (diff ? [...filteredRowIds, ...diff.syntheticRows.map((r) => r.rowId)] : [...filteredRowIds]),
    [diff],
  );
  const [bulkPending, startBulk] = useTransition();
  const { markAllVisible: markIds, unmarkAllVisible: unmarkIds } = viewed;
  const markAllVisible = useCallback(
    (visibleRowIds: readonly string[]) =>
      startBulk(() => {
        markIds(visibleRowIds);
        collapse(visibleRowIds);
      }),
    [markIds, collapse],
  );
  const unmarkAllVisible = useCallback(
    (visibleRowIds: readonly string[]) =>
      startBulk(() => {
        unmarkIds(visibleRowIds);
        expand(visibleRowIds);
      }),
    [unmarkIds, expand],
  );

  const onCellCommitted = useCallback(
    (rowId: string) => {
      const was = isViewed(rowId);
      unmarkIds([rowId]);
      if (was) expand([rowId]);
    },
    [isViewed, unmarkIds, expand],
  );

  const rowTexts = useCallback(
    (rowId: string): RowChange | RemovedRow | undefined => diff?.rowMeta.get(rowId) ?? removedById.get(rowId),
    [diff, removedById],
  );

  const restoreOld = useCallback(
    (request: RestoreOldRequest) => {
      const row = rowTexts(request.rowId);
      const cells = row
        ? restoreCells(row, request.rowId, request.language, request.variantSuffix)
        : [{ cellKey: formatCellKey({ language: request.language, rowId: request.rowId }), value: request.baseValue }];
      for (const { cellKey, value } of cells) draftOps.setDraft({ ...parseCellKey(cellKey), value, baseline: "" }, { flush: true });
    },
    [rowTexts, draftOps],
  );

  const removedActions = useMemo<RemovedSectionActions>(() => {
    const deleteIn = (rowId: string, language: string) => {
      const row = rowTexts(rowId);
      const keys = row ? deletionCells(row, rowId, language) : [formatCellKey({ language, rowId })];
      for (const key of keys) draftOps.addDeletion(parseCellKey(key), { flush: true });
    };
    return {
      onRestoreOld: restoreOld,
      onUndoRestore: ({ language, rowId }) => {
        const row = rowTexts(rowId);
        const keys = row ? restoreCells(row, rowId, language).map((c) => c.cellKey) : [formatCellKey({ language, rowId })];
        for (const key of keys) draftOps.revertDraft(parseCellKey(key), { flush: true });
      },
      onDeleteThisLang: ({ language, rowId }) => deleteIn(rowId, language),
      onDeleteFromLangs: ({ rowId, languages }) => {
        for (const language of languages) deleteIn(rowId, language);
      },
    };
  }, [rowTexts, restoreOld, draftOps]);

  const [removedSectionCollapsed, setRemovedSectionCollapsed] = useState(false);

  const { retryBaseResolution } = comparison;
  const retry = useCallback(() => {
    retryBaseResolution();
    void queryClient.invalidateQueries({ queryKey: mergeBasePrefixKey(repoPath) });
  }, [retryBaseResolution, queryClient, repoPath]);

  return {
    headMoved,
    updateHead,
    updatingHead: checkout.isPending,
    baseRef,
    setBaseRef,
    comparison,
    diff,
    pendingPrDiff,
    viewed,
    viewedControls,
    visibleRowIdsOf,
    bulkPending,
    markAllVisible,
    unmarkAllVisible,
    onCellCommitted,
    restoreOld,
    removedActions,
    removedSectionCollapsed,
    setRemovedSectionCollapsed,
    collapsedRowIds,
    retry,
  };
}
