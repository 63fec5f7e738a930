// The git workflow's back-end calls, query keys and hooks.
import { withOutsideName } from "@/components/OutsideName";
import { visibleControlsInLines } from "@/lib/outsideName";
import { queryOptions, useMutation, useMutationState, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import type { AppError } from "@/lib/appError";
import type { CommandResult } from "@/lib/commandMap";
import { invokeCommand } from "@/lib/invokeCommand";
import { projectLanguagesPrefixKey } from "@/config/configCommands";
import { localeFilesPrefixKey } from "@/locale/localeFiles";
import type { Branch, CheckoutOutcome, CreateBranchResult, WorkingTreeStatus } from "./gitTypes";
import { invalidateKeptCommits } from "./keptCommits";
import { resolveRefPrefixKey } from "@/locale/baseComparison";
import { defaultBranchQueryKey } from "./repoIdentity";

/** Runs `git_status` now, past any cache: landing logic must see the branch checked out at this moment. */
export function readGitStatus(repoPath: string): Promise<WorkingTreeStatus> {
  return invokeCommand("git_status", { repoPath });
}

/** ["gitStatus", repoPath]. */
export function gitStatusQueryKey(repoPath: string) {
  return ["gitStatus", repoPath] as const;
}

// Stale at once: a save, a checkout or another program can change the tree at any time, so
// every mount asks git again.
/** The working tree's status, read again whenever a component using it mounts. */
export function useGitStatus(repoPath: string) {
  return useQuery(
    queryOptions<WorkingTreeStatus, AppError>({
      queryKey: gitStatusQueryKey(repoPath),
      queryFn: () => readGitStatus(repoPath),
      staleTime: 0,
    }),
  );
}

/** ["branches", repoPath]. */
export function branchesQueryKey(repoPath: string) {
  return ["branches", repoPath] as const;
}

/** The branch list query: the current branch first, then the most recently committed; fresh for a minute. */
export function branchesQuery(repoPath: string) {
  return queryOptions<Branch[], AppError>({
    queryKey: branchesQueryKey(repoPath),
    queryFn: () => invokeCommand("list_branches", { repoPath }),
    staleTime: 60_000,
  });
}

/**
 * The local branches and origin's, leaving out other remotes' (a fork's `upstream`): every screen
 * checks out or compares against origin, where such a name can only fail. The same list when
 * nothing is left out.
 */
export function originBranches(branches: Branch[]): Branch[] {
  const kept = branches.filter((branch) => branch.kind === "local" || branch.name.startsWith("origin/"));
  return kept.length === branches.length ? branches : kept;
}

/** The repository's branches that can be picked, shared by every screen that shows them. */
export function useBranches(repoPath: string) {
  return useQuery({ ...branchesQuery(repoPath), select: originBranches });
}

/** Fetches every remote, then reloads the branch list and origin's default branch; the caller shows the toasts. */
/** ["fetchRemoteRefs", repoPath]: the Refresh of one repository. */
export function fetchRemoteRefsMutationKey(repoPath: string) {
  return ["fetchRemoteRefs", repoPath] as const;
}

/** When the last Refresh of `repoPath` that succeeded started (0 when none is on record). */
export function useRemoteRefsRefreshedAt(repoPath: string): number {
  const times = useMutationState({
    filters: { mutationKey: fetchRemoteRefsMutationKey(repoPath), status: "success" },
    select: (mutation) => mutation.state.submittedAt,
  });
  return times.reduce((latest, at) => Math.max(latest, at), 0);
}

export function useFetchRemoteRefs(repoPath: string) {
  const queryClient = useQueryClient();
  return useMutation<null, AppError, void>({
    mutationKey: fetchRemoteRefsMutationKey(repoPath),
    mutationFn: () => invokeCommand("fetch_remote_refs", { repoPath }),
    onSuccess: () =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: branchesQueryKey(repoPath) }),
        queryClient.invalidateQueries({ queryKey: defaultBranchQueryKey(repoPath) }),
      ]),
  });
}

/** What changed the working tree: a checkout of a branch, or a save that pushed its branch or not. */
export type WorkingTreeChange = { kind: "checkout"; branch: string } | { kind: "save"; pushed: boolean };

/** The branch part of a locale-files key (["localeFiles", repoPath, branch, …]). */
const localeFilesBranch = (queryKey: readonly unknown[]) => queryKey[2];

/**
 * Reloads what of `repoPath` read the working tree: after a checkout its branches, status,
 * languages and locale files; after a save its locale files and status, and its branches when
 * the save pushed.
 */
export async function invalidateWorkingTree(
  queryClient: QueryClient,
  repoPath: string,
  change: WorkingTreeChange,
): Promise<void> {
  // Both move the branch's head: the commits names were resolved to are read again.
  if (change.kind === "save") {
    const keys = [
      localeFilesPrefixKey(repoPath),
      gitStatusQueryKey(repoPath),
      resolveRefPrefixKey(repoPath),
      ...(change.pushed ? [branchesQueryKey(repoPath)] : []),
    ];
    // The kept list is read again on its own: nothing waits for it.
    void invalidateKeptCommits(queryClient, repoPath);
    await Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
    return;
  }
  // The files of every other branch are only marked: the screen being left is still mounted, and
  // reading for it now would cache the new branch's files under its key. They are read again
  // when their branch is opened, which checks it out first.
  // The move may have kept commits: the kept list names them, read on its own.
  void invalidateKeptCommits(queryClient, repoPath);
  await Promise.all([
    ...[branchesQueryKey(repoPath), gitStatusQueryKey(repoPath), projectLanguagesPrefixKey(repoPath), resolveRefPrefixKey(repoPath)].map((queryKey) =>
      queryClient.invalidateQueries({ queryKey }),
    ),
    queryClient.invalidateQueries({
      queryKey: localeFilesPrefixKey(repoPath),
      predicate: ({ queryKey }) => localeFilesBranch(queryKey) !== change.branch,
      refetchType: "none",
    }),
    queryClient.invalidateQueries({
      queryKey: localeFilesPrefixKey(repoPath),
      predicate: ({ queryKey }) => localeFilesBranch(queryKey) === change.branch,
    }),
  ]);
}

/** The notice of a branch that opened from the clone's own copy. */
export function notOnOriginTitle(branch: string): ReactNode {
  return withOutsideName("", branch, " is not on origin");
}
export const notOnOriginText = "Opened the copy in this clone. Origin may have deleted it (merged); Save offers a new branch.";

/** Puts the working tree on a branch as origin has it, then reloads everything that read the tree. */
export function useCheckoutBranch(repoPath: string) {
  const queryClient = useQueryClient();
  return useMutation<CheckoutOutcome, AppError, { branch: string }>({
    mutationFn: ({ branch }) => invokeCommand("checkout_branch", { repoPath, branch }),
    onSuccess: (outcome, { branch }) => {
      // The tree switched; a hook that failed afterwards is worth knowing, not a failure.
      if (outcome.warning) toast.warning(withOutsideName("Switched to ", outcome.branch, ", but git reported a problem"), { description: visibleControlsInLines(outcome.warning) });
      if (outcome.onOrigin === false) toast.warning(notOnOriginTitle(outcome.branch), { description: notOnOriginText, duration: 20000 });
      // The switch would have overwritten or discarded them: they were kept first.
      if (outcome.setAside) {
        toast.warning(`Files set aside before opening ${outcome.branch}`, { description: setAsideText(outcome.setAside), duration: Infinity });
      }
      return invalidateWorkingTree(queryClient, repoPath, { kind: "checkout", branch });
    },
  });
}

/** "Kept in the list of kept work (ref): a, b." */
export function setAsideText(setAside: { ref: string; files: readonly string[] }): string {
  return `They were in the way of the branch's files or changed since the last commit, and are kept in the list of kept work (${setAside.ref}): ${setAside.files.join(", ")}.`;
}

/** Makes `branch` from `base` (none: the checked-out commit) and checks it out, then reloads what read the tree. */
export function useCreateBranch(repoPath: string) {
  const queryClient = useQueryClient();
  return useMutation<CommandResult<"git_create_branch">, AppError, { branch: string; base: string | null }>({
    mutationFn: ({ branch, base }) => invokeCommand("git_create_branch", { repoPath, branch, base }),
    onSuccess: (made) => invalidateWorkingTree(queryClient, repoPath, { kind: "checkout", branch: made.branch }),
  });
}

/** Where a checkout started on arrival stands. */
export type CheckoutOnMountState = { status: "pending" } | { status: "success"; outcome?: CheckoutOutcome } | { status: "error"; error: AppError };

// A flag set before the first start keeps later renders, a change of the arguments and the
// double effects of strict mode from checking out a second time.
/** Checks `branch` out once for the life of the calling component. */
export function useCheckoutOnMount(repoPath: string, branch: string): CheckoutOnMountState {
  const checkout = useCheckoutBranch(repoPath);
  const started = useRef(false);
  const [state, setState] = useState<CheckoutOnMountState>({ status: "pending" });
  const { mutateAsync } = checkout;
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    mutateAsync({ branch }).then(
      (outcome) => setState({ status: "success", outcome }),
      (error: AppError) => setState({ status: "error", error }),
    );
  }, [mutateAsync, branch]);
  return state;
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    list_branches: Command<{ repoPath: string }, Branch[]>;
    fetch_remote_refs: Command<{ repoPath: string }, null>;
    checkout_branch: Command<{ repoPath: string; branch: string }, CheckoutOutcome>;
    git_status: Command<{ repoPath: string }, WorkingTreeStatus>;
    git_create_branch: Command<{ repoPath: string; branch: string; base?: string | null }, CreateBranchResult>;
  }
}
