// The save flow's back-end calls and their results.
import type { InvokeCommand } from "@/lib/invokeCommand";

/** One file to put in place; `expectedContents` is the text it was made from, null when it did not exist. */
export interface WriteLocaleFile {
  path: string;
  contents: string;
  expectedContents?: string | null;
}

export interface CommitResult {
  sha: string;
  /** Empty on a detached HEAD. */
  branch: string;
}

export interface CreateBranchResult {
  branch: string;
  suffixed: boolean;
}

export interface PushResult {
  remote: string;
  branch: string;
}

/** Pushes `branch` to origin again, setting its upstream. */
export function retryPush(repoPath: string, branch: string, call: InvokeCommand): Promise<PushResult> {
  return call("git_push", { repoPath, branch, setUpstream: true });
}
