// The back-end calls about pull requests: one pull request's details and the open ones that touch
// the projects' locale folders.
import { queryOptions, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import type { PrInfo, PrSummary } from "./prTypes";

/** [project name, locales folder] of every project, in configuration order. */
export type ProjectLocaleDirs = ReadonlyArray<readonly [string, string]>;

/** ["ghPrView", url]. */
export function prInfoQueryKey(url: string | null) {
  return ["ghPrView", url ?? ""] as const;
}

export function viewPr(url: string): Promise<PrInfo> {
  return invokeCommand("gh_pr_view", { url });
}

/** The details of the pull request at `url`, fresh for a minute; idle without an address. */
export function usePrInfo(url: string | null) {
  return useQuery(
    queryOptions<PrInfo, AppError>({
      queryKey: prInfoQueryKey(url),
      queryFn: () => viewPr(url ?? ""),
      enabled: typeof url === "string" && url !== "",
      staleTime: 60_000,
    }),
  );
}

export function projectLocaleDirs(projects: ReadonlyArray<{ name: string; localesDir: string }>): [string, string][] {
  return projects.map((p) => [p.name, p.localesDir]);
}

/** ["translationPrs", repoPath, showAll, pairs]. */
export function translationPrsQueryKey(repoPath: string, showAll: boolean, pairs: ProjectLocaleDirs) {
  return ["translationPrs", repoPath, showAll, pairs] as const;
}

export function translationPrsQuery(repoPath: string, showAll: boolean, pairs: ProjectLocaleDirs) {
  return queryOptions<PrSummary[], AppError>({
    queryKey: translationPrsQueryKey(repoPath, showAll, pairs),
    queryFn: () =>
      invokeCommand("list_open_prs_for_translations", {
        repoPath,
        projectLocaleDirs: pairs.map(([name, dir]) => [name, dir] as [string, string]),
        showAll,
      }),
    // Every run costs one or more gh calls.
    staleTime: 30_000,
    retry: false,
  });
}

export interface TranslationPrsOptions {
  showAll: boolean;
  projects: ReadonlyArray<{ name: string; localesDir: string }>;
}

export function useTranslationPrs(repoPath: string, { showAll, projects }: TranslationPrsOptions) {
  return useQuery(translationPrsQuery(repoPath, showAll, projectLocaleDirs(projects)));
}

/** Prefetches the list without the pull requests that touch no project; a fresh result is kept. */
export function usePrefetchTranslationPrs(repoPath: string, projects: ReadonlyArray<{ name: string; localesDir: string }>) {
  const queryClient = useQueryClient();
  return useCallback(
    () => queryClient.prefetchQuery(translationPrsQuery(repoPath, false, projectLocaleDirs(projects))),
    [queryClient, repoPath, projects],
  );
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    gh_pr_view: Command<{ url: string }, PrInfo>;
    /** The open pull requests touching the projects' locale folders (every one with `showAll`). */
    list_open_prs_for_translations: Command<{ repoPath: string; projectLocaleDirs: [string, string][]; showAll: boolean }, PrSummary[]>;
  }
}
