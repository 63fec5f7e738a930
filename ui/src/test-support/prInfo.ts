// A pull request's details as gh_pr_view answers them, for tests.
import type { PrInfo } from "@/prs/prTypes";

/** An open pull request #7 of acme/widgets from its own "feature" branch into "main". */
export const prInfo = (over: Partial<PrInfo> = {}): PrInfo => ({
  baseRefName: "main",
  headRefName: "feature",
  state: "OPEN",
  mergedAt: null,
  headRepoOwner: "acme",
  headRepoName: "widgets",
  url: "https://github.com/acme/widgets/pull/7",
  ...over,
});
