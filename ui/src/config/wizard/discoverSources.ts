// The working-tree scan behind the wizard's proposals.

import { useQuery } from "@tanstack/react-query";
import type { CommandCaller } from "@/config/translationsConfigQuery";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import {
  discoverLocaleLayouts,
  discoveryExcludedNames,
  repoBasenameOf,
  type DiscoveryResult,
  type LayoutDiscovery,
} from "./layoutInference";

/** Scans `repoPath` and infers its locale layouts; rejects with the command's AppError. */
export async function fetchLocaleLayouts(repoPath: string, call: CommandCaller = invokeCommand): Promise<LayoutDiscovery> {
  const result = await call<DiscoveryResult>("list_locale_layout_candidates", {
    repoPath,
    excludedNames: [...discoveryExcludedNames],
  });
  return discoverLocaleLayouts(result, { repoBasename: repoBasenameOf(repoPath) });
}

export function discoverSourcesQueryKey(repoPath: string) {
  return ["discover-sources", repoPath] as const;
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
