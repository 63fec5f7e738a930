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
  it.each<{ name: string; perBranch: Record<string, number>; want: DraftBranch[] }>([
    { name: "on origin and local", perBranch: { "feature/login": 2 }, want: [{ branch: "feature/login", drafts: 2, local: true, onOrigin: true }] },
    { name: "local only (deleted on origin)", perBranch: { release: 1 }, want: [{ branch: "release", drafts: 1, local: true, onOrigin: false }] },
    { name: "in neither list", perBranch: { "tr-de": 3 }, want: [{ branch: "tr-de", drafts: 3, local: false, onOrigin: false }] },
    { name: "a remote-tracking name is not a local branch", perBranch: { "origin/main": 1 }, want: [{ branch: "origin/main", drafts: 1, local: false, onOrigin: false }] },
    { name: "none", perBranch: { main: 0 }, want: [] },
    {
      name: "sorted by name",
      perBranch: { release: 1, main: 4 },
      want: [
        { branch: "main", drafts: 4, local: true, onOrigin: true },
        { branch: "release", drafts: 1, local: true, onOrigin: false },
      ],
    },
  ])("$name", ({ perBranch, want }) => {
    expect(draftBranches(perBranch, list)).toEqual(want);
  });
});
