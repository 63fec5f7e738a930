// Loading a repository's saved configuration for the screens.

import { useQuery } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { detectLineWidth, type FormatterConfigFile } from "@/lib/formatterConfig";
import { parseTranslationsConfig, type ProjectConfig, type TranslationsConfig } from "@/lib/translationsConfig";

export type CommandCaller = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

export function translationsConfigQueryKey(repoPath: string) {
  return ["translationsConfig", repoPath] as const;
}

async function withLineWidth(project: ProjectConfig, repoPath: string, call: CommandCaller): Promise<ProjectConfig> {
  if (project.format.lineWidth !== undefined) return project;
  try {
    const files = await call<FormatterConfigFile[]>("read_formatter_configs", {
      repoPath,
      localesDir: project.localesDir,
    });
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
  call: CommandCaller = invokeCommand,
): Promise<TranslationsConfig> {
  const text = await call<string>("read_local_translations_config", { repoPath });
  const parsed = parseTranslationsConfig(text);
  if (!parsed.ok) {
    const error: AppError = { kind: "config_invalid", issues: parsed.issues };
    throw error;
  }
  const projects = await Promise.all(parsed.config.projects.map((p) => withLineWidth(p, repoPath, call)));
  return { ...parsed.config, projects };
}

export function useTranslationsConfig(repoPath: string) {
  return useQuery<TranslationsConfig, AppError>({
    queryKey: translationsConfigQueryKey(repoPath),
    queryFn: () => loadTranslationsConfig(repoPath),
    staleTime: 60_000,
    retry: false,
  });
}

/** The first project's name of the saved configuration, or null on any failure. */
export async function firstProjectName(repoPath: string, call: CommandCaller = invokeCommand): Promise<string | null> {
  try {
    const text = await call<string>("read_local_translations_config", { repoPath });
    const parsed = parseTranslationsConfig(text);
    return parsed.ok ? (parsed.config.projects[0]?.name ?? null) : null;
  } catch {
    return null;
  }
}
