// The managed clones as the screens read and change them: the query, its actions and the back-end calls.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { firstProjectName } from "@/config/configCommands";
import { readGitStatus } from "@/git/gitCommands";
import { isAppError, type AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { encodeRepoId } from "@/lib/repoId";
import type { ManagedCloneRecord } from "@/settings/schema";
import type { UnsavedWork } from "./cloneTypes";
import { settingsStore } from "@/settings/settingsStore";
import {
  clonePath,
  listManagedClones,
  markCloneOpened,
  removeManagedClone,
  type StartCallbacks,
  type StartDestination,
} from "./cloneRegistry";
import type { CloneMarkCounts } from "./cloneTypes";

export const recentReposQueryKey = ["recentRepos"] as const;

/** The managed clones, most recently opened first; read afresh by every screen that mounts it. */
export function useRecentRepos() {
  return useQuery({ queryKey: recentReposQueryKey, queryFn: listManagedClones, staleTime: 0 });
}

/** Opening (stamp and reorder) and removal of a clone; both reload the list. */
export function useRecentRepoActions() {
  const queryClient = useQueryClient();
  const reload = () => queryClient.invalidateQueries({ queryKey: recentReposQueryKey });
  const open = useMutation({ mutationFn: markCloneOpened, onSuccess: reload });
  const removal = useMutation({
    // The registry drops the clone's entries from the in-memory settings once the back end has.
    mutationFn: ({ owner, name }: { owner: string; name: string }) => removeManagedClone(owner, name),
    onSuccess: reload,
  });
  return {
    recordOpen: (record: ManagedCloneRecord) => open.mutateAsync(record),
    remove: async (owner: string, name: string) => {
      await removal.mutateAsync({ owner, name });
    },
  };
}

/** The bytes of the clone's folder on disk. */
export function cloneSizeBytes(owner: string, name: string) {
  return invokeCommand("clone_size_bytes", { owner, name });
}

/** What removing the clone would lose beyond the app's own state. */
export function cloneUnsavedWork(owner: string, name: string) {
  return invokeCommand("clone_unsaved_work", { owner, name });
}

/** How many draft cells, pending key deletions and viewed marks the clone has in the settings. */
export async function countCloneMarks(record: { owner: string; name: string }): Promise<CloneMarkCounts> {
  await settingsStore.ready();
  const prefix = `${await clonePath(record.owner, record.name)}::`;
  const settings = settingsStore.getSettings();
  const count = (maps: Record<string, Record<string, unknown> | readonly unknown[]>) =>
    Object.entries(maps).reduce((sum, [key, map]) => (key.startsWith(prefix) ? sum + Object.keys(map).length : sum), 0);
  return {
    draftCount: count(settings.editorDrafts),
    deletionCount: count(settings.editorDeletions),
    viewedMarkCount: count(settings.prViewedStore.scopes),
  };
}

/** The callbacks of the start destination, on the live back end. */
export const liveStartCallbacks: StartCallbacks = {
  clonePath,
  gitStatus: readGitStatus,
  firstProject: (repoPath) => firstProjectName(repoPath),
};

export type OpenTarget =
  | { to: "/repos" }
  | { to: "/repo/$repoId"; params: { repoId: string } }
  | {
      to: "/repo/$repoId/branch/$branchName/project/$projectName";
      params: { repoId: string; branchName: string; projectName: string };
    };

/** Where a destination leads: its editor (without a pull request), the overview, or the repositories screen. */
export async function targetOf(destination: StartDestination, folder: () => Promise<string>): Promise<OpenTarget> {
  switch (destination.kind) {
    case "editor":
      return {
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: {
          repoId: encodeRepoId(await clonePath(destination.owner, destination.name)),
          branchName: destination.branch,
          projectName: destination.project,
        },
      };
    case "overview":
      return { to: "/repo/$repoId", params: { repoId: encodeRepoId(await folder()) } };
    case "repos":
      return { to: "/repos" };
  }
}

/** A rejection as an AppError; `fallback` is the message of anything that is neither an AppError nor an Error. */
export function toScreenError(reason: unknown, fallback: string): AppError {
  if (isAppError(reason)) return reason;
  if (reason instanceof Error) return { kind: "unexpected", message: reason.message };
  return { kind: "unexpected", message: fallback };
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    /** Bytes of the clone's folder on disk. */
    clone_size_bytes: Command<{ owner: string; name: string }, number>;
    /** What exists only in the clone: commits origin's branches don't hold, uncommitted changes. */
    clone_unsaved_work: Command<{ owner: string; name: string }, UnsavedWork>;
  }
}
