// A commit's translations as drafts: what each commit changed in the project's locale files,
// turned back into drafts (each with the saved value it started from) and deletions. It brings
// back the work of commits that left a branch (a save moved onto origin's tip, a force-push).
import { translatedValuesByCellKey } from "@/editor/model/localeModel";
import type { LocaleFile, LocaleProject } from "@/editor/model/types";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";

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

export type CommitDraftsProject = LocaleProject & { localesDir: string };

function isRefNotFound(error: unknown): boolean {
  return typeof error === "object" && error !== null && "kind" in error && error.kind === "unexpected" && "message" in error && error.message === "ref not found";
}

/** The project's files at `ref` as the editor reads them; none when the ref names nothing (a root commit's parent). */
async function filesAt(repoPath: string, project: CommitDraftsProject, ref: string, call: InvokeCommand): Promise<LocaleFile[]> {
  const localesDir = project.localesDir.replace(/\/+$/, "");
  let paths: string[];
  try {
    paths = await call("list_locale_files_at_ref", { repoPath, refName: ref, localesDir });
  } catch (error) {
    if (isRefNotFound(error)) return [];
    throw error;
  }
  const files = await Promise.all(
    paths.map(async (path): Promise<LocaleFile | null> => {
      const [language, file] = path.slice(localesDir.length + 1).split("/");
      if (!language || !file?.endsWith(".json")) return null;
      const contents = await call("read_locale_at_ref", { repoPath, localesDir, filePath: path, refName: ref });
      return contents === null ? null : { language, namespace: file.slice(0, -".json".length), path, contents, lastModified: "" };
    }),
  );
  return files.filter((f) => f !== null);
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
    const was = translatedValuesByCellKey(before, project);
    const now = translatedValuesByCellKey(after, project);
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
