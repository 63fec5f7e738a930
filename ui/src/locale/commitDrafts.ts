// A commit's translations as drafts: what each commit changed in the project's locale files (read
// as the working tree's reader takes them, configured language folders too), turned back into
// drafts (each with the saved value it started from) and deletions. It brings back the work of
// commits that left a branch (a save moved onto origin's tip, a force-push).
import { savedValuesByCellKey } from "@/locale/cellQueries";
import type { LocaleFile, LocaleProject } from "@/locale/types";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { isRefNotFound } from "./baseComparison";
import { readProjectFilesAtRef, type ProjectFolders } from "./filesAtRef";

/** A draft a commit made: its cell key, text and the saved value before the commit ("" for none). */
export interface CommitDraft {
  key: string;
  text: string;
  base: string;
}

export interface CommitTranslations {
  drafts: CommitDraft[];
  /** Cell keys whose keys the commits removed. */
  deletions: string[];
}

/**
 * A project of the configuration (any of them: a commit may touch several): its plural and format
 * settings, its folder and the folders that are its languages (`languageBcp47`, `promptLanguages`).
 */
export type CommitDraftsProject = LocaleProject & ProjectFolders;

/** The project's files at `ref`; none when the ref names nothing (a root commit's parent). */
async function filesAt(repoPath: string, project: CommitDraftsProject, ref: string, call: InvokeCommand): Promise<LocaleFile[]> {
  try {
    return await readProjectFilesAtRef(repoPath, project, ref, call);
  } catch (error) {
    if (isRefNotFound(error)) return [];
    throw error;
  }
}

/**
 * What `commits` (full ids, oldest first) changed in the project's translations, as drafts and
 * deletions: a later commit's text wins, a draft keeps the value before its first change as
 * its base, and a key removed and added again ends as a draft. Rejects with what git answered.
 */
export async function draftsFromCommits(
  repoPath: string,
  project: CommitDraftsProject,
  commits: readonly string[],
  call: InvokeCommand = invokeCommand,
): Promise<CommitTranslations> {
  const drafts = new Map<string, CommitDraft>();
  const deletions = new Set<string>();
  for (const sha of commits) {
    const [before, after] = await Promise.all([filesAt(repoPath, project, `${sha}^`, call), filesAt(repoPath, project, sha, call)]);
    // An emptied value is a value: only a key the commit took out is a deletion.
    const was = savedValuesByCellKey(before, project);
    const now = savedValuesByCellKey(after, project);
    for (const [key, text] of now) {
      const old = was.get(key);
      if (old === text) continue;
      deletions.delete(key);
      drafts.set(key, { key, text, base: drafts.get(key)?.base ?? old ?? "" });
    }
    for (const key of was.keys()) {
      if (now.has(key)) continue;
      drafts.delete(key);
      deletions.add(key);
    }
  }
  return { drafts: [...drafts.values()], deletions: [...deletions] };
}
