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

/** The notice of files an undo could not put back yet, or null when it finished. */
export function unfinishedText(report: Pick<UndoReport, "unfinished" | "reason">): string | null {
  if (report.unfinished.length === 0) return null;
  const why = report.reason === "" ? "" : ` (${report.reason})`;
  return (
    `A failed save could not be undone yet${why}. Still holding its text: ${report.unfinished.join(", ")}. ` +
    "The edits stay drafts; free disk space or close the program holding the repository, then reload or save again."
  );
}

/** The notice of files a hook rewrote that still hold the edits, or null when none. */
export function offeredText(offered: readonly string[]): string | null {
  if (offered.length === 0) return null;
  return `A hook rewrote ${offered.join(", ")}; they still hold the edits, and the next Save commits them as they are.`;
}

/**
 * Before a project's files are read: a save that failed, crashed or was killed before its commit
 * has its files put back (the drafts still hold its edits), and the user hears of any it left, of
 * any it could not put back yet and of a hook's rewrite the next Save commits. Never rejects.
 */
export async function settleUnfinishedSave(repoPath: string): Promise<UndoOutcome> {
  const outcome = await undoSaveWrites(repoPath, invokeCommand);
  // The files are read all the same; the next read or Save tries again.
  if ("failure" in outcome || !outcome.report) {
    const error = "failure" in outcome ? formatAppError(toAppError(outcome.failure)) : "no report";
    logger.warn("an unfinished save could not be undone", { repoPath, error });
    toast.error("A failed save could not be undone yet", {
      id: `unfinished-save:${repoPath}`,
      description: `${error}. The edits stay drafts; the editor tries again at the next read and at the next Save.`,
      duration: Infinity,
    });
    return outcome;
  }
  const given: Partial<UndoReport> = outcome.report;
  const report: UndoReport = { restored: [], left: [], offered: [], unfinished: [], reason: "", setAside: null, ...given };
  if (report.setAside) {
    toast.warning("An unreadable save record was set aside", { description: `It is kept as ${report.setAside}.`, duration: 20000 });
  }
  const unfinished = unfinishedText(report);
  if (unfinished) {
    logger.warn("an unfinished save could not be undone", { repoPath, error: report.reason });
    toast.error("A failed save could not be undone yet", { id: `unfinished-save:${repoPath}`, description: unfinished, duration: Infinity });
  } else {
    toast.dismiss(`unfinished-save:${repoPath}`);
  }
  const offered = offeredText(report.offered);
  if (offered) toast.info("Edits kept in a hook's layout", { id: `offered-save:${repoPath}`, description: offered, duration: 20000 });
  if (report.restored.length === 0 && report.left.length === 0) return outcome;
  const description = [report.restored.length > 0 ? `Put back: ${report.restored.join(", ")}.` : null, leftFilesText(report.left)]
    .filter((line) => line !== null)
    .join(" ");
  toast.warning("An unfinished save was undone; its drafts are kept", { description, duration: 20000 });
  return outcome;
}

/** Asks the back end to stop the save step running in `repoPath` (its git and everything git started). */
export async function cancelSave(repoPath: string, call: InvokeCommand = invokeCommand): Promise<void> {
  try {
    await call("cancel_save", { repoPath });
  } catch (e) {
    logger.warn("stopping the save failed", { repoPath, error: formatAppError(toAppError(e)) });
  }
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
