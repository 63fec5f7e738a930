// The shapes of the clone commands' results and messages, apart from the calls themselves.

/** One progress report of a running clone: git's latest line. */
export interface CloneProgress {
  text: string;
}

/** What exists only in a clone, the first few of each kind listed with how many there are in all. */
export interface UnsavedWork {
  commits: { sha: string; branch: string; subject: string }[];
  commitCount: number;
  changedPaths: string[];
  changedCount: number;
}
