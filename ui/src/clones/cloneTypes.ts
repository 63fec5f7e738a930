// The shapes of the clone commands' results and messages, apart from the calls themselves.

/** One progress report of a running clone: git's latest line. */
export interface CloneProgress {
  text: string;
}

/** What exists only in a clone, the first few of each kind listed with how many there are in all. */
export interface UnsavedWork {
  /** `branch`: a local branch, "tag <name>" or "HEAD". */
  commits: { sha: string; branch: string; subject: string }[];
  commitCount: number;
  stashes: { name: string; subject: string }[];
  stashCount: number;
  changedPaths: string[];
  changedCount: number;
  /** Why origin could not be asked now; the commits were then judged against its last fetch. */
  originNote: string | null;
}

/** Where the listing of a clone's own work stands in the removal dialog. */
export type WorkListing =
  | { state: "loading" }
  | { state: "loaded"; work: UnsavedWork }
  | { state: "failed"; reason: string };

/** What the app's own settings hold for a clone: draft cells, pending key deletions and viewed marks. */
export interface CloneMarkCounts {
  draftCount: number;
  deletionCount: number;
  viewedMarkCount: number;
}

/** Where the counting of a clone's drafts, deletions and viewed marks stands in the removal dialog. */
export type MarkCounting = { state: "loading" } | { state: "loaded"; counts: CloneMarkCounts } | { state: "failed" };

// What gh answers about the signed-in user's organisations and an owner's repositories.
/** One organisation of the signed-in user. */
export interface GhOrg {
  login: string;
  name: string;
  avatarUrl: string;
}

/** One repository of an owner. */
export interface GhRepoSummary {
  name: string;
  nameWithOwner: string;
  url: string;
  description: string;
  visibility: string;
  isArchived: boolean;
}

// The back end's commands about GitHub owners.
declare module "@/lib/commandMap" {
  interface CommandMap {
    list_user_orgs: Command<NoArgs, GhOrg[]>;
    /** Archived repositories only with `includeArchived`. */
    list_repos_for_owner: Command<{ owner: string; includeArchived: boolean; limit: number }, GhRepoSummary[]>;
  }
}
