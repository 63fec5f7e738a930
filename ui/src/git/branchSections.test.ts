import { branchCountLine, branchSections, draftBranches, type DraftBranch, type ListedBranch } from "./branchSections";

const branch = (name: string, kind: "local" | "remote", isCurrent = false): ListedBranch => ({
  name,
  kind,
  isCurrent,
  lastCommitDate: "2024-05-01T09:00:00+00:00",
});

const list = [
  branch("main", "local", true),
  branch("feature/login", "local"),
  branch("release", "local"),
  branch("origin/main", "remote"),
  branch("origin/feature/login", "remote"),
];

describe("branchSections", () => {
  it.each([
    { filter: "", current: ["main"], local: ["feature/login", "release"], remote: ["origin/main", "origin/feature/login"], shown: 5 },
    { filter: "  FEAT ", current: [], local: ["feature/login"], remote: ["origin/feature/login"], shown: 2 },
    { filter: "nothing", current: [], local: [], remote: [], shown: 0 },
  ])("filter '$filter'", ({ filter, current, local, remote, shown }) => {
    const s = branchSections(list, filter);
    expect({ current: s.current.map((b) => b.name), local: s.local.map((b) => b.name), remote: s.remote.map((b) => b.name) }).toEqual({
      current,
      local,
      remote,
    });
    expect([s.shown, s.total]).toEqual([shown, 5]);
  });
});

describe("texts", () => {
  it.each([
    [1, 1, "1 branch"],
    [12, 12, "12 branches"],
    [0, 0, "0 branches"],
    [3, 12, "3 of 12 branches"],
    [0, 1, "0 of 1 branches"],
  ])("%i of %i: %s", (shown, total, text) => {
    expect(branchCountLine(shown, total)).toBe(text);
  });
});

describe("draftBranches", () => {
  const c = (drafts: number, deletions = 0) => ({ drafts, deletions });
  it.each<{ name: string; perBranch: Record<string, { drafts: number; deletions: number }>; want: DraftBranch[] }>([
    { name: "on origin and local", perBranch: { "feature/login": c(2) }, want: [{ branch: "feature/login", drafts: 2, deletions: 0, local: true, onOrigin: true }] },
    { name: "local only (deleted on origin)", perBranch: { release: c(1) }, want: [{ branch: "release", drafts: 1, deletions: 0, local: true, onOrigin: false }] },
    { name: "in neither list", perBranch: { "tr-de": c(3) }, want: [{ branch: "tr-de", drafts: 3, deletions: 0, local: false, onOrigin: false }] },
    { name: "a remote-tracking name is not a local branch", perBranch: { "origin/main": c(1) }, want: [{ branch: "origin/main", drafts: 1, deletions: 0, local: false, onOrigin: false }] },
    { name: "deletions only", perBranch: { release: c(0, 2) }, want: [{ branch: "release", drafts: 0, deletions: 2, local: true, onOrigin: false }] },
    { name: "none", perBranch: { main: c(0) }, want: [] },
    {
      name: "sorted by name",
      perBranch: { release: c(1), main: c(4, 1) },
      want: [
        { branch: "main", drafts: 4, deletions: 1, local: true, onOrigin: true },
        { branch: "release", drafts: 1, deletions: 0, local: true, onOrigin: false },
      ],
    },
  ])("$name", ({ perBranch, want }) => {
    expect(draftBranches(perBranch, list)).toEqual(want);
  });
});
