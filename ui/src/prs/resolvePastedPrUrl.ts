// A pull-request link pasted into the context switcher: checked against the clone's repository,
// then opened on its head branch in pull-request mode.
import { toast } from "sonner";
import { formatAppError, isAppError } from "@/lib/appError";
import { readRemoteUrl } from "@/git/repoIdentity";
import type { RemoteUrl } from "@/git/repoIdentityTypes";
import { matchPrUrl } from "./prLinks";
import { viewPr } from "./prCommands";
import type { PrInfo } from "./prTypes";
import { belongsElsewhereText, couldNotResolvePrText, otherRepoOf } from "./prResolution";

export type PickBranch = (target: string, options?: { pr?: number }) => void;

export interface ResolvePastedPrDeps {
  viewPr: (url: string) => Promise<PrInfo>;
  readRemoteUrl: (repoPath: string) => Promise<RemoteUrl>;
  toastError: (message: string) => void;
}

const liveDeps: ResolvePastedPrDeps = { viewPr, readRemoteUrl, toastError: (message) => void toast.error(message) };

/**
 * Resolves the link's pull request and, when it belongs to the clone's repository, switches to
 * its head branch with its number. Only the address inside the text is sent to gh.
 */
export async function resolvePastedPrUrl(text: string, repoPath: string, pickBranch: PickBranch, deps: ResolvePastedPrDeps = liveDeps): Promise<void> {
  const match = matchPrUrl(text);
  if (!match || !(match.prNumber > 0) || !Number.isSafeInteger(match.prNumber)) {
    deps.toastError(couldNotResolvePrText);
    return;
  }
  let info: PrInfo;
  let remote: RemoteUrl;
  try {
    info = await deps.viewPr(match.url);
    remote = await deps.readRemoteUrl(repoPath);
  } catch (error) {
    deps.toastError(isAppError(error) ? formatAppError(error) : "Could not resolve PR");
    return;
  }
  if (remote.owner !== "" && remote.repo !== "") {
    const other = otherRepoOf(info, { owner: remote.owner, name: remote.repo });
    if (other) {
      deps.toastError(belongsElsewhereText(other.owner, other.name));
      return;
    }
  }
  pickBranch(info.headRefName, { pr: match.prNumber });
}
