// The repository overview's branch list as sections, and the texts around it.

/** What the overview reads of a listed branch. */
export interface ListedBranch {
  name: string;
  kind: "local" | "remote";
  isCurrent: boolean;
  lastCommitDate: string;
}

export interface BranchSections<B extends ListedBranch> {
  current: B[];
  local: B[];
  remote: B[];
  shown: number;
  total: number;
}

/** Splits the matching branches into Current, Local and Remote, each in the list's order. */
export function branchSections<B extends ListedBranch>(branches: readonly B[], filter: string): BranchSections<B> {
  const needle = filter.trim().toLowerCase();
  const out: BranchSections<B> = { current: [], local: [], remote: [], shown: 0, total: branches.length };
  for (const branch of branches) {
    if (needle !== "" && !branch.name.toLowerCase().includes(needle)) continue;
    out.shown++;
    if (branch.isCurrent) out.current.push(branch);
    else if (branch.kind === "local") out.local.push(branch);
    else out.remote.push(branch);
  }
  return out;
}

/** "12 branches", "1 branch", or "3 of 12 branches" while the filter hides some. */
export function branchCountLine(shown: number, total: number): string {
  if (shown === total) return `${total} ${total === 1 ? "branch" : "branches"}`;
  return `${shown} of ${total} branches`;
}

/** A branch holding stored drafts or key deletions, and where it is. */
export interface DraftBranch {
  branch: string;
  drafts: number;
  deletions: number;
  /** The clone has a local branch of that name. */
  local: boolean;
  /** The branch list knows origin's copy of it (as last fetched). */
  onOrigin: boolean;
}

/** The branches holding stored drafts or deletions, by name, each with where the branch list has it. */
export function draftBranches(
  perBranch: Readonly<Record<string, { drafts: number; deletions: number }>>,
  branches: readonly ListedBranch[],
): DraftBranch[] {
  const held = Object.entries(perBranch).filter(([, { drafts, deletions }]) => drafts > 0 || deletions > 0);
  // The overview draws this on every render: a long branch list is only looked through when a
  // branch holds stored changes.
  if (held.length === 0) return [];
  const local = new Set<string>();
  const remote = new Set<string>();
  for (const b of branches) (b.kind === "local" ? local : remote).add(b.name);
  return held
    .map(([branch, { drafts, deletions }]) => ({
      branch,
      drafts,
      deletions,
      local: local.has(branch),
      onOrigin: remote.has(`origin/${branch}`),
    }))
    .sort((a, b) => (a.branch < b.branch ? -1 : a.branch > b.branch ? 1 : 0));
}
