// What the user pastes to add a repository: owner/name, or a GitHub address in https, ssh or scp form.
import { GITHUB_HOST } from "@/lib/github";

export type RepoReference =
  | { owner: string; name: string; sourceUrl: string }
  | { error: "malformed" | "unsupported_host" };

const OWNER = /^[A-Za-z0-9][A-Za-z0-9-]{0,38}$/;
const NAME = /^[A-Za-z0-9._-]{1,100}$/;
const MALFORMED = { error: "malformed" } as const;
const UNSUPPORTED_HOST = { error: "unsupported_host" } as const;

/** "owner/name" with trailing slashes and one ".git" removed, both parts checked. */
function fromPath(path: string): RepoReference {
  let rest = path.replace(/\/+$/, "");
  if (rest.endsWith(".git")) rest = rest.slice(0, -".git".length);
  const slash = rest.indexOf("/");
  if (slash < 0) return MALFORMED;
  const owner = rest.slice(0, slash);
  const name = rest.slice(slash + 1);
  if (name.includes("/") || !OWNER.test(owner) || !NAME.test(name) || name === "." || name === "..") return MALFORMED;
  return { owner, name, sourceUrl: `https://${GITHUB_HOST}/${owner}/${name}` };
}

/** The owner, name and web address of a pasted reference, or why it is not one. Hosts compare exactly. */
export function parseRepoReference(text: string): RepoReference {
  const trimmed = text.trim();
  if (trimmed === "") return MALFORMED;
  if (trimmed.startsWith("git@")) {
    const rest = trimmed.slice("git@".length);
    const colon = rest.indexOf(":");
    if (colon < 0) return MALFORMED;
    if (rest.slice(0, colon) !== GITHUB_HOST) return UNSUPPORTED_HOST;
    return fromPath(rest.slice(colon + 1));
  }
  const schemeEnd = trimmed.indexOf("://");
  if (schemeEnd >= 0) {
    const scheme = trimmed.slice(0, schemeEnd);
    const rest = trimmed.slice(schemeEnd + "://".length);
    const slash = rest.indexOf("/");
    if (slash < 0) return MALFORMED;
    const authority = rest.slice(0, slash);
    const path = rest.slice(slash + 1);
    if (scheme === "https") {
      if (authority.includes("@")) return MALFORMED;
      return authority === GITHUB_HOST ? fromPath(path) : UNSUPPORTED_HOST;
    }
    if (scheme === "ssh") {
      if (authority === `git@${GITHUB_HOST}`) return fromPath(path);
      return authority.startsWith("git@") ? UNSUPPORTED_HOST : MALFORMED;
    }
    return MALFORMED;
  }
  if (trimmed.includes(" ")) return MALFORMED;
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
