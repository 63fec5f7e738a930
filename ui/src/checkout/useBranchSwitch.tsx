// Switching branch from inside the editor: a guard for the drafts of the branch being left, the
// checkout under the "branch-switch" overlay, and the editor of the new branch.
import { createContext, useCallback, useContext, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { toast } from "sonner";
import { clearBranchDrafts, draftsSummary } from "@/editing/editorPersistence";
import { formatAppError, isAppError } from "@/lib/appError";
import { encodeRepoId } from "@/lib/repoId";
import { branchToOpen } from "./whatToOpen";
import { useCheckoutBranch } from "@/git/gitCommands";
import type { SwitchBranchDialogProps, SwitchResolution } from "./SwitchBranchDialog";
import { beginBranchSwitch, endBranchSwitch, scheduleSwitchSafetyTimer } from "./switchTarget";
import { withOutsideName } from "@/components/OutsideName";

export interface BranchPickOptions {
  pr?: number;
}

export type HandleBranchPick = (target: string, options?: BranchPickOptions) => void;

export interface BranchSwitchInput {
  repoPath: string;
  currentBranch: string;
  projectName: string;
  /** The open editor's own drafts and deletions go with the discarded ones of its branch. */
  onDraftsDiscarded?: () => void;
}

interface Guard {
  target: string;
  draftCount: number;
  pr?: number;
}

function draftsOn(repoPath: string, branch: string): number {
  try {
    return draftsSummary(repoPath).perBranch[branch] ?? 0;
  } catch {
    return 0;
  }
}

export function useBranchSwitch({ repoPath, currentBranch, projectName, onDraftsDiscarded }: BranchSwitchInput) {
  const navigate = useNavigate();
  const checkout = useCheckoutBranch(repoPath);
  const [guard, setGuard] = useState<Guard | null>(null);
  const [discarding, setDiscarding] = useState(false);
  const { mutateAsync } = checkout;

  const openEditor = useCallback(
    (branchName: string, pr: number | undefined) =>
      navigate({
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: { repoId: encodeRepoId(repoPath), branchName, projectName },
        search: pr !== undefined ? { pr } : {},
      }),
    [navigate, repoPath, projectName],
  );

  const switchTo = useCallback(
    async (target: string, pr: number | undefined) => {
      const branch = branchToOpen(target);
      beginBranchSwitch(branch);
      try {
        await mutateAsync({ branch });
      } catch (error) {
        toast.error("Could not switch branches", { description: isAppError(error) ? formatAppError(error) : "Checkout failed" });
        setGuard(null);
        endBranchSwitch();
        return;
      }
      toast.success(withOutsideName("Switched to ", branch));
      setGuard(null);
      void openEditor(branch, pr);
      scheduleSwitchSafetyTimer();
    },
    [mutateAsync, openEditor],
  );

  const handleBranchPick = useCallback<HandleBranchPick>(
    (target, options) => {
      if (target === currentBranch) {
        if (options?.pr !== undefined) void openEditor(currentBranch, options.pr);
        return;
      }
      const draftCount = draftsOn(repoPath, currentBranch);
      if (draftCount === 0) void switchTo(target, options?.pr);
      else setGuard({ target, draftCount, ...(options?.pr !== undefined ? { pr: options.pr } : {}) });
    },
    [currentBranch, repoPath, openEditor, switchTo],
  );

  const onResolve = useCallback(
    async (resolution: SwitchResolution) => {
      if (!guard) return;
      if (resolution === "discard-drafts") {
        setDiscarding(true);
        try {
          await clearBranchDrafts(repoPath, currentBranch);
          // A failed checkout leaves this editor open on the branch: what it holds in memory
          // would otherwise be written back, and saved, with its next change.
          onDraftsDiscarded?.();
        } catch (error) {
          toast.error("Could not discard drafts", { description: isAppError(error) ? formatAppError(error) : "Could not clear drafts" });
          setGuard(null);
          return;
        } finally {
          setDiscarding(false);
        }
      }
      await switchTo(guard.target, guard.pr);
    },
    [guard, repoPath, currentBranch, onDraftsDiscarded, switchTo],
  );

  const dialog: SwitchBranchDialogProps | null = guard
    ? {
        open: true,
        drafts: guard.draftCount,
        currentBranch,
        targetBranch: guard.target,
        pending: checkout.isPending || discarding,
        onResolve: (resolution) => void onResolve(resolution),
        onCancel: () => setGuard(null),
      }
    : null;

  return { handleBranchPick, dialog };
}

/** Carries the header's branch pick to the editor body. */
export const BranchPickContext = createContext<HandleBranchPick | null>(null);

export function useBranchPick(): HandleBranchPick | null {
  return useContext(BranchPickContext);
}
