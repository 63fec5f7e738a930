// The save flow's back-end calls, query keys and hooks.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { formatAppError, toAppError, type AppError } from "@/lib/appError";
import { logger } from "@/lib/logger";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import type { OriginState, SyncOutcome } from "@/git/gitTypes";
import type { CommitResult, PushResult, WriteLocaleFile } from "./saveTypes";

/** Pushes `branch` to origin again, setting its upstream. */
export function retryPush(repoPath: string, branch: string, call: InvokeCommand): Promise<PushResult> {
  return call("git_push", { repoPath, branch, setUpstream: true });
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

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    write_locale_files: Command<{ repoPath: string; files: WriteLocaleFile[] }, null>;
    git_commit: Command<{ repoPath: string; files: string[]; message: string }, CommitResult>;
    git_push: Command<{ repoPath: string; branch: string; setUpstream: boolean }, PushResult>;
    git_sync_branch: Command<{ repoPath: string; branch: string; setAside?: boolean; translationFolders?: string[] }, SyncOutcome>;
    git_unpushed_count: Command<{ repoPath: string }, number>;
    git_branch_on_origin: Command<{ repoPath: string; branch: string }, OriginState>;
    git_author: Command<{ repoPath: string }, string>;
    cancel_save: Command<{ repoPath: string }, null>;
  }
}
