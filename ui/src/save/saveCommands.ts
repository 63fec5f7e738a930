// The save flow's back-end calls, query keys and hooks.
import { queryOptions, useQuery } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import type { LocaleChanges, PushResult } from "./saveTypes";

/** Pushes `branch` to origin again, setting its upstream. */
export function retryPush(repoPath: string, branch: string, call: InvokeCommand): Promise<PushResult> {
  return call("git_push", { repoPath, branch, setUpstream: true });
}

/** ["localeChanges", repoPath, localesDir]. */
export function localeChangesQueryKey(repoPath: string, localesDir: string) {
  return ["localeChanges", repoPath, localesDir] as const;
}

/** What git holds that HEAD or origin lacks, read afresh whenever `enabled` turns on. */
export function useLocaleChanges(repoPath: string, localesDir: string, enabled: boolean) {
  return useQuery(
    queryOptions<LocaleChanges, AppError>({
      queryKey: localeChangesQueryKey(repoPath, localesDir),
      queryFn: () => invokeCommand("git_locale_changes", { repoPath, localesDir }),
      staleTime: 0,
      enabled,
    }),
  );
}
