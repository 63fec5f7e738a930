// The environment status: is everything the app depends on installed and signed in.
import { queryOptions, useQuery, type QueryClient } from "@tanstack/react-query";
import { invokeCommand } from "@/lib/invokeCommand";
import type { EnvironmentStatus } from "./environmentTypes";

/** ["environment"]. */
export function environmentQueryKey() {
  return ["environment"] as const;
}

/** The environment check as a query, stale at once. */
export const environmentQuery = queryOptions({
  queryKey: environmentQueryKey(),
  queryFn: () => invokeCommand("check_environment"),
  staleTime: 0,
});

/** True exactly when git, its author identity, gh and its sign-in are all in place. */
export function isEnvironmentReady(status: EnvironmentStatus): boolean {
  return status.git && status.git_identity && status.gh && status.gh_authed;
}

/** The environment query, run again whenever a component using it mounts. */
export function useEnvironment() {
  return useQuery({ ...environmentQuery, refetchOnMount: "always" });
}

/** Whatever the cache holds for the environment; never runs the check itself. */
export function useCachedEnvironment() {
  return useQuery({ ...environmentQuery, enabled: false });
}

/** The cached status, or the check run now (with the cache's retry) when there is none. */
export function environmentStatus(queryClient: QueryClient): Promise<EnvironmentStatus> {
  return queryClient.ensureQueryData(environmentQuery);
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    check_environment: Command<NoArgs, EnvironmentStatus>;
  }
}
