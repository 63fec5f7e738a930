// Where a save goes: the default target, whether the current branch may be pushed to, and
// the branch name the dialog starts with.
import type { OriginState } from "@/git/gitTypes";

export type SaveTargetKind = "newBranch" | "updateCurrentBranch" | "currentBranch";

export type SaveTarget = { kind: "newBranch"; branch: string } | { kind: "updateCurrentBranch" } | { kind: "currentBranch" };

/**
 * Updating a branch that already carries the project's prefix; otherwise a new branch. A branch
 * gone from origin (deleted there, perhaps merged) is never the default: a push would bring it back.
 */
export function defaultSaveTarget(input: { currentBranch: string; branchPrefix: string; originState?: OriginState }): SaveTargetKind {
  const { currentBranch, branchPrefix } = input;
  if (input.originState === "gone") return "newBranch";
  return branchPrefix !== "" && currentBranch.startsWith(branchPrefix) ? "updateCurrentBranch" : "newBranch";
}

/** Pushing straight to the default branch is not offered; an unknown default ("") allows it. */
export function canUpdateCurrentBranch(currentBranch: string, defaultBranch: string): boolean {
  return defaultBranch === "" || defaultBranch !== currentBranch;
}

/** The new-branch name the dialog proposes: the prefix before the current branch, unless it already has it. */
export function initialBranchName(currentBranch: string, branchPrefix: string): string {
  if (branchPrefix === "") return currentBranch;
  if (currentBranch.startsWith(branchPrefix)) return "";
  return branchPrefix + currentBranch;
}

/**
 * The base of the pull request a new branch is offered: the branch it came from, unless origin
 * lacks that one (deleted there, perhaps after a merge, or never pushed); then the default branch,
 * or none when that is unknown or the same (the compare page then takes the repository's default).
 */
export function pullRequestBase(currentBranch: string, originState: OriginState | undefined, defaultBranch: string): string | null {
  if (originState !== "gone" && originState !== "never") return currentBranch;
  return defaultBranch !== "" && defaultBranch !== currentBranch ? defaultBranch : null;
}
