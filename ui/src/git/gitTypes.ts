// What the git commands answer; types only, so the command map can name them without a circle.

/** The working tree as `git_status` reports it. */
export interface WorkingTreeStatus {
  currentBranch: string | null;
  isDirty: boolean;
  untrackedCount: number;
  modifiedCount: number;
  stagedCount: number;
  conflictedCount: number;
}

/** One local or remote-tracking branch, as `list_branches` lists it. */
export interface Branch {
  /** "main" for a local branch, "origin/main" for a remote-tracking one. */
  name: string;
  kind: "local" | "remote";
  isCurrent: boolean;
  /** Committer date in strict ISO 8601 with its offset; "" when unknown. */
  lastCommitDate: string;
  upstream: string | null;
}

/** What `checkout_branch` did. */
export interface CheckoutOutcome {
  branch: string;
  action: "switched";
  /** The branch the tree was on before; null on a detached head. */
  fromBranch: string | null;
  headSha: string;
  /** What git said when it reported a failure after switching (a post-checkout hook); null when none. */
  warning: string | null;
  /** The earlier tip, kept when the switch left commits that may be the user's off the branch; null when none. */
  kept: KeptCommits | null;
  /** False when origin lacks the branch and the clone's own copy was opened. */
  onOrigin: boolean;
}

/** A ref of the app's own that keeps a branch's earlier tip, and the commits on it that may be the user's (oldest first). */
export interface KeptCommits {
  ref: string;
  commits: { sha: string; subject: string }[];
}

/** What bringing the branch up to origin's did before a save. */
export interface SyncOutcome {
  state: "current" | "fastForwarded" | "movedOver" | "notOnOrigin";
  headSha: string;
  kept: KeptCommits | null;
}

/**
 * Where a branch stands on origin: there; "gone" when the clone tracked it there and origin no
 * longer has it (deleted, perhaps merged); "never" pushed; "unknown" when origin could not be asked.
 */
export type OriginState = "present" | "gone" | "never" | "unknown";
