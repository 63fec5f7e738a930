// What gh answers about pull requests; types only, so the command map can name them without a circle.

export interface PrInfo {
  baseRefName: string;
  headRefName: string;
  /** gh's state word: "OPEN", "MERGED", "CLOSED". */
  state: string;
  mergedAt: string | null;
  headRepoOwner: string;
  headRepoName: string;
  url: string;
}

export type ReviewState = "Approved" | "ChangesRequested" | "Pending" | "None";

export interface PrSummary {
  number: number;
  title: string;
  headRefName: string;
  baseRefName: string;
  isDraft: boolean;
  isCrossRepo: boolean;
  headRepoWithOwner: string;
  authorLogin: string;
  updatedAt: string;
  reviewState: ReviewState;
  approvers: string[];
  affectedProjects: string[];
  affectedLanguages: string[];
  filesTruncated: boolean;
}
