// Where the repository route goes once the wizard has saved a first configuration.
import type { CloneRef, StartCallbacks, StartDestination } from "@/clones/cloneRegistry";
import { encodeRepoId } from "@/lib/repoId";

export interface EditorLanding {
  to: "/repo/$repoId/branch/$branchName/project/$projectName";
  params: { repoId: string; branchName: string; projectName: string };
}

export interface LandingDeps {
  /** The managed clone whose folder is `repoPath`, if any. */
  findClone(repoPath: string): Promise<CloneRef | null>;
  resolveStartDestination(owner: string, name: string, callbacks: StartCallbacks): Promise<StartDestination>;
  callbacks: StartCallbacks;
}

/**
 * The editor to open for the clone at `repoPath`, or null when the route should just reload its
 * configuration (no such clone, any other destination, or any failure on the way).
 */
export async function landAfterWizardSave(repoPath: string, deps: LandingDeps): Promise<EditorLanding | null> {
  try {
    const clone = await deps.findClone(repoPath);
    if (!clone) return null;
    const destination = await deps.resolveStartDestination(clone.owner, clone.name, deps.callbacks);
    if (destination.kind !== "editor") return null;
    // Opened on the branch itself, without a pull request as the base.
    return {
      to: "/repo/$repoId/branch/$branchName/project/$projectName",
      params: { repoId: encodeRepoId(repoPath), branchName: destination.branch, projectName: destination.project },
    };
  } catch {
    return null;
  }
}
