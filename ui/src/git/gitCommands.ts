// The git workflow's back-end calls.
import { invokeCommand } from "@/lib/invokeCommand";

/** The working tree as `git_status` reports it. */
export interface WorkingTreeStatus {
  currentBranch: string | null;
  isDirty: boolean;
  untrackedCount: number;
  modifiedCount: number;
  stagedCount: number;
  conflictedCount: number;
}

/** Runs `git_status` now, past any cache: landing logic must see the branch checked out at this moment. */
export function readGitStatus(repoPath: string): Promise<WorkingTreeStatus> {
  return invokeCommand("git_status", { repoPath });
}
