// What a repository's branches have stored: the counts the overview, the branch list and a
// branch switch show before anything is opened.
import type { AppSettings } from "@/settings/schema";
import { branchAndProject, readDeletions, readDrafts, SCOPE_SEPARATOR } from "./storedScopes";

export interface DraftsSummary {
  totalDrafts: number;
  branchesWithDrafts: number;
  perBranch: Record<string, number>;
  perBranchProject: Record<string, number>;
}

/** A branch's stored changes: drafts and key deletions, over all its projects. */
export interface StoredChanges {
  drafts: number;
  deletions: number;
}

/** "2 drafts · 1 deletion": the counts that are not zero. */
export function storedChangesText({ drafts, deletions }: StoredChanges): string {
  const parts: string[] = [];
  if (drafts > 0) parts.push(drafts === 1 ? "1 draft" : `${drafts} drafts`);
  if (deletions > 0) parts.push(deletions === 1 ? "1 deletion" : `${deletions} deletions`);
  return parts.join(" · ");
}

/** The stored drafts of `repoPath`, counted per branch and per branch and project; none without settings. */
export function draftsSummaryOf(current: AppSettings | null, repoPath: string): DraftsSummary {
  const summary: DraftsSummary = { totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} };
  if (current === null) return summary;
  const prefix = repoPath + SCOPE_SEPARATOR;
  for (const [key, value] of Object.entries(current.editorDrafts)) {
    const scope = branchAndProject(key, prefix);
    if (!scope) continue;
    const drafts = readDrafts(value);
    if (drafts.size === 0) continue;
    const { branch, project } = scope;
    summary.perBranch[branch] = (summary.perBranch[branch] ?? 0) + drafts.size;
    summary.perBranchProject[branch + SCOPE_SEPARATOR + project] = drafts.size;
    summary.totalDrafts += drafts.size;
  }
  summary.branchesWithDrafts = Object.keys(summary.perBranch).length;
  return summary;
}

/** Per branch of `repoPath`, the stored drafts and deletions of its scopes; none without settings. */
export function storedChangesPerBranchOf(current: AppSettings | null, repoPath: string): Record<string, StoredChanges> {
  const perBranch: Record<string, StoredChanges> = {};
  if (current === null) return perBranch;
  const prefix = repoPath + SCOPE_SEPARATOR;
  const add = (map: Record<string, unknown>, count: (value: unknown) => number, field: keyof StoredChanges) => {
    for (const [key, value] of Object.entries(map)) {
      const scope = branchAndProject(key, prefix);
      if (!scope) continue;
      const n = count(value);
      if (n === 0) continue;
      const { branch } = scope;
      perBranch[branch] ??= { drafts: 0, deletions: 0 };
      perBranch[branch][field] += n;
    }
  };
  add(current.editorDrafts, (value) => readDrafts(value).size, "drafts");
  add(current.editorDeletions, (value) => readDeletions(value).size, "deletions");
  return perBranch;
}
