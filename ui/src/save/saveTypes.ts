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

export interface PushResult {
  remote: string;
  branch: string;
}

