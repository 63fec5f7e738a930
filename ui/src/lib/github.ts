// GitHub's web host and the pages of a repository on it that the interface opens.

/** GitHub's web host; the back end's twin is `kGithubHost`. */
export const GITHUB_HOST = "github.com";

/** The parts of the origin's address that links are built from. */
export interface RemoteRef {
  host: string;
  owner: string;
  repo: string;
}

/** True for a remote on GitHub's web host with both owner and repository known. */
export function isGithubRepo(remote: RemoteRef | null | undefined): remote is RemoteRef {
  return !!remote && remote.host === GITHUB_HOST && remote.owner !== "" && remote.repo !== "";
}

function repoPage(remote: RemoteRef): string {
  return `https://${GITHUB_HOST}/${remote.owner}/${remote.repo}`;
}

/** Each "/"-separated segment percent-encoded, the "/" kept. */
export function encodePathSegments(path: string): string {
  return path.split("/").map(encodeURIComponent).join("/");
}

/** GitHub's compare page for `branch` (against `base` when it is given and differs), or null off GitHub. */
export function buildCompareUrl(remote: RemoteRef | null | undefined, branch: string, base?: string | null): string | null {
  if (!isGithubRepo(remote)) return null;
  const range =
    base && base !== branch ? `${encodeURIComponent(base)}...${encodeURIComponent(branch)}` : encodeURIComponent(branch);
  return `${repoPage(remote)}/compare/${range}?expand=1`;
}

/** GitHub's blame page of `filePath` on `branch`, or null off GitHub. */
export function buildBlameUrl(input: { remote: RemoteRef | null | undefined; branch: string; filePath: string }): string | null {
  const { remote, branch, filePath } = input;
  if (!isGithubRepo(remote)) return null;
  // A branch from origin may hold "#" or "%"; its "/" must stay a path separator.
  return `${repoPage(remote)}/blame/${encodePathSegments(branch)}/${encodePathSegments(filePath)}`;
}
