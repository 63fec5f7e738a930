// Where the app goes from /env-check once the environment is in place, and the guard of /repos.
import type { QueryClient } from "@tanstack/react-query";
import { encodeRepoId } from "@/lib/repoId";
import { clonePath, resolveStartDestination, mostRecentCloneWithProject, type StartCallbacks, type StartDestination } from "@/clones/cloneRegistry";
import { firstProjectName } from "@/config/configCommands";
import { readGitStatus } from "@/git/gitCommands";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";
import { environmentStatus, isEnvironmentReady } from "./environment";
import type { EnvironmentStatus } from "./environmentTypes";
import { editorRoutePath } from "@/lib/routePaths";

export type StartTarget =
  | { to: "/repos" }
  | { to: "/env-check" }
  | { to: "/repo/$repoId"; params: { repoId: string } }
  | {
      to: typeof editorRoutePath;
      params: { repoId: string; branchName: string; projectName: string };
      search: { pr?: number };
    };

export interface StartDeps {
  settings: SettingsStore;
  clonePath(owner: string, name: string): Promise<string>;
  resolveStartDestination(owner: string, name: string, callbacks: StartCallbacks): Promise<StartDestination>;
  gitStatus(repoPath: string): Promise<{ currentBranch: string | null }>;
  firstProject(repoPath: string): Promise<string | null>;
}

const liveDeps: StartDeps = {
  settings: settingsStore,
  clonePath,
  resolveStartDestination,
  gitStatus: readGitStatus,
  firstProject: firstProjectName,
};

/** The environment status, or null when the check itself failed: the screen shows that failure with a Recheck. */
async function statusOrFailed(queryClient: QueryClient): Promise<EnvironmentStatus | null> {
  try {
    return await environmentStatus(queryClient);
  } catch {
    return null;
  }
}

/** The redirect of /env-check: null while the environment is not ready or unknown (the screen shows why). */
export async function startTarget(queryClient: QueryClient, deps: StartDeps = liveDeps): Promise<StartTarget | null> {
  const status = await statusOrFailed(queryClient);
  if (status === null || !isEnvironmentReady(status)) return null;
  await deps.settings.ready();
  const pick = mostRecentCloneWithProject(deps.settings.getSettings().managedClones);
  if (!pick) return { to: "/repos" };
  const destination = await deps.resolveStartDestination(pick.owner, pick.name, {
    clonePath: deps.clonePath,
    gitStatus: deps.gitStatus,
    firstProject: deps.firstProject,
  });
  switch (destination.kind) {
    case "editor": {
      const repoId = encodeRepoId(await deps.clonePath(destination.owner, destination.name));
      return {
        to: editorRoutePath,
        params: { repoId, branchName: destination.branch, projectName: destination.project },
        search: destination.pr === undefined ? {} : { pr: destination.pr },
      };
    }
    case "overview":
      return { to: "/repo/$repoId", params: { repoId: encodeRepoId(await deps.clonePath(destination.owner, destination.name)) } };
    case "repos":
      return { to: "/repos" };
  }
}

/** The guard of /repos: back to /env-check while the environment is not ready or its check failed. */
export async function reposGuardTarget(queryClient: QueryClient): Promise<StartTarget | null> {
  const status = await statusOrFailed(queryClient);
  return status !== null && isEnvironmentReady(status) ? null : { to: "/env-check" };
}
