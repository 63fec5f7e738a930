// The kept list: commits a move of their branch left off it (origin rewrote it, a save moved onto
// origin's tip), kept under refs of the app's own until the user brings them back or discards
// them. Read from the refs, so it outlives a reload or a restart.
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { draftsFromCommits, type CommitDraftsProject, type CommitTranslations } from "@/locale/commitDrafts";
import type { KeptEntry } from "./gitTypes";
import { filesOutsideProjects, projectsTouched } from "./keptLogic";

/** ["keptCommits", repoPath]. */
export function keptCommitsQueryKey(repoPath: string) {
  return ["keptCommits", repoPath] as const;
}

/** The repository's kept commits, oldest first within each branch. */
export function useKeptCommits(repoPath: string) {
  return useQuery<KeptEntry[], AppError>({
    queryKey: keptCommitsQueryKey(repoPath),
    queryFn: () => invokeCommand("list_kept_commits", { repoPath }),
    staleTime: 0,
  });
}

/** Reads the list again: a checkout or a save may have kept commits, or origin come to hold some. */
export function invalidateKeptCommits(queryClient: QueryClient, repoPath: string): Promise<void> {
  return queryClient.invalidateQueries({ queryKey: keptCommitsQueryKey(repoPath) });
}

/** Ends a kept commit's ref without bringing it back. */
export function useDiscardKeptCommit(repoPath: string) {
  const queryClient = useQueryClient();
  return useMutation<null, AppError, KeptEntry>({
    mutationFn: (entry) => invokeCommand("discard_kept_commit", { repoPath, ref: entry.ref }),
    onSettled: () => invalidateKeptCommits(queryClient, repoPath),
  });
}

export type KeptProject = CommitDraftsProject & { name: string };

/** Where one project's brought-back drafts go: the open editor's scope, or the stored one. */
export type PlaceDrafts = (project: string, branch: string, translations: CommitTranslations) => Promise<void>;

/** What bringing a kept commit back did. */
export interface BroughtBack {
  /** The projects whose translations came back as drafts on the commit's branch. */
  projects: string[];
  /** Paths the commit changed outside every project: not brought back. */
  otherFiles: string[];
}

/**
 * Brings `entry` back: the translations of every project it touches become drafts on its branch,
 * then its ref ends. A failure leaves the ref (and whatever drafts came back, which a second try
 * does not double).
 */
export async function bringBackKept(
  repoPath: string,
  entry: KeptEntry,
  projects: readonly KeptProject[],
  place: PlaceDrafts,
  call: InvokeCommand = invokeCommand,
): Promise<BroughtBack> {
  const touched = projectsTouched(entry, projects);
  for (const project of touched) {
    const translations = await draftsFromCommits(repoPath, project, [entry.sha], call);
    await place(project.name, entry.branch, translations);
  }
  await call("discard_kept_commit", { repoPath, ref: entry.ref });
  return { projects: touched.map((p) => p.name), otherFiles: filesOutsideProjects(entry, projects) };
}

/** Bringing a kept commit back, as a mutation; the list is read again however it ends. */
export function useBringBackKept(repoPath: string, projects: readonly KeptProject[], place: PlaceDrafts) {
  const queryClient = useQueryClient();
  return useMutation<BroughtBack, AppError, KeptEntry>({
    mutationFn: (entry) => bringBackKept(repoPath, entry, projects, place),
    onSettled: () => invalidateKeptCommits(queryClient, repoPath),
  });
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    /** Every kept commit origin doesn't hold, read from the refs (those origin holds are let go first). */
    list_kept_commits: Command<{ repoPath: string }, KeptEntry[]>;
    /** Ends one kept commit's ref; one gone already is no error. */
    discard_kept_commit: Command<{ repoPath: string; ref: string }, null>;
    /** Ends the refs of kept commits origin now holds; the refs ended. */
    prune_kept_commits: Command<{ repoPath: string }, string[]>;
  }
}
