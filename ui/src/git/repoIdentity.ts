// Where a clone comes from: its origin's address and default branch.
import { queryOptions, useQuery } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import type { RemoteUrl, RepoInfo } from "./repoIdentityTypes";

/** ["remoteUrl", repoPath]. */
export function remoteUrlQueryKey(repoPath: string) {
  return ["remoteUrl", repoPath] as const;
}

/** ["defaultBranch", repoPath]. */
export function defaultBranchQueryKey(repoPath: string) {
  return ["defaultBranch", repoPath] as const;
}

/** Reads origin's address now, past any cache (a pasted pull-request link is checked against it). */
export function readRemoteUrl(repoPath: string): Promise<RemoteUrl> {
  return invokeCommand("git_remote_url", { repoPath });
}

// Neither changes by itself while the app runs, so both stay fresh until the cache drops them; a
// Refresh reads origin's default again.
/** The origin's address, never stale. */
export function useRemoteUrl(repoPath: string) {
  return useQuery(
    queryOptions<RemoteUrl, AppError>({
      queryKey: remoteUrlQueryKey(repoPath),
      queryFn: () => readRemoteUrl(repoPath),
      staleTime: Infinity,
    }),
  );
}

/** The short name of origin's default branch ("" when none is known), never stale. */
export function useDefaultBranch(repoPath: string) {
  return useQuery(
    queryOptions<string, AppError>({
      queryKey: defaultBranchQueryKey(repoPath),
      queryFn: () => invokeCommand("git_default_branch", { repoPath }),
      staleTime: Infinity,
    }),
  );
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    open_repo: Command<{ path: string }, RepoInfo>;
    git_remote_url: Command<{ repoPath: string }, RemoteUrl>;
    /** Resolves with "" when no default branch is known. */
    git_default_branch: Command<{ repoPath: string }, string>;
  }
}
