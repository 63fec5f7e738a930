// What a resolved pull request means for the open editor, what the compare chooser may submit, and
// the comparison's status line.
import type { DropdownOption } from "@/components/SearchableDropdown";
import type { Branch } from "@/git/gitTypes";
import type { BaseComparison } from "@/locale/baseComparison";
import { GITHUB_HOST } from "@/lib/github";
import { asciiLower } from "@/settings/settingsStore";
import { buildPrUrl, parsePrUrl, type PrReference } from "./prLinks";
import type { PrInfo } from "./prTypes";

export interface CurrentRepo {
  owner: string;
  name: string;
}

export type PrResolution =
  | { kind: "cross-repo"; otherOwner: string; otherName: string }
  | { kind: "merged-or-closed"; info: PrInfo; closed: boolean }
  | { kind: "same-branch"; info: PrInfo }
  | { kind: "different-branch"; info: PrInfo };

/**
 * The repository a pull request belongs to when it is not `current`: its head's (letter case
 * counts), else the one its address names (ASCII case ignored). A fork's clone would otherwise
 * take an upstream pull request whose head is the fork for one of its own.
 */
export function otherRepoOf(info: PrInfo, current: CurrentRepo): { owner: string; name: string } | null {
  if (info.headRepoOwner !== "" && info.headRepoName !== "" && (info.headRepoOwner !== current.owner || info.headRepoName !== current.name)) {
    return { owner: info.headRepoOwner, name: info.headRepoName };
  }
  const own = parsePrUrl(info.url);
  if (own && (asciiLower(own.owner) !== asciiLower(current.owner) || asciiLower(own.repo) !== asciiLower(current.name))) {
    return { owner: own.owner, name: own.repo };
  }
  return null;
}

export function classifyPrResolution(info: PrInfo, currentBranch: string, currentRepo: CurrentRepo | null): PrResolution {
  const other = currentRepo ? otherRepoOf(info, currentRepo) : null;
  if (other) return { kind: "cross-repo", otherOwner: other.owner, otherName: other.name };
  if (info.state === "MERGED" || (info.state === "CLOSED" && info.mergedAt === null)) {
    return { kind: "merged-or-closed", info, closed: info.state === "CLOSED" };
  }
  if (info.headRefName === currentBranch) return { kind: "same-branch", info };
  return { kind: "different-branch", info };
}

/** "This PR belongs to owner/name. Switch repos first." */
export function belongsElsewhereText(owner: string, name: string): string {
  return `This PR belongs to ${owner}/${name}. Switch repos first.`;
}

export const couldNotResolvePrText = "Couldn't resolve PR. Check URL or `gh auth status`.";

export type ChooserMode = "paste-pr" | "choose-base";
export type ChooserAction = { kind: "pr-url"; url: string } | { kind: "base"; baseRef: string };
export type ChooserSubmitState = { kind: "enabled"; label: string; action: ChooserAction } | { kind: "disabled"; label: string; hint: string };

export function chooserSubmitState(
  mode: ChooserMode,
  reference: PrReference,
  currentRepo: CurrentRepo | null,
  pickedBase: string | null,
  resolving: boolean,
): ChooserSubmitState {
  if (resolving) return { kind: "disabled", label: "Resolving…", hint: "Resolving PR…" };
  if (mode === "paste-pr") {
    if (reference.kind === "pr-url") {
      return { kind: "enabled", label: `Compare against PR #${reference.prNumber}`, action: { kind: "pr-url", url: reference.url } };
    }
    if (reference.kind === "bare-number") {
      if (!currentRepo) {
        return { kind: "disabled", label: "Compare against PR", hint: `Open a repo with a ${GITHUB_HOST} origin to resolve PR numbers.` };
      }
      return {
        kind: "enabled",
        label: `Compare against PR #${reference.prNumber}`,
        action: { kind: "pr-url", url: buildPrUrl(currentRepo.owner, currentRepo.name, reference.prNumber) },
      };
    }
    return { kind: "disabled", label: "Compare against PR", hint: "Paste a PR URL or number" };
  }
  if (pickedBase === null || pickedBase === "") {
    return { kind: "disabled", label: "Compare against branch", hint: "Pick a branch to compare against" };
  }
  return { kind: "enabled", label: `Compare against ${pickedBase}`, action: { kind: "base", baseRef: pickedBase } };
}

export type BaseStatus = { kind: "fetching" | "computing" | "merge-base"; text: string };

/**
 * What the banner says of a pull request that is no longer open: merged, or closed without a
 * merge; with nothing left to compare, that there is nothing to review. Null for an open one.
 */
export function prStateNote(info: Pick<PrInfo, "state" | "mergedAt"> | undefined, baseRef: string, nothingLeft: boolean): string | null {
  if (!info) return null;
  const merged = info.state === "MERGED" || (info.state === "CLOSED" && info.mergedAt !== null);
  if (!merged && info.state !== "CLOSED") return null;
  const said = merged ? `This PR is merged into ${baseRef}.` : "This PR is closed (not merged).";
  return nothingLeft ? `${said} Nothing is left to review.` : said;
}

/** How the clone's copy of the branch stands to origin's, from both commits and their merge base. */
export type HeadStanding = "same" | "behind" | "ahead" | "diverged";

export function headStanding(localSha: string, originSha: string, mergeBaseSha: string): HeadStanding {
  if (localSha === originSha) return "same";
  if (mergeBaseSha === localSha) return "behind";
  if (mergeBaseSha === originSha) return "ahead";
  return "diverged";
}

export function baseStatusLine(
  comparison: Pick<BaseComparison, "isFetchingBase" | "mergeBaseSha" | "diff" | "isLoading" | "baseSource" | "baseFetchError">,
  options: { stateNoteShown?: boolean } = {},
): BaseStatus {
  if (comparison.isFetchingBase) return { kind: "fetching", text: "fetching from origin…" };
  if (comparison.mergeBaseSha === null || comparison.diff === undefined || comparison.isLoading) {
    return { kind: "computing", text: "computing diff…" };
  }
  let text = comparison.mergeBaseSha.slice(0, 7);
  if (comparison.baseSource !== "unknown") text += ` · ${comparison.baseSource}`;
  if (comparison.baseFetchError) text += " · couldn't fetch the base, compared with origin's copy as last fetched";
  // A merged or closed pull request's note says why nothing is left.
  if (comparison.diff.changedRowIds.size === 0 && comparison.diff.syntheticRows.length === 0 && !options.stateNoteShown) text += " · 0 changes";
  return { kind: "merge-base", text };
}

const collator = new Intl.Collator();

/** The chooser's base branches: the default branch first, then every other branch by name. */
export function chooserBaseOptions(branches: readonly Branch[], currentBranch: string, defaultBranch: string | null | undefined): DropdownOption[] {
  const taken = new Set<string>([currentBranch]);
  const first: DropdownOption[] = [];
  if (defaultBranch && defaultBranch !== currentBranch) {
    first.push({ value: defaultBranch, label: defaultBranch, badge: "default" });
    taken.add(defaultBranch);
  }
  const rest: DropdownOption[] = [];
  for (const branch of branches) {
    const name = branch.kind === "remote" && branch.name.startsWith("origin/") ? branch.name.slice("origin/".length) : branch.name;
    if (taken.has(name)) continue;
    taken.add(name);
    rest.push({ value: name, label: name, ...(branch.kind === "remote" ? { badge: "remote" } : {}) });
  }
  rest.sort((a, b) => collator.compare(a.label, b.label));
  return [...first, ...rest];
}
