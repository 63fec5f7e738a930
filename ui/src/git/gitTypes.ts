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
  /** The commits the switch took off the branch, each kept under a ref of its own; empty when none. */
  kept: KeptCommit[];
  /** False when origin lacks the branch and the clone's own copy was opened. */
  onOrigin: boolean;
}

/** A commit a move of its branch left off it, kept under a ref of the app's own. */
export interface KeptCommit {
  ref: string;
  sha: string;
  subject: string;
}

/** One entry of the kept list, as `list_kept_commits` reads it from the refs. */
export interface KeptEntry {
  ref: string;
  /** The branch it left. */
  branch: string;
  sha: string;
  author: string;
  authorEmail: string;
  /** Author date, strict ISO 8601. */
  date: string;
  subject: string;
  /** Repository-relative paths the commit changed. */
  files: string[];
  /** Authored with this clone's identity. */
  mine: boolean;
}

/** What bringing the branch up to origin's did before a save. */
export interface SyncOutcome {
  state: "current" | "fastForwarded" | "movedOver" | "notOnOrigin";
  headSha: string;
  kept: KeptCommit[];
}

/**
 * Where a branch stands on origin: there; "gone" when the clone tracked it there and origin no
 * longer has it (deleted, perhaps merged); "never" pushed; "unknown" when origin could not be asked.
 */
export type OriginState = "present" | "gone" | "never" | "unknown";
