// The configuration's back-end calls: loading a repository's saved configuration, the wizard's
// reads and writes, the working-tree scan and the language listing, with their query keys.
import { queryOptions, useMutation, useQuery, type QueryClient } from "@tanstack/react-query";
import { localeFilesQuery, withPromptLanguages } from "@/locale/localeFiles";
import { isAppError, type AppError } from "@/lib/appError";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { detectLineWidth } from "@/lib/formatterConfig";
import { parseTranslationsConfig, type ProjectConfig, type TranslationsConfig } from "@/lib/translationsConfig";
import {
  discoverLocaleLayouts,
  discoveryExcludedNames,
  repoBasenameOf,
  type DiscoveryResult,
  type LayoutDiscovery,
} from "./wizard/layoutInference";

export function translationsConfigQueryKey(repoPath: string) {
  return ["translationsConfig", repoPath] as const;
}

async function withLineWidth(project: ProjectConfig, repoPath: string, call: InvokeCommand): Promise<ProjectConfig> {
  if (project.format.lineWidth !== undefined) return project;
  try {
    const files = await call("read_formatter_configs", { repoPath, localesDir: project.localesDir });
    const width = detectLineWidth(files);
    if (width === null) return project;
    return { ...project, format: { ...project.format, lineWidth: width } };
  } catch {
    return project;
  }
}

/** The parsed local configuration with line widths filled from formatter files; throws an AppError. */
export async function loadTranslationsConfig(
  repoPath: string,
  call: InvokeCommand = invokeCommand,
): Promise<TranslationsConfig> {
  const text = await call("read_local_translations_config", { repoPath });
  const parsed = parseTranslationsConfig(text);
  if (!parsed.ok) {
    const error: AppError = { kind: "config_invalid", issues: parsed.issues };
    throw error;
  }
  const projects = await Promise.all(parsed.config.projects.map((p) => withLineWidth(p, repoPath, call)));
  return { ...parsed.config, projects };
}

// Not retried on mount: the repository route's loader starts the read, and a failure stays on screen
// until the user asks again (Recheck, the wizard's Save) or enters the route anew.
/** The loaded configuration of `repoPath`: fresh for a minute, a failure not retried. */
export function translationsConfigQuery(repoPath: string) {
  return queryOptions<TranslationsConfig, AppError>({
    queryKey: translationsConfigQueryKey(repoPath),
    queryFn: () => loadTranslationsConfig(repoPath),
    staleTime: 60_000,
    retry: false,
    retryOnMount: false,
  });
}

export function useTranslationsConfig(repoPath: string) {
  return useQuery(translationsConfigQuery(repoPath));
}

/** The first project's name of the saved configuration, or null on any failure. */
export async function firstProjectName(repoPath: string, call: InvokeCommand = invokeCommand): Promise<string | null> {
  try {
    const text = await call("read_local_translations_config", { repoPath });
    const parsed = parseTranslationsConfig(text);
    return parsed.ok ? (parsed.config.projects[0]?.name ?? null) : null;
  } catch {
    return null;
  }
}

/** The clone's saved configuration as a JSON value, or undefined when none is saved. */
export async function readStoredConfig(repoPath: string): Promise<unknown> {
  let text: string;
  try {
    text = await invokeCommand("read_local_translations_config", { repoPath });
  } catch (failure) {
    if (isAppError(failure) && failure.kind === "local_config_missing") return undefined;
    throw failure;
  }
  return JSON.parse(text) as unknown;
}

/** Stores `raw` as the clone's local configuration. */
export async function writeLocalConfig(repoPath: string, raw: string): Promise<void> {
  await invokeCommand("write_local_translations_config", { repoPath, raw });
}

/** Deletes the clone's local configuration (the repository file stays). */
export async function deleteLocalConfig(repoPath: string): Promise<void> {
  await invokeCommand("delete_local_translations_config", { repoPath });
}

/** Deleting the clone's local configuration, as a mutation of the repository path. */
export function useDeleteLocalConfig() {
  return useMutation<void, AppError, string>({ mutationFn: deleteLocalConfig });
}

/** Writes `.translations.json` at the repository root; `config_already_exists` unless `overwrite`. */
export async function writeRepoConfig(repoPath: string, contents: string, overwrite: boolean): Promise<void> {
  await invokeCommand("write_translations_config", { repoPath, contents, overwrite });
}

/** The text of the repository's committed `.translations.json`. */
export function readRepoConfig(repoPath: string): Promise<string> {
  return invokeCommand("read_translations_config", { repoPath });
}

/**
 * ["projectLanguages", repoPath, localesDir, configured names]: the languages of one locales
 * folder, with the folders the configuration names.
 */
export function projectLanguagesQueryKey(repoPath: string, localesDir: string, configuredLanguages: readonly string[] = []) {
  return ["projectLanguages", repoPath, localesDir, configuredLanguages.join("\u0000")] as const;
}

/** ["projectLanguages", repoPath]: every locales folder of the repository. */
export function projectLanguagesPrefixKey(repoPath: string) {
  return ["projectLanguages", repoPath] as const;
}

/**
 * `list_project_languages` for one locales folder, `configuredLanguages` counted as languages
 * whatever their names: fresh for a minute, a failure not retried.
 */
export function projectLanguagesQuery(repoPath: string, localesDir: string, configuredLanguages: readonly string[] = []) {
  return queryOptions<string[], AppError>({
    queryKey: projectLanguagesQueryKey(repoPath, localesDir, configuredLanguages),
    queryFn: () => invokeCommand("list_project_languages", { repoPath, localesDir, configuredLanguages: [...configuredLanguages] }),
    staleTime: 60_000,
    retry: false,
  });
}

/** Scans `repoPath` and infers its locale layouts; rejects with the command's AppError. */
export async function fetchLocaleLayouts(repoPath: string, call: InvokeCommand = invokeCommand): Promise<LayoutDiscovery> {
  const result = await call("list_locale_layout_candidates", {
    repoPath,
    excludedNames: [...discoveryExcludedNames],
  });
  return discoverLocaleLayouts(result, { repoBasename: repoBasenameOf(repoPath) });
}

/** ["discoverSources", repoPath]. */
export function discoverSourcesQueryKey(repoPath: string) {
  return ["discoverSources", repoPath] as const;
}

/** The scan of `repoPath`, rerun whenever it is asked for again; a failure is kept, not retried. */
export function useDiscoverSources(repoPath: string) {
  return useQuery<LayoutDiscovery, AppError>({
    queryKey: discoverSourcesQueryKey(repoPath),
    queryFn: () => fetchLocaleLayouts(repoPath),
    staleTime: 0,
    retry: false,
  });
}

/**
 * Starts reading the files of the project named `projectName` as soon as the configuration is
 * known, so that the read runs while the editor's code loads and its screen mounts; a
 * configuration that fails or has no such project reads nothing (the screens handle both).
 */
export async function prefetchProjectFiles(queryClient: QueryClient, repoPath: string, branch: string, projectName: string): Promise<void> {
  try {
    const config = await queryClient.ensureQueryData(translationsConfigQuery(repoPath));
    const project = config.projects.find((p) => p.name === projectName);
    if (project) await queryClient.prefetchQuery(localeFilesQuery(repoPath, branch, withPromptLanguages(project, config.aiLanguagePrompts)));
  } catch {
    // The editor's configuration gate shows or handles the failure.
  }
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    read_translations_config: Command<{ repoPath: string }, string>;
    /** Resolves with the path of the written file. */
    write_translations_config: Command<{ repoPath: string; contents: string; overwrite: boolean }, string>;
    read_local_translations_config: Command<{ repoPath: string }, string>;
    write_local_translations_config: Command<{ repoPath: string; raw: string }, null>;
    delete_local_translations_config: Command<{ repoPath: string }, null>;
    list_locale_layout_candidates: Command<{ repoPath: string; excludedNames: string[] }, DiscoveryResult>;
    list_project_languages: Command<{ repoPath: string; localesDir: string; configuredLanguages?: string[] }, string[]>;
  }
}
