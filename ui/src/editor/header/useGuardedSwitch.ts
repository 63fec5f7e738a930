// Moving to another project or repository asks first when drafts would be left behind; the
// drafts stay stored under their own scope either way.
import { useCallback, useState } from "react";
import { draftsSummary as storedDraftsSummary } from "@/editing/editorPersistence";
import type { DraftsSummary } from "@/editing/storedChanges";
import { SCOPE_SEPARATOR } from "@/editing/storedScopes";
import type { UnsavedDraftsDialogProps } from "@/editor/state/UnsavedDraftsDialog";

export type GuardedSwitchKind = "project" | "repo";

export interface GuardedSwitchRequest {
  kind: GuardedSwitchKind;
  target: string;
  targetBasename?: string;
  summary: DraftsSummary;
  perform: () => void | Promise<void>;
}

export interface UseGuardedSwitchInput {
  repoPath: string;
  currentBranch?: string | undefined;
  currentProject?: string | undefined;
  currentRepoBasename?: string | undefined;
  /** The drafts summary of a repository (the stored settings by default). */
  draftsSummary?: (repoPath: string) => DraftsSummary;
}

const NO_DRAFTS: DraftsSummary = { totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} };

/** The drafts a switch of `kind` would leave behind. */
export function draftsLeftBehind(kind: GuardedSwitchKind, summary: DraftsSummary, branch?: string, project?: string): number {
  if (kind === "repo") return summary.totalDrafts;
  if (!branch || !project) return 0;
  return summary.perBranchProject[branch + SCOPE_SEPARATOR + project] ?? 0;
}

export function useGuardedSwitch(input: UseGuardedSwitchInput) {
  const { repoPath, currentBranch, currentProject, currentRepoBasename } = input;
  const readSummary = input.draftsSummary ?? storedDraftsSummary;
  const [pending, setPending] = useState<GuardedSwitchRequest | null>(null);

  const guardedSwitch = useCallback(
    (kind: GuardedSwitchKind, target: string, perform: () => void | Promise<void>, options: { targetBasename?: string } = {}) => {
      let summary: DraftsSummary;
      try {
        summary = readSummary(repoPath);
      } catch {
        // Settings not loaded: nothing to lose.
        summary = NO_DRAFTS;
      }
      if (draftsLeftBehind(kind, summary, currentBranch, currentProject) === 0) {
        void perform();
        return;
      }
      setPending({ kind, target, summary, perform, ...(options.targetBasename !== undefined ? { targetBasename: options.targetBasename } : {}) });
    },
    [readSummary, repoPath, currentBranch, currentProject],
  );

  let dialog: UnsavedDraftsDialogProps | null = null;
  if (pending) {
    const close = () => setPending(null);
    const drafts = draftsLeftBehind(pending.kind, pending.summary, currentBranch, currentProject);
    dialog = {
      open: true,
      mode: pending.kind === "project" ? "project-switch" : "repo-switch",
      counts:
        pending.kind === "project"
          ? {
              drafts,
              ...(currentBranch ? { currentBranch } : {}),
              ...(currentProject ? { currentProject } : {}),
              targetProject: pending.target,
            }
          : {
              drafts,
              branches: pending.summary.branchesWithDrafts,
              ...(currentRepoBasename ? { currentRepo: currentRepoBasename } : {}),
              targetRepo: pending.targetBasename ?? pending.target,
            },
      onContinue: () => {
        close();
        void pending.perform();
      },
      onCancel: close,
    };
  }
  return { dialog, guardedSwitch };
}
