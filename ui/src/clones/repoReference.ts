// What the user pastes to add a repository: owner/name, or a GitHub address in https, ssh or scp form.
import { GITHUB_HOST } from "@/lib/github";

export type RepoReference =
  | { owner: string; name: string; sourceUrl: string }
  | { error: "malformed" | "unsupported_host" };

const OWNER = /^[A-Za-z0-9][A-Za-z0-9-]{0,38}$/;
const NAME = /^[A-Za-z0-9._-]{1,100}$/;
const MALFORMED = { error: "malformed" } as const;
const UNSUPPORTED_HOST = { error: "unsupported_host" } as const;

/** Owner and name checked against their patterns. */
function checked(owner: string, name: string): RepoReference {
  if (!OWNER.test(owner) || !NAME.test(name) || name === "." || name === "..") return MALFORMED;
  return { owner, name, sourceUrl: `https://${GITHUB_HOST}/${owner}/${name}` };
}

/** "owner/name" as typed: trailing slashes and one ".git" removed, nothing after the name. */
function fromPath(path: string): RepoReference {
  let rest = path.replace(/\/+$/, "");
  if (rest.endsWith(".git")) rest = rest.slice(0, -".git".length);
  const slash = rest.indexOf("/");
  if (slash < 0) return MALFORMED;
  const name = rest.slice(slash + 1);
  if (name.includes("/")) return MALFORMED;
  return checked(rest.slice(0, slash), name);
}

/** The path of a repository's address: owner, then name (one ".git" removed); pages below it don't matter. */
function fromAddressPath(path: string): RepoReference {
  const [owner = "", repo = ""] = path.split("/");
  return checked(owner, repo.endsWith(".git") ? repo.slice(0, -".git".length) : repo);
}

/** GitHub's web host as a browser may show it, in any letter case. */
const isGithubHost = (host: string) => {
  const lower = host.toLowerCase();
  return lower === GITHUB_HOST || lower === `www.${GITHUB_HOST}`;
};

/** An address without its query and fragment. */
const withoutQuery = (text: string) => text.replace(/[?#].*$/s, "");

/** An https address's rest after the scheme (or a pasted address without one): authority, then path. */
function fromWebAddress(rest: string): RepoReference {
  const slash = rest.indexOf("/");
  if (slash < 0) return MALFORMED;
  const authority = rest.slice(0, slash);
  if (authority.includes("@")) return MALFORMED;
  return isGithubHost(authority) ? fromAddressPath(rest.slice(slash + 1)) : UNSUPPORTED_HOST;
}

/**
 * The owner, name and web address of a pasted reference, or why it is not one. Addresses may come
 * as a browser shows them: without a scheme, in any letter case, with a query, a fragment or a page
 * of the repository after its name.
 */
export function parseRepoReference(text: string): RepoReference {
  const trimmed = text.trim();
  if (trimmed === "") return MALFORMED;
  if (trimmed.startsWith("git@")) {
    const rest = trimmed.slice("git@".length);
    const colon = rest.indexOf(":");
    if (colon < 0) return MALFORMED;
    if (!isGithubHost(rest.slice(0, colon))) return UNSUPPORTED_HOST;
    return fromPath(rest.slice(colon + 1));
  }
  const schemeEnd = trimmed.indexOf("://");
  if (schemeEnd >= 0) {
    const scheme = trimmed.slice(0, schemeEnd).toLowerCase();
    const rest = withoutQuery(trimmed.slice(schemeEnd + "://".length));
    if (scheme === "https") return fromWebAddress(rest);
    if (scheme === "ssh") {
      const slash = rest.indexOf("/");
      if (slash < 0) return MALFORMED;
      const authority = rest.slice(0, slash);
      if (!authority.startsWith("git@")) return MALFORMED;
      return isGithubHost(authority.slice("git@".length)) ? fromAddressPath(rest.slice(slash + 1)) : UNSUPPORTED_HOST;
    }
    return MALFORMED;
  }
  if (trimmed.includes(" ")) return MALFORMED;
  // An owner holds no "." or ":", so a first segment with one is a host: an address without its scheme.
  const first = trimmed.split("/")[0];
  if (/[.:]/.test(first)) return fromWebAddress(withoutQuery(trimmed));
  return fromPath(trimmed);
}

/** A clone's size for people: "…" while loading, "size unknown" without one, else B, KB, MB or GB. */
export function formatByteSize(bytes: number | null, loading: boolean): string {
  if (loading) return "…";
  if (bytes === null) return "size unknown";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}
