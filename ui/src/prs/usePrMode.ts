// What the editor screen keeps for pull-request mode: the pull request's address and details, the
// base pinned to its base branch, the compare chooser, the resolution of a pasted pull request
// and the way out.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { editorLoadingPhases } from "@/lib/loadingPhases";
import { savePendingPrModeSetup } from "@/prs/pendingPrModeSetup";
import { useLoadingPhase } from "@/lib/useLoadingPhase";
import { useRemoteRefsRefreshedAt } from "@/git/gitCommands";
import { useRemoteUrl } from "@/git/repoIdentity";
import { buildPrUrl, parsePrUrl } from "./prLinks";
import { usePrInfo } from "./prCommands";
import type { PrInfo } from "./prTypes";
import { classifyPrResolution, type CurrentRepo, type PrResolution } from "./prResolution";
import type { PickBranch } from "./resolvePastedPrUrl";

export interface PrInfoState {
  currentRepo: CurrentRepo | null;
  prUrl: string | null;
  info: PrInfo | undefined;
  /** Pull-request mode and its details are still being obtained. */
  prInfoPending: boolean;
}

/** The open pull request's details, under the "pr-info" phase; idle outside pull-request mode. */
export function usePrInfoState(repoPath: string, prNumber: number | null): PrInfoState {
  const remote = useRemoteUrl(repoPath);
  const owner = remote.data?.owner ?? "";
  const repo = remote.data?.repo ?? "";
  const currentRepo = useMemo(() => (owner !== "" && repo !== "" ? { owner, name: repo } : null), [owner, repo]);
  const prUrl = prNumber !== null && currentRepo ? buildPrUrl(currentRepo.owner, currentRepo.name, prNumber) : null;
  const info = usePrInfo(prUrl);
  // A Refresh in the mode asks gh again: the pull request may have been merged or closed since.
  const refreshedAt = useRemoteRefsRefreshedAt(repoPath);
  const { refetch } = info;
  const lastRefresh = useRef(refreshedAt);
  useEffect(() => {
    if (lastRefresh.current === refreshedAt) return;
    lastRefresh.current = refreshedAt;
    if (prUrl !== null) void refetch();
  }, [refreshedAt, prUrl, refetch]);
  const prInfoPending = prNumber !== null && (remote.isPending || info.isFetching);
  useLoadingPhase("pr-info", prInfoPending, editorLoadingPhases["pr-info"]);
  return { currentRepo, prUrl, info: prNumber !== null ? info.data : undefined, prInfoPending };
}

export interface PrModeInput {
  repoId: string;
  branchName: string;
  projectName: string;
  prNumber: number | null;
  infoState: PrInfoState;
  baseRef: string | null;
  setBaseRef: (ref: string | null) => void;
  /** Sets the filter chip back to "all". */
  resetFilterChip: () => void;
}

export function usePrMode(input: PrModeInput) {
  const { repoId, branchName, projectName, prNumber, infoState, baseRef, setBaseRef, resetFilterChip } = input;
  const navigate = useNavigate();
  const { info, currentRepo } = infoState;
  const [chooserOpen, setChooserOpen] = useState(false);
  const [resolution, setResolution] = useState<PrResolution | null>(null);

  // The pull request's base branch wins over any other base, a chosen one too.
  const prBase = prNumber !== null ? (info?.baseRefName ?? null) : null;
  useEffect(() => {
    if (prBase !== null && baseRef !== prBase) setBaseRef(prBase);
  }, [prBase, baseRef, setBaseRef]);

  const activePr = useMemo(() => (prNumber !== null && info ? { number: prNumber, headRefName: info.headRefName } : null), [prNumber, info]);

  const onPrResolved = useCallback(
    (resolved: PrInfo) => {
      setChooserOpen(false);
      const next = classifyPrResolution(resolved, branchName, currentRepo);
      setResolution(next);
      if (next.kind === "same-branch" || next.kind === "merged-or-closed") setBaseRef(resolved.baseRefName);
    },
    [branchName, currentRepo, setBaseRef],
  );
  const onBaseSelected = useCallback(
    (base: string) => {
      setChooserOpen(false);
      setBaseRef(base);
      setResolution(null);
    },
    [setBaseRef],
  );

  // The pull request is opened on its head branch in pull-request mode, with the number of its
  // own address; the base goes along for an editor that cannot resolve it.
  const checkoutPr = useCallback((resolved: PrInfo, pickBranch: PickBranch) => {
    savePendingPrModeSetup({ targetBranch: resolved.headRefName, baseRefName: resolved.baseRefName });
    const number = parsePrUrl(resolved.url)?.prNumber;
    pickBranch(resolved.headRefName, number !== undefined ? { pr: number } : undefined);
    setResolution(null);
  }, []);

  const exit = useCallback(() => {
    setBaseRef(null);
    setResolution(null);
    resetFilterChip();
    if (prNumber !== null) {
      void navigate({
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: { repoId, branchName, projectName },
        search: {},
      });
    }
  }, [setBaseRef, resetFilterChip, prNumber, navigate, repoId, branchName, projectName]);

  return {
    activePr,
    chooserOpen,
    openChooser: useCallback(() => setChooserOpen(true), []),
    closeChooser: useCallback(() => setChooserOpen(false), []),
    resolution,
    clearResolution: useCallback(() => setResolution(null), []),
    onPrResolved,
    onBaseSelected,
    checkoutPr,
    exit,
  };
}
