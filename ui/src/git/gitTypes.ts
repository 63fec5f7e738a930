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
  /** Files of the working tree the switch would have overwritten or discarded, kept under `ref` first; null when none. */
  setAside: { ref: string; files: string[] } | null;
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

/** A commit named by its full id and subject. */
export interface NamedCommit {
  sha: string;
  subject: string;
}

/**
 * What bringing the branch up to origin's did before a save: "treeInTheWay" and "wouldMove" moved
 * nothing (files of the working tree are in the way; commits origin never had change files outside
 * the translations).
 */
export interface SyncOutcome {
  state: "current" | "fastForwarded" | "movedOver" | "notOnOrigin" | "treeInTheWay" | "wouldMove";
  headSha: string;
  /** The commits that left the branch and no branch of origin holds, each kept under its ref. */
  kept: KeptCommit[];
  /** Commits that left the branch and were never on origin (oldest first): their changes come back as drafts. */
  carried: NamedCommit[];
  /** Commits that left the branch that origin held and dropped (oldest first): kept, not applied again. */
  dropped: NamedCommit[];
  /** "treeInTheWay": the files in the way; otherwise the files set aside before moving. */
  files: string[];
  /** The ref keeping the files set aside; null when none. */
  setAsideRef: string | null;
  /** "wouldMove": the files outside the translations that the carried commits change. */
  outside: string[];
}

/**
 * Where a branch stands on origin: there; "gone" when the clone tracked it there and origin no
 * longer has it (deleted, perhaps merged); "never" pushed; "unknown" when origin could not be asked.
 */
export type OriginState = "present" | "gone" | "never" | "unknown";

export interface CreateBranchResult {
  branch: string;
  suffixed: boolean;
}
