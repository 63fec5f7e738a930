import { describe, expect, it } from "vitest";
import type { Branch } from "@/git/gitTypes";
import type { BaseDiff } from "@/locale/baseDiff";
import { isPrUrl, matchPrUrl, parsePrReference, type PrReference } from "./prLinks";
import type { PrInfo } from "./prTypes";
import { prInfo } from "@/test-support/prInfo";
import {
  baseStatusLine,
  chooserBaseOptions,
  chooserSubmitState,
  classifyPrResolution,
  headStanding,
  prStateNote,
  type ChooserMode,
  type CurrentRepo,
} from "./prResolution";

describe("parsePrReference", () => {
  const cases: { name: string; text: string; ref: PrReference }[] = [
    {
      name: "scheme, www., upper-case host and a final slash",
      text: "https://WWW.GitHub.COM/acme/widgets/pull/42/",
      ref: { kind: "pr-url", url: "https://WWW.GitHub.COM/acme/widgets/pull/42/", prNumber: 42 },
    },
    { name: "no scheme gets https://", text: "github.com/acme/widgets/pull/7", ref: { kind: "pr-url", url: "https://github.com/acme/widgets/pull/7", prNumber: 7 } },
    { name: "http kept", text: "  http://github.com/a/b/pull/1 ", ref: { kind: "pr-url", url: "http://github.com/a/b/pull/1", prNumber: 1 } },
    { name: "a number with spaces around", text: "  12 ", ref: { kind: "bare-number", prNumber: 12 } },
    { name: "the files tab is not a whole address", text: "https://github.com/a/b/pull/1/files", ref: { kind: "plain" } },
    { name: "another host", text: "https://gitlab.com/a/b/pull/1", ref: { kind: "plain" } },
    { name: "no digits", text: "https://github.com/a/b/pull/", ref: { kind: "plain" } },
    { name: "a signed number", text: "-3", ref: { kind: "plain" } },
    { name: "empty", text: "   ", ref: { kind: "plain" } },
  ];
  it.each(cases)("$name", ({ text, ref }) => {
    expect(parsePrReference(text)).toEqual(ref);
  });
});

describe("isPrUrl and matchPrUrl", () => {
  const cases: { name: string; text: string; match: ReturnType<typeof matchPrUrl> }[] = [
    { name: "a plain address", text: "https://github.com/acme/widgets/pull/12", match: { url: "https://github.com/acme/widgets/pull/12", owner: "acme", repo: "widgets", prNumber: 12 } },
    { name: "the files tab", text: "https://github.com/acme/widgets/pull/12/files", match: { url: "https://github.com/acme/widgets/pull/12", owner: "acme", repo: "widgets", prNumber: 12 } },
    { name: "words around it", text: "please review github.com/acme/widgets/pull/3 today", match: { url: "https://github.com/acme/widgets/pull/3", owner: "acme", repo: "widgets", prNumber: 3 } },
    { name: "www. kept, scheme added", text: "www.github.com/a/b/pull/5", match: { url: "https://www.github.com/a/b/pull/5", owner: "a", repo: "b", prNumber: 5 } },
    { name: "a repository named pull", text: "https://github.com/acme/pull/pull/9", match: { url: "https://github.com/acme/pull/pull/9", owner: "acme", repo: "pull", prNumber: 9 } },
    { name: "digits running into a letter", text: "https://github.com/a/b/pull/12abc", match: null },
    { name: "digits then an underscore", text: "https://github.com/a/b/pull/12_x", match: null },
    { name: "digits then a fragment", text: "https://github.com/a/b/pull/12#discussion", match: { url: "https://github.com/a/b/pull/12", owner: "a", repo: "b", prNumber: 12 } },
    { name: "host in other letter case", text: "https://GITHUB.COM/a/b/pull/1", match: null },
    { name: "no repository", text: "https://github.com/a/pull/1", match: null },
    { name: "a branch name", text: "feature/login", match: null },
  ];
  it.each(cases)("$name", ({ text, match }) => {
    expect(matchPrUrl(text)).toEqual(match);
    expect(isPrUrl(text)).toBe(match !== null);
  });
});

const info = prInfo;
const ACME: CurrentRepo = { owner: "acme", name: "widgets" };

describe("classifyPrResolution", () => {
  const cases: { name: string; info: PrInfo; branch: string; repo: CurrentRepo | null; kind: string; other?: [string, string]; closed?: boolean }[] = [
    { name: "head in a fork", info: info({ headRepoOwner: "forker", headRepoName: "widgets" }), branch: "x", repo: ACME, kind: "cross-repo", other: ["forker", "widgets"] },
    { name: "head owner differs in case", info: info({ headRepoOwner: "ACME" }), branch: "x", repo: ACME, kind: "cross-repo", other: ["ACME", "widgets"] },
    {
      name: "upstream pull request whose head is this fork",
      info: info({ headRepoOwner: "me", headRepoName: "widgets", url: "https://github.com/acme/widgets/pull/7" }),
      branch: "feature",
      repo: { owner: "me", name: "widgets" },
      kind: "cross-repo",
      other: ["acme", "widgets"],
    },
    { name: "address differing only in case is this repository", info: info({ url: "https://github.com/Acme/Widgets/pull/7" }), branch: "feature", repo: ACME, kind: "same-branch" },
    { name: "head unknown, no repository known", info: info({ headRepoOwner: "", headRepoName: "", url: "https://github.com/x/y/pull/1" }), branch: "feature", repo: null, kind: "same-branch" },
    { name: "head owner unknown passes the head check", info: info({ headRepoOwner: "" }), branch: "other", repo: ACME, kind: "different-branch" },
    { name: "merged", info: info({ state: "MERGED", mergedAt: "2024-01-01T00:00:00Z" }), branch: "feature", repo: ACME, kind: "merged-or-closed", closed: false },
    { name: "closed, not merged", info: info({ state: "CLOSED" }), branch: "feature", repo: ACME, kind: "merged-or-closed", closed: true },
    { name: "closed with a merge time compares branches", info: info({ state: "CLOSED", mergedAt: "2024-01-01T00:00:00Z" }), branch: "feature", repo: ACME, kind: "same-branch" },
    { name: "another branch", info: info(), branch: "main", repo: ACME, kind: "different-branch" },
  ];
  it.each(cases)("$name", ({ info: i, branch, repo, kind, other, closed }) => {
    const r = classifyPrResolution(i, branch, repo);
    expect(r.kind).toBe(kind);
    if (r.kind === "cross-repo") expect([r.otherOwner, r.otherName]).toEqual(other);
    if (r.kind === "merged-or-closed") expect(r.closed).toBe(closed);
    if (r.kind === "same-branch" || r.kind === "different-branch" || r.kind === "merged-or-closed") expect(r.info).toBe(i);
  });
});

describe("chooserSubmitState", () => {
  const url: PrReference = { kind: "pr-url", url: "https://github.com/o/r/pull/4", prNumber: 4 };
  const bare: PrReference = { kind: "bare-number", prNumber: 9 };
  const plain: PrReference = { kind: "plain" };
  const cases: { name: string; mode: ChooserMode; ref: PrReference; repo: CurrentRepo | null; base: string | null; resolving: boolean; want: ReturnType<typeof chooserSubmitState> }[] = [
    { name: "resolving wins", mode: "paste-pr", ref: url, repo: ACME, base: null, resolving: true, want: { kind: "disabled", label: "Resolving…", hint: "Resolving PR…" } },
    { name: "an address", mode: "paste-pr", ref: url, repo: null, base: null, resolving: false, want: { kind: "enabled", label: "Compare against PR #4", action: { kind: "pr-url", url: url.kind === "pr-url" ? url.url : "" } } },
    {
      name: "a number without a remote",
      mode: "paste-pr",
      ref: bare,
      repo: null,
      base: null,
      resolving: false,
      want: { kind: "disabled", label: "Compare against PR", hint: "Open a repo with a github.com origin to resolve PR numbers." },
    },
    {
      name: "a number with a remote",
      mode: "paste-pr",
      ref: bare,
      repo: ACME,
      base: null,
      resolving: false,
      want: { kind: "enabled", label: "Compare against PR #9", action: { kind: "pr-url", url: "https://github.com/acme/widgets/pull/9" } },
    },
    { name: "plain text", mode: "paste-pr", ref: plain, repo: ACME, base: "main", resolving: false, want: { kind: "disabled", label: "Compare against PR", hint: "Paste a PR URL or number" } },
    { name: "no base picked", mode: "choose-base", ref: url, repo: ACME, base: null, resolving: false, want: { kind: "disabled", label: "Compare against branch", hint: "Pick a branch to compare against" } },
    { name: "an empty base", mode: "choose-base", ref: url, repo: ACME, base: "", resolving: false, want: { kind: "disabled", label: "Compare against branch", hint: "Pick a branch to compare against" } },
    { name: "a base", mode: "choose-base", ref: plain, repo: null, base: "develop", resolving: false, want: { kind: "enabled", label: "Compare against develop", action: { kind: "base", baseRef: "develop" } } },
  ];
  it.each(cases)("$name", ({ mode, ref, repo, base, resolving, want }) => {
    expect(chooserSubmitState(mode, ref, repo, base, resolving)).toEqual(want);
  });
});

describe("baseStatusLine", () => {
  const diff = (changed: string[], removed: number): BaseDiff =>
    ({ changedRowIds: new Set(changed), rowMeta: new Map(), syntheticRows: Array.from({ length: removed }, (_, i) => ({ rowId: `r${i}` })) }) as unknown as BaseDiff;
  const base = { isFetchingBase: false, mergeBaseSha: "0123456789abcdef", diff: diff(["a"], 0), isLoading: false, baseSource: "local" as const, baseFetchError: null };
  const unreachable = { kind: "unexpected" as const, message: "Couldn't reach `origin`. Check your network." };
  const cases: { name: string; c: Parameters<typeof baseStatusLine>[0]; want: ReturnType<typeof baseStatusLine> }[] = [
    { name: "fetching first", c: { ...base, isFetchingBase: true, isLoading: true }, want: { kind: "fetching", text: "fetching from origin…" } },
    { name: "no merge base yet", c: { ...base, mergeBaseSha: null }, want: { kind: "computing", text: "computing diff…" } },
    { name: "no diff yet", c: { ...base, diff: undefined }, want: { kind: "computing", text: "computing diff…" } },
    { name: "loading", c: { ...base, isLoading: true }, want: { kind: "computing", text: "computing diff…" } },
    { name: "with its source", c: base, want: { kind: "merge-base", text: "0123456 · local" } },
    { name: "source unknown", c: { ...base, baseSource: "unknown" }, want: { kind: "merge-base", text: "0123456" } },
    { name: "no changes", c: { ...base, baseSource: "fetched", diff: diff([], 0) }, want: { kind: "merge-base", text: "0123456 · fetched · 0 changes" } },
    { name: "only removed keys", c: { ...base, baseSource: "origin", diff: diff([], 2) }, want: { kind: "merge-base", text: "0123456 · origin" } },
    {
      name: "the base's fetch failed",
      c: { ...base, baseSource: "origin", baseFetchError: unreachable },
      want: { kind: "merge-base", text: "0123456 · origin · couldn't fetch the base, compared with origin's copy as last fetched" },
    },
  ];
  it.each(cases)("$name", ({ c, want }) => {
    expect(baseStatusLine(c)).toEqual(want);
  });
  it("leaves \"0 changes\" to the note of a merged or closed pull request", () => {
    expect(baseStatusLine({ ...base, baseSource: "fetched", diff: diff([], 0) }, { stateNoteShown: true }).text).toBe("0123456 · fetched");
  });
});

describe("prStateNote", () => {
  it.each([
    { state: "OPEN", mergedAt: null, nothingLeft: true, want: null },
    { state: "MERGED", mergedAt: "2024-05-02T10:00:00Z", nothingLeft: true, want: "This PR is merged into main. Nothing is left to review." },
    { state: "MERGED", mergedAt: "2024-05-02T10:00:00Z", nothingLeft: false, want: "This PR is merged into main." },
    { state: "CLOSED", mergedAt: null, nothingLeft: true, want: "This PR is closed (not merged). Nothing is left to review." },
    { state: "CLOSED", mergedAt: null, nothingLeft: false, want: "This PR is closed (not merged)." },
    // gh reports some merged pull requests as closed with a merge time.
    { state: "CLOSED", mergedAt: "2024-05-02T10:00:00Z", nothingLeft: false, want: "This PR is merged into main." },
  ])("$state, nothing left $nothingLeft", ({ state, mergedAt, nothingLeft, want }) => {
    expect(prStateNote(prInfo({ state, mergedAt }), "main", nothingLeft)).toBe(want);
  });
  it("says nothing before the details arrive", () => {
    expect(prStateNote(undefined, "main", true)).toBe(null);
  });
});

describe("headStanding", () => {
  it.each([
    { local: "a", origin: "a", mergeBase: "a", want: "same" },
    { local: "a", origin: "b", mergeBase: "a", want: "behind" },
    { local: "b", origin: "a", mergeBase: "a", want: "ahead" },
    { local: "b", origin: "c", mergeBase: "a", want: "diverged" },
  ] as const)("$want", ({ local, origin, mergeBase, want }) => {
    expect(headStanding(local, origin, mergeBase)).toBe(want);
  });
});

describe("chooserBaseOptions", () => {
  const b = (name: string, kind: Branch["kind"] = "local"): Branch => ({ name, kind, isCurrent: false, lastCommitDate: "", upstream: null });
  it("puts the default branch first, strips origin/, skips the current and repeated names, sorts the rest", () => {
    const options = chooserBaseOptions([b("zeta"), b("feature"), b("origin/main", "remote"), b("origin/Beta", "remote"), b("origin/feature", "remote"), b("alpha")], "feature", "main");
    expect(options).toEqual([
      { value: "main", label: "main", badge: "default" },
      { value: "alpha", label: "alpha" },
      { value: "Beta", label: "Beta", badge: "remote" },
      { value: "zeta", label: "zeta" },
    ]);
  });
  it("leaves the default out when it is the current branch or unknown", () => {
    expect(chooserBaseOptions([b("main"), b("dev")], "main", "main").map((o) => o.value)).toEqual(["dev"]);
    expect(chooserBaseOptions([b("main"), b("dev")], "dev", "").map((o) => o.value)).toEqual(["main"]);
  });
});
