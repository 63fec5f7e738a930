// Test helper: the whole app router over a fake back end, for the repository screens.
import { render, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { invoke } from "@/shell/ipc";

export const DATA = "/home/me/.local/share/io.brindlecot.tolvane";

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * Answers the store and path plugins from `root`, and every other command from `commands`
 * (a handler's throw is the command's rejection). Returns the commands called, in order.
 * The ipc module must be mocked by the test file.
 */
export function serve(commands: Record<string, Handler>, root?: unknown) {
  const data = new Map<string, unknown>(root === undefined ? [] : [["root", root]]);
  const calls: Array<[string, Record<string, unknown>]> = [];
  vi.mocked(invoke).mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    switch (cmd) {
      case "plugin:store|load":
        return 1 as never;
      case "plugin:store|get":
        return [data.get(args.key as string) ?? null, data.has(args.key as string)] as never;
      case "plugin:store|set":
        data.set(args.key as string, args.value);
        return null as never;
      case "plugin:store|delete":
        return data.delete(args.key as string) as never;
      case "plugin:store|save":
        return null as never;
      case "plugin:path|resolve_directory":
        return DATA as never;
      case "plugin:path|join":
        return (args.paths as string[]).join("/") as never;
      case "log_event":
        return null as never;
    }
    calls.push([cmd, args]);
    const handler = commands[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return (await handler(args)) as never;
  });
  return { calls };
}

/**
 * Imports the app and its repository screens once, so their transform is not paid inside the first
 * test's time limit; call from `beforeAll` with a generous limit of its own.
 */
export async function warmUp() {
  await Promise.all([
    import("@/app/router"),
    import("@/env-check/EnvCheckScreen"),
    import("@/clones/ReposScreen"),
    import("@/overview/RepoOverviewRoute"),
    import("@/checkout/BranchScreen"),
    import("@/config/ConfigEditRoute"),
    import("@/editor/screen/ProjectEditorRoute"),
  ]);
}

/** Starts the app's router and query cache at `path` (module state afresh) and renders it. */
export async function startApp(path: string) {
  vi.resetModules();
  window.scrollTo = (() => {}) as typeof window.scrollTo;
  const { createAppQueryClient, createAppRouter } = await import("@/app/router");
  const queryClient = createAppQueryClient();
  queryClient.setDefaultOptions({ queries: { ...queryClient.getDefaultOptions().queries, retryDelay: 1 } });
  const history = createMemoryHistory({ initialEntries: [path] });
  const router = createAppRouter(queryClient, history);
  const { ready } = await import("@/settings/settingsStore");
  await ready();
  // Loads the lazy screen of the first match up front, so the first find does not race the import.
  await router.load();
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return { router, queryClient, history };
}

/** Waits until the router shows `pathname`. */
export function at(router: { state: { location: { pathname: string } } }, pathname: string) {
  return waitFor(() => expect(router.state.location.pathname).toBe(pathname));
}

/** A promise with its settle functions outside. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
