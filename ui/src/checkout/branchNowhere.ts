// A branch the clone lacks and origin lacks too: what opening it can still offer.
import type { AppError } from "@/lib/appError";

/** True when checking the branch out failed because origin lacks it; the clone lacks it too, or it would have opened. */
export function isBranchNowhere(error: AppError): boolean {
  return error.kind === "git_fetch" && /couldn't find remote ref/i.test(error.stderr);
}

/** Where the branch is made again: origin's default branch, or the checked-out commit while that is unknown. */
export function recreateFrom(branch: string, defaultBranch: string): { base: string | null; label: string } {
  if (defaultBranch === "") return { base: null, label: `Create ${branch} from the current commit` };
  return { base: `origin/${defaultBranch}`, label: `Create ${branch} from ${defaultBranch}` };
}
