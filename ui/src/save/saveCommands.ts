// The save flow's back-end calls, query keys and hooks.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { formatAppError, toAppError, type AppError } from "@/lib/appError";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { logger } from "@/lib/logger";
import type { OriginState } from "@/git/gitTypes";
import type { PushResult, UndoReport } from "./saveTypes";

/** Pushes `branch` to origin again, setting its upstream. */
export function retryPush(repoPath: string, branch: string, call: InvokeCommand): Promise<PushResult> {
  return call("git_push", { repoPath, branch, setUpstream: true });
}

/** How putting back an unfinished save's files went: what was done, or why it could not be. */
export type UndoOutcome = { report: UndoReport } | { failure: unknown };

/** Puts back what an unfinished save wrote and no commit holds; never rejects. */
export async function undoSaveWrites(repoPath: string, call: InvokeCommand): Promise<UndoOutcome> {
  try {
    return { report: await call("undo_save_writes", { repoPath }) };
  } catch (failure) {
    return { failure };
  }
}

/** "Left as they are, changed after the save wrote them: a, b." or null when none was left. */
export function leftFilesText(left: readonly string[]): string | null {
  if (left.length === 0) return null;
  return `Left as they are, changed after the save wrote them: ${left.join(", ")}.`;
}

/**
 * Before a project's files are read: a save that a crash or a kill stopped before its commit has
 * its files put back (the drafts still hold its edits), and the user hears of any it left. Never
 * rejects.
 */
export async function settleUnfinishedSave(repoPath: string): Promise<void> {
  const outcome = await undoSaveWrites(repoPath, invokeCommand);
  // The files are read all the same; the next read or Save tries again.
  if ("failure" in outcome || !outcome.report) {
    const error = "failure" in outcome ? formatAppError(toAppError(outcome.failure)) : "no report";
    logger.warn("an unfinished save could not be undone", { repoPath, error });
    return;
  }
  const { restored, left } = outcome.report;
  if (restored.length === 0 && left.length === 0) return;
  const description = [restored.length > 0 ? `Put back: ${restored.join(", ")}.` : null, leftFilesText(left)]
    .filter((line) => line !== null)
    .join(" ");
  toast.warning("An unfinished save was undone; its drafts are kept", { description, duration: 20000 });
}

/** ["unpushedCount", repoPath]. */
export function unpushedCountQueryKey(repoPath: string) {
  return ["unpushedCount", repoPath] as const;
}

/** How many commits origin lacks, read afresh whenever `enabled` turns on. */
export function useUnpushedCount(repoPath: string, enabled: boolean) {
  return useQuery(
    queryOptions<number, AppError>({
      queryKey: unpushedCountQueryKey(repoPath),
      queryFn: () => invokeCommand("git_unpushed_count", { repoPath }),
      staleTime: 0,
      enabled,
    }),
  );
}

/** ["commitAuthor", repoPath]. */
export function commitAuthorQueryKey(repoPath: string) {
  return ["commitAuthor", repoPath] as const;
}

/** The author a commit in this clone will carry ("Name <email>"), read afresh whenever `enabled` turns on. */
export function useCommitAuthor(repoPath: string, enabled: boolean) {
  return useQuery(
    queryOptions<string, AppError>({
      queryKey: commitAuthorQueryKey(repoPath),
      queryFn: () => invokeCommand("git_author", { repoPath }),
      staleTime: 0,
      retry: false,
      enabled,
    }),
  );
}

/** ["branchOnOrigin", repoPath, branch]. */
export function branchOnOriginQueryKey(repoPath: string, branch: string) {
  return ["branchOnOrigin", repoPath, branch] as const;
}

/** Where the branch stands on origin, asked afresh whenever `enabled` turns on. */
export function useBranchOnOrigin(repoPath: string, branch: string, enabled: boolean) {
  return useQuery(
    queryOptions<OriginState, AppError>({
      queryKey: branchOnOriginQueryKey(repoPath, branch),
      queryFn: () => invokeCommand("git_branch_on_origin", { repoPath, branch }),
      staleTime: 0,
      retry: false,
      enabled,
    }),
  );
}
