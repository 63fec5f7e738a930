// The one branch switch the interface may have under way: where it heads, and the timer that takes
// the overlay down should the new editor never report its data.
import { useEffect, useSyncExternalStore } from "react";
import { useIsFetching, useQueryClient } from "@tanstack/react-query";
import { clearLoadingPhase, editorLoadingPhases, loadingPhases, registerLoadingPhase, topLoadingPhase } from "@/lib/loadingPhases";
import { localeFilesQueryKey } from "@/locale/localeFiles";

export const SWITCH_PHASE = "branch-switch";
export const SWITCH_SAFETY_MS = 5000;

let target: string | null = null;
const listeners = new Set<() => void>();

/** The branch a switch is heading to, or null. */
export function pendingSwitchTarget(): string | null {
  return target;
}

/** Sets the target; the same value again tells no one. */
export function setPendingSwitchTarget(next: string | null): void {
  if (next === target) return;
  target = next;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function usePendingSwitchTarget(): string | null {
  return useSyncExternalStore(subscribe, pendingSwitchTarget, pendingSwitchTarget);
}

let safetyTimer: ReturnType<typeof setTimeout> | null = null;

function cancelSafetyTimer(): void {
  if (safetyTimer !== null) clearTimeout(safetyTimer);
  safetyTimer = null;
}

/** Covers the window while a switch to `branch` runs; an earlier switch's timer no longer applies. */
export function beginBranchSwitch(branch: string): void {
  cancelSafetyTimer();
  registerLoadingPhase(SWITCH_PHASE, editorLoadingPhases[SWITCH_PHASE]);
  setPendingSwitchTarget(branch);
}

/** Takes the overlay down and forgets the target. */
export function endBranchSwitch(): void {
  cancelSafetyTimer();
  clearLoadingPhase(SWITCH_PHASE);
  setPendingSwitchTarget(null);
}

/** (Re)starts the one safety timer: after `ms` the switch counts as ended whatever the editor does. */
export function scheduleSwitchSafetyTimer(ms = SWITCH_SAFETY_MS): void {
  cancelSafetyTimer();
  safetyTimer = setTimeout(() => {
    safetyTimer = null;
    endBranchSwitch();
  }, ms);
}

export interface ClearBranchSwitchInput {
  repoPath: string;
  branchName: string;
  projectName: string;
  pendingPrDiff: boolean;
}

/** In the editor of a branch: ends the switch to it once nothing is fetching and its files are there. */
export function useClearBranchSwitchPhase({ repoPath, branchName, projectName, pendingPrDiff }: ClearBranchSwitchInput): void {
  const target = usePendingSwitchTarget();
  const top = useSyncExternalStore(loadingPhases.subscribe, topLoadingPhase, topLoadingPhase);
  const fetching = useIsFetching();
  const queryClient = useQueryClient();
  useEffect(() => {
    if (top?.id !== SWITCH_PHASE || target !== branchName || fetching > 0 || pendingPrDiff) return;
    if (queryClient.getQueryData(localeFilesQueryKey(repoPath, branchName, projectName)) === undefined) return;
    endBranchSwitch();
  }, [top, target, branchName, fetching, pendingPrDiff, queryClient, repoPath, projectName]);
}
