// The project's locale files at a revision, read as the working tree's reader takes them: the
// language folders the configuration names count too (a source folder such as `base/`, a folder
// named only in `languageBcp47`), and every file comes in one batched read, so git runs a fixed
// number of times whatever the number of files. The comparison with a base, the review and the
// recovery of commits all read through here.
import { projectLanguageFolders, type LocaleFilesProject } from "@/locale/localeFiles";
import type { LocaleFile, LocaleFileId } from "@/locale/types";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";

/**
 * The locale files listed at a commit, language folders as the configuration names them; the back
 * end gives each its language and namespace, split from its path as the working tree's reader does.
 */
export function listFilesAtRef(
  repoPath: string,
  sha: string,
  localesDir: string,
  configuredLanguages: readonly string[],
  call: InvokeCommand = invokeCommand,
): Promise<LocaleFileId[]> {
  return call("list_locale_files_at_ref", { repoPath, refName: sha, localesDir, configuredLanguages: [...configuredLanguages] });
}

/** The texts of `filePaths` at a commit in one read, in their order; null for a file not there. */
export function readFilesAtRef(
  repoPath: string,
  sha: string,
  localesDir: string,
  filePaths: readonly string[],
  call: InvokeCommand = invokeCommand,
): Promise<(string | null)[]> {
  if (filePaths.length === 0) return Promise.resolve([]);
  return call("read_locales_at_ref", { repoPath, localesDir, filePaths: [...filePaths], refName: sha });
}

/** A file read at a revision as a locale file of the comparison: no modification time there. */
export function fileAtRef(file: LocaleFileId, contents: string): LocaleFile {
  return { language: file.language, namespace: file.namespace, path: file.path, contents, lastModified: "" };
}

/** What the read needs of a project: its folder and the folders that are its languages whatever their names. */
export type ProjectFolders = Pick<LocaleFilesProject, "localesDir" | "sourceLanguage" | "languageBcp47" | "promptLanguages">;

/** Every locale file of the project at `ref`; rejects with what git answered ("ref not found" for a name that names nothing). */
export async function readProjectFilesAtRef(
  repoPath: string,
  project: ProjectFolders,
  ref: string,
  call: InvokeCommand = invokeCommand,
): Promise<LocaleFile[]> {
  const { localesDir } = project;
  const listed = await listFilesAtRef(repoPath, ref, localesDir, projectLanguageFolders(project), call);
  const texts = await readFilesAtRef(repoPath, ref, localesDir, listed.map((file) => file.path), call);
  const files: LocaleFile[] = [];
  listed.forEach((file, i) => {
    const contents = texts[i];
    if (contents !== null && contents !== undefined) files.push(fileAtRef(file, contents));
  });
  return files;
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    list_locale_files_at_ref: Command<{ repoPath: string; refName: string; localesDir: string; configuredLanguages?: string[] }, LocaleFileId[]>;
    read_locale_at_ref: Command<{ repoPath: string; localesDir: string; filePath: string; refName: string }, string | null>;
    read_locales_at_ref: Command<{ repoPath: string; localesDir: string; filePaths: string[]; refName: string }, (string | null)[]>;
  }
}
