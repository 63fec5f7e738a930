// The route table: every screen inside the app layout, loaded on first use; the repository screens
// nest under the repository route.
import type { QueryClient } from "@tanstack/react-query";
import { createRootRouteWithContext, createRoute, lazyRouteComponent, redirect } from "@tanstack/react-router";
import { z } from "zod";
import { prefetchProjectFiles, translationsConfigQuery } from "@/config/configCommands";
import { branchesQuery } from "@/git/gitCommands";
import { reposGuardTarget, startTarget } from "@/env-check/startRedirect";
import { tryDecodeRepoId } from "@/lib/repoId";
import { AppLayout } from "./AppLayout";

export interface RouterContext {
  queryClient: QueryClient;
}

/** Search of the configuration route: where to return to, both optional non-empty texts. */
export const configSearchSchema = z.object({
  returnBranch: z.string().min(1).optional(),
  returnProject: z.string().min(1).optional(),
});

/** Search of the editor route: `pr`, a positive whole number; a text of digits is read as one. */
export const editorSearchSchema = z.object({
  pr: z.preprocess(
    (value) => (typeof value === "string" && /^\d+$/.test(value) ? Number(value) : value),
    z.number().int().positive().optional(),
  ),
});

// Navigations drop the search values a route does not name, so screens never see strays.
function onlyNamed(schema: z.AnyZodObject) {
  const named = Object.keys(schema.shape);
  return ({ search, next }: { search: Record<string, unknown>; next: (s: Record<string, unknown>) => Record<string, unknown> }) => {
    const result = next(search);
    return Object.fromEntries(Object.entries(result).filter(([key]) => named.includes(key)));
  };
}

export const rootRoute = createRootRouteWithContext<RouterContext>()({ component: AppLayout });

export const IndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/env-check" });
  },
});

export const EnvCheckRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/env-check",
  beforeLoad: async ({ context }) => {
    const target = await startTarget(context.queryClient);
    if (target) throw redirect(target);
  },
  component: lazyRouteComponent(() => import("@/env-check/EnvCheckScreen"), "component"),
});

export const ReposRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/repos",
  beforeLoad: async ({ context }) => {
    const target = await reposGuardTarget(context.queryClient);
    if (target) throw redirect(target);
  },
  component: lazyRouteComponent(() => import("@/clones/ReposScreen"), "component"),
});

export const SettingsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/settings",
  component: lazyRouteComponent(() => import("@/app/SettingsScreen"), "component"),
});

// The repository routes share one layout: its loader decodes the id once and starts reading the
// saved configuration; the screens show their own waiting, failure and "Invalid repository link".
export const RepoRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/repo/$repoId",
  loader: ({ params, context }) => {
    const repoPath = tryDecodeRepoId(params.repoId);
    if (repoPath !== null) void context.queryClient.prefetchQuery(translationsConfigQuery(repoPath));
    return { repoPath };
  },
});

export const RepoOverviewRoute = createRoute({
  getParentRoute: () => RepoRoute,
  path: "/",
  // The branch list, long in a big repository, is read while the configuration and the screen's
  // code load, not after the overview has mounted.
  loader: ({ params, context }) => {
    const repoPath = tryDecodeRepoId(params.repoId);
    if (repoPath !== null) void context.queryClient.prefetchQuery(branchesQuery(repoPath));
  },
  component: lazyRouteComponent(() => import("@/overview/RepoOverviewRoute"), "component"),
});

export const ConfigEditRoute = createRoute({
  getParentRoute: () => RepoRoute,
  path: "config",
  validateSearch: (search: Record<string, unknown>) => configSearchSchema.parse(search),
  search: { middlewares: [onlyNamed(configSearchSchema)] },
  component: lazyRouteComponent(() => import("@/config/ConfigEditRoute"), "component"),
});

export const BranchRoute = createRoute({
  getParentRoute: () => RepoRoute,
  path: "branch/$branchName",
  component: lazyRouteComponent(() => import("@/checkout/BranchScreen"), "component"),
});

export const EditorRoute = createRoute({
  getParentRoute: () => RepoRoute,
  path: "branch/$branchName/project/$projectName",
  // The project's files are read while the screen's code loads, not after it has mounted.
  loader: ({ params, context }) => {
    const repoPath = tryDecodeRepoId(params.repoId);
    if (repoPath !== null) void prefetchProjectFiles(context.queryClient, repoPath, params.branchName, params.projectName);
  },
  validateSearch: (search: Record<string, unknown>) => editorSearchSchema.parse(search),
  search: { middlewares: [onlyNamed(editorSearchSchema)] },
  component: lazyRouteComponent(() => import("@/editor/screen/ProjectEditorRoute"), "component"),
});

export const routeTree = rootRoute.addChildren([
  IndexRoute,
  EnvCheckRoute,
  ReposRoute,
  SettingsRoute,
  RepoRoute.addChildren([RepoOverviewRoute, ConfigEditRoute, BranchRoute, EditorRoute]),
]);
