// Pull-request addresses: recognising a pasted link or number, and building the address of a
// pull request of the clone's repository.
import { GITHUB_HOST } from "@/lib/github";

export type PrReference = { kind: "pr-url"; url: string; prNumber: number } | { kind: "bare-number"; prNumber: number } | { kind: "plain" };

const hostPattern = GITHUB_HOST.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The whole text is a pull request's address: optional scheme and "www.", any letter case. */
const wholeUrl = new RegExp(`^(?:https?://)?(?:www\\.)?${hostPattern}/[^/]+/[^/]+/pull/(\\d+)/?$`, "i");
const bareNumber = /^\d+$/;

/** What the compare chooser makes of its text field. */
export function parsePrReference(text: string): PrReference {
  const trimmed = text.trim();
  const url = wholeUrl.exec(trimmed);
  if (url) {
    return { kind: "pr-url", url: /^http/i.test(trimmed) ? trimmed : `https://${trimmed}`, prNumber: Number(url[1]) };
  }
  if (bareNumber.test(trimmed)) return { kind: "bare-number", prNumber: Number(trimmed) };
  return { kind: "plain" };
}

/** An address inside any text: host, owner, repository, "/pull/" and digits ending at a word boundary. */
const innerUrl = new RegExp(`(https?://)?(?:www\\.)?${hostPattern}/([^/\\s]+)/([^/\\s]+)/pull/(\\d+)(?![A-Za-z0-9_])`);

/** True when the text holds a pull request's address somewhere (letter case as written). */
export function isPrUrl(text: string): boolean {
  return matchPrUrl(text) !== null;
}

export interface PrUrlMatch {
  /** Only the address, with "https://" in front when it had no scheme. */
  url: string;
  owner: string;
  repo: string;
  prNumber: number;
}

/** The first pull-request address in `text`, cut out of whatever surrounds it. */
export function matchPrUrl(text: string): PrUrlMatch | null {
  const m = innerUrl.exec(text);
  if (!m) return null;
  const [found, scheme, owner, repo, digits] = m as unknown as [string, string | undefined, string, string, string];
  return { url: scheme ? found : `https://${found}`, owner, repo, prNumber: Number(digits) };
}

/** The address of pull request `prNumber` of owner/repo on GitHub. */
export function buildPrUrl(owner: string, repo: string, prNumber: number): string {
  return `https://${GITHUB_HOST}/${owner}/${repo}/pull/${prNumber}`;
}

/** Owner, repository and number of a pull request's address as GitHub reports it; null when it is none. */
export function parsePrUrl(url: string): { owner: string; repo: string; prNumber: number } | null {
  const m = matchPrUrl(url);
  if (!m || !(m.prNumber > 0)) return null;
  return { owner: m.owner, repo: m.repo, prNumber: m.prNumber };
}
