// The project's locale files as read from the working tree, cached per repository, branch and project.

import { queryOptions, skipToken, useQuery } from "@tanstack/react-query";
import { toAppError, type AppError } from "@/lib/appError";
import { WorkerBroken } from "@/lib/workerCall";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { configuredLanguageFolders } from "@/lib/languageFolders";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { settleUnfinishedSave } from "./unfinishedSave";
import type { LocaleFile, LocaleProject, LocalesFolderCheck } from "./types";
import { readFilesInWorker, workersAvailable } from "./worker/readInWorker";

/**
 * The fields of a project that the read needs; `promptLanguages`, the keys of the repository's
 * language prompts, name language folders as the project's own fields do.
 */
export type LocaleFilesProject = Pick<ProjectConfig, "name" | "localesDir" | "sourceLanguage" | "languageBcp47"> & {
  promptLanguages?: readonly string[];
};

/** `project` with the language prompts' keys as its `promptLanguages`. */
export function withPromptLanguages<P extends LocaleFilesProject>(project: P, prompts: Record<string, string> | undefined): P {
  return { ...project, promptLanguages: Object.keys(prompts ?? {}) };
}

/** The folders of the project that are languages whatever their names. */
export function projectLanguageFolders(project: Pick<LocaleFilesProject, "sourceLanguage" | "languageBcp47" | "promptLanguages">): string[] {
  return configuredLanguageFolders(project, project.promptLanguages);
}

/** ["localeFiles", repoPath, branch, projectName]: one project's files on one branch. */
export function localeFilesQueryKey(repoPath: string, branch: string, projectName: string) {
  return ["localeFiles", repoPath, branch, projectName] as const;
}

/** ["localeFiles", repoPath, branch]: the key of a branch whose project is not known yet. */
export function localeFilesBranchKey(repoPath: string, branch: string) {
  return ["localeFiles", repoPath, branch] as const;
}

/** ["localeFiles", repoPath]: invalidating it refreshes every branch and project of the repository. */
export function localeFilesPrefixKey(repoPath: string) {
  return ["localeFiles", repoPath] as const;
}

/**
 * Reads the project's files through `read_locale_files`, once a save that stopped before its
 * commit has had its files put back; rejects with an AppError.
 */
export async function readLocaleFiles(repoPath: string, project: LocaleFilesProject): Promise<LocaleFile[]> {
  await settleUnfinishedSave(repoPath);
  const languageFolders = projectLanguageFolders(project);
  if (workersAvailable()) {
    // Off the page's main thread, with the model of a whole project's settings built on the way.
    const read = { repoPath, localesDir: project.localesDir, sourceLanguage: project.sourceLanguage, configuredLanguages: [...languageFolders] };
    try {
      return await readFilesInWorker(read, modelSettingsOf(project));
    } catch (e) {
      if (!(e instanceof WorkerBroken)) throw toAppError(e);
      // A worker that cannot run leaves the read to the page.
    }
  }
  return readWorkingTreeFiles(repoPath, project, languageFolders);
}

// The project's settings the model reads, when the project given carries them.
function modelSettingsOf(project: LocaleFilesProject): LocaleProject | null {
  const settings = project as LocaleFilesProject & Partial<LocaleProject>;
  return settings.format && settings.plurals ? (settings as LocaleFilesProject & LocaleProject) : null;
}

/** The project's files as the working tree holds them now, `languageFolders` read as languages whatever their names. */
export function readWorkingTreeFiles(
  repoPath: string,
  project: Pick<LocaleFilesProject, "localesDir" | "sourceLanguage">,
  languageFolders: readonly string[],
  call: InvokeCommand = invokeCommand,
): Promise<LocaleFile[]> {
  return call("read_locale_files", {
    repoPath,
    localesDir: project.localesDir,
    sourceLanguage: project.sourceLanguage,
    configuredLanguages: [...languageFolders],
  });
}

/**
 * How long a project's files stay cached once no screen shows them: long enough for the screen to
 * mount after the route's prefetch, short enough that the branches left do not each keep a copy
 * (a checkout marks them stale, so a return reads them again anyway).
 */
export const LOCALE_FILES_GC_MS = 10_000;

// The branch is in the key although the command reads whatever the working tree holds: a
// branch switch must not show the previous branch's files. Never stale: the files are read
// again only after a checkout or a save, which invalidate the prefix key.
/** The query of one project's files; never refetched until its key is invalidated. */
export function localeFilesQuery(repoPath: string, branch: string, project: LocaleFilesProject) {
  return queryOptions<LocaleFile[], AppError>({
    queryKey: localeFilesQueryKey(repoPath, branch, project.name),
    queryFn: () => readLocaleFiles(repoPath, project),
    staleTime: Infinity,
    gcTime: LOCALE_FILES_GC_MS,
    // The list read is the one its model is kept for, and its files' texts are decoded only when
    // asked for: a merge with the previous list would copy every file and decode every text.
    structuralSharing: false,
  });
}

/** The project's locale files; disabled while the project is not known yet. */
export function useLocaleFiles(repoPath: string, branch: string, project: LocaleFilesProject | undefined) {
  const options = project
    ? localeFilesQuery(repoPath, branch, project)
    : queryOptions<LocaleFile[], AppError>({
        queryKey: localeFilesBranchKey(repoPath, branch),
        queryFn: skipToken,
      });
  return useQuery(options);
}

/** ["localeFiles", repoPath, branch, projectName, "check"]: refreshed whenever the files are. */
export function localesFolderCheckQueryKey(repoPath: string, branch: string, projectName: string) {
  return [...localeFilesQueryKey(repoPath, branch, projectName), "check"] as const;
}

/**
 * What the read leaves out of the project's locales folder (whether it exists, folders that are
 * no language, files below a language folder), kept as long as the files; only a notice hangs
 * on it, so it is not retried.
 */
export function useLocalesFolderCheck(repoPath: string, branch: string, project: LocaleFilesProject) {
  return useQuery<LocalesFolderCheck, AppError>({
    queryKey: localesFolderCheckQueryKey(repoPath, branch, project.name),
    queryFn: () => invokeCommand("check_locales_folder", { repoPath, localesDir: project.localesDir, configuredLanguages: projectLanguageFolders(project) }),
    staleTime: Infinity,
    retry: false,
  });
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    read_locale_files: Command<{ repoPath: string; localesDir: string; sourceLanguage: string; configuredLanguages?: string[] }, LocaleFile[]>;
    check_locales_folder: Command<{ repoPath: string; localesDir: string; configuredLanguages?: string[] }, LocalesFolderCheck>;
  }
}
