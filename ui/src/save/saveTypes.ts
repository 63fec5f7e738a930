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

/** What undoing an unfinished save did: files put back (or removed), and files left because they changed since. */
export interface UndoReport {
  restored: string[];
  left: string[];
  /** Files a hook rewrote that still hold the save's values in its layout: the next Save commits them as they are. */
  offered: string[];
  /** Files still holding an unfinished save's text (or staged), tried again at the next read and Save. */
  unfinished: string[];
  /** Why the first unfinished file could not be put back; "" when none. */
  reason: string;
  /** Where an unreadable record was moved, or null. */
  setAside: string | null;
}
