// What a branch pick opens: the branch a listed name checks out, and the project the branch screen
// opens the editor on.
import type { ManagedCloneRecord } from "@/settings/schema";

/** The last project of the first stored clone whose folder is `repoPath`, if any. */
export async function lastProjectOf(
  repoPath: string,
  clones: readonly ManagedCloneRecord[],
  clonePath: (owner: string, name: string) => Promise<string>,
): Promise<string | undefined> {
  for (const clone of clones) {
    if ((await clonePath(clone.owner, clone.name)) === repoPath) return clone.lastProject;
  }
  return undefined;
}

/** The remembered project while the configuration still declares it, else the first one. */
export function chooseProject(declared: readonly string[], remembered: string | undefined): string | null {
  if (remembered !== undefined && declared.includes(remembered)) return remembered;
  return declared[0] ?? null;
}

/** The branch a listed name opens: a remote-tracking entry opens its branch. */
export function branchToOpen(name: string): string {
  return name.startsWith("origin/") ? name.slice("origin/".length) : name;
}
