// The save flow's back-end calls.
import type { InvokeCommand } from "@/lib/invokeCommand";
import type { PushResult } from "./saveTypes";

/** Pushes `branch` to origin again, setting its upstream. */
export function retryPush(repoPath: string, branch: string, call: InvokeCommand): Promise<PushResult> {
  return call("git_push", { repoPath, branch, setUpstream: true });
}
