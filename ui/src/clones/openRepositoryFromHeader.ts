// The editor header's action for a repository picked in the switcher: a guarded switch to it.
import { toast } from "sonner";
import { formatAppError } from "@/lib/appError";
import { cloneIdentity, settingsStore } from "@/settings/settingsStore";
import type { ManagedCloneRecord } from "@/settings/schema";
import { clonePath, findCloneByPath, resolveStartDestination } from "./cloneRegistry";
import { liveStartCallbacks, targetOf, toScreenError, type OpenTarget } from "./recentRepos";

/** A switch the header performs once the user has confirmed leaving unsaved drafts (when there are any). */
export interface GuardedRepoSwitch {
  kind: "repo";
  target: string;
  targetBasename: string;
  perform(): Promise<void>;
}

export interface HeaderOpenDeps {
  activeRepoPath: string;
  requestGuardedSwitch(request: GuardedRepoSwitch): void;
  navigate(target: OpenTarget): Promise<void> | void;
  recordOpen(record: ManagedCloneRecord): Promise<unknown>;
}

/** Opens the clone at `path` from the editor header; returns at once, the switch runs behind the header's guard. */
export function openRepositoryFromHeader(path: string, deps: HeaderOpenDeps): void {
  if (path === deps.activeRepoPath) return;
  deps.requestGuardedSwitch({
    kind: "repo",
    target: path,
    targetBasename: path.split("/").pop() ?? path,
    perform: async () => {
      try {
        const clone = await findCloneByPath(path, (record) => clonePath(record.owner, record.name));
        if (!clone) {
          await deps.navigate({ to: "/repos" });
          return;
        }
        const identity = cloneIdentity(clone);
        const stored = settingsStore.getSettings().managedClones.find((record) => cloneIdentity(record) === identity);
        if (stored) await deps.recordOpen(stored);
        const destination = await resolveStartDestination(clone.owner, clone.name, liveStartCallbacks);
        await deps.navigate(await targetOf(destination, () => clonePath(clone.owner, clone.name)));
      } catch (reason) {
        // Nothing else would report it: the switcher's own error box is past by now.
        toast.error(formatAppError(toScreenError(reason, "Unknown error opening the repository")));
      }
    },
  });
}
