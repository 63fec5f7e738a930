// The language folders of one project, as the edit route prefills them.
import { queryOptions } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";

export function projectLanguagesQueryKey(repoPath: string, localesDir: string) {
  return ["projectLanguages", repoPath, localesDir] as const;
}

/** `list_project_languages` for one locales folder: fresh for a minute, a failure not retried. */
export function projectLanguagesQuery(repoPath: string, localesDir: string) {
  return queryOptions<string[], AppError>({
    queryKey: projectLanguagesQueryKey(repoPath, localesDir),
    queryFn: () => invokeCommand<string[]>("list_project_languages", { repoPath, localesDir }),
    staleTime: 60_000,
    retry: false,
  });
}
