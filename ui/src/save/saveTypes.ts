// What the save flow's back-end calls take and answer; types only, so the command map can
// name them without importing the calls.

/** One file to put in place; `expectedContents` is the text it was made from, null when it did not exist. */
export interface WriteLocaleFile {
  path: string;
  contents: string;
  expectedContents?: string | null;
}

export interface CommitResult {
  sha: string;
  /** Empty on a detached HEAD. */
  branch: string;
}

export interface CreateBranchResult {
  branch: string;
  suffixed: boolean;
}

export interface PushResult {
  remote: string;
  branch: string;
}

/** What git holds for a save that HEAD or origin lacks: see `saveLeftovers`. */
export interface LocaleChanges {
  /** The project's locale files that differ from HEAD; `inHead` false for a file HEAD lacks. */
  files: { path: string; inHead: boolean }[];
  /** Commits origin does not have yet (against the upstream when there is one). */
  unpushedCount: number;
}
