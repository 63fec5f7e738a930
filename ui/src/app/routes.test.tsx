import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory } from "@tanstack/react-router";
import { RouterProvider } from "@tanstack/react-router";
import type { EnvironmentStatus } from "@/env-check/environmentTypes";
import { encodeRepoId } from "@/lib/repoId";
import { warmUp } from "@/test-support/appHarness";
import { invoke } from "@/shell/ipc";
import { configSearchSchema, editorSearchSchema } from "./routes";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const DATA = "/home/me/.local/share/io.brindlecot.tolvane";
const READY: EnvironmentStatus = { git: true, git_identity: true, gh: true, gh_authed: true, gh_user: "octo", errors: [] };
const NO_GH: EnvironmentStatus = {
  git: true,
  git_identity: true,
  gh: false,
  gh_authed: false,
  gh_user: null,
  errors: [{ tool: "gh", hint: "GitHub CLI not found on the app's PATH." }],
};

const clone = (name: string, over: Record<string, unknown> = {}) => ({
  owner: "acme",
  name,
  displayName: `acme/${name}`,
  sourceUrl: `https://github.com/acme/${name}`,
  addedAt: "2024-01-01T10:00:00Z",
  lastOpenedAt: "2024-01-01T10:00:00Z",
  ...over,
});

interface Backend {
  root?: unknown;
  environment: Array<EnvironmentStatus | Error>;
  branches?: Record<string, string | null | Error>;
  configs?: Record<string, string>;
}

/** Answers the shell and command calls the start path makes, from `backend`. */
const WEB_CONFIG = JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] });

function serve(backend: Backend) {
  const data = new Map<string, unknown>(backend.root === undefined ? [] : [["root", backend.root]]);
  const calls: string[] = [];
  vi.mocked(invoke).mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    calls.push(cmd);
    switch (cmd) {
      case "plugin:store|load":
        return 1;
      case "plugin:store|get":
        return [data.get(args.key as string) ?? null, data.has(args.key as string)];
      case "plugin:store|set":
        data.set(args.key as string, args.value);
        return null;
      case "plugin:store|delete":
        return data.delete(args.key as string);
      case "plugin:store|save":
        return null;
      case "plugin:path|resolve_directory":
        return DATA;
      case "plugin:path|join":
        return (args.paths as string[]).join("/");
      case "log_event":
        return null;
      case "check_environment": {
        const next = backend.environment.length > 1 ? backend.environment.shift()! : backend.environment[0];
        if (next instanceof Error) throw next;
        return next;
      }
      case "git_status": {
        const branch = backend.branches?.[args.repoPath as string];
        if (branch instanceof Error) throw branch;
        if (branch === undefined) throw { kind: "not_a_git_repo", path: args.repoPath };
        return { currentBranch: branch, isDirty: false, untrackedCount: 0, modifiedCount: 0, stagedCount: 0, conflictedCount: 0 };
      }
      case "read_locale_files":
        return [];
      case "read_local_translations_config": {
        const text = backend.configs?.[args.repoPath as string];
        if (text === undefined) throw { kind: "local_config_missing", repo_path: args.repoPath };
        return text;
      }
    }
    throw `Command ${cmd} not found`;
  });
  return { data, calls };
}

// Module state (the settings object, the data folder) lives per page load: import afresh per test.
async function start(path: string) {
  vi.resetModules();
  const { createAppQueryClient, createAppRouter } = await import("./router");
  const queryClient = createAppQueryClient();
  queryClient.setDefaultOptions({ queries: { ...queryClient.getDefaultOptions().queries, retryDelay: 1 } });
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: [path] }));
  const { ready } = await import("@/settings/settingsStore");
  await ready();
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return { router, queryClient };
}

const at = (router: { state: { location: { pathname: string } } }, pathname: string) =>
  waitFor(() => expect(router.state.location.pathname).toBe(pathname));

beforeAll(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("search values", () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    ["pr as a text of digits", { pr: "42", tab: "x" }, { pr: 42 }],
    ["pr as a number", { pr: 7 }, { pr: 7 }],
    ["no pr", { other: 1 }, {}],
    ["pr 0", { pr: 0 }, Error],
    ["pr as letters", { pr: "abc" }, Error],
    ["pr as a fraction", { pr: 1.5 }, Error],
    ["pr negative text", { pr: "-3" }, Error],
  ])("editor: %s", (_label, search, expected) => {
    if (expected === Error) expect(() => editorSearchSchema.parse(search)).toThrow();
    else expect(editorSearchSchema.parse(search)).toStrictEqual(expected);
  });

  it.each<[string, Record<string, unknown>, unknown]>([
    ["both kept, others dropped", { returnBranch: "main", returnProject: "web", expand: "advanced" }, { returnBranch: "main", returnProject: "web" }],
    ["none", {}, {}],
    ["empty returnBranch", { returnBranch: "" }, Error],
    ["numeric returnProject", { returnProject: 5 }, Error],
  ])("config: %s", (_label, search, expected) => {
    if (expected === Error) expect(() => configSearchSchema.parse(search)).toThrow();
    else expect(configSearchSchema.parse(search)).toStrictEqual(expected);
  });

  it.each<[string, string, Record<string, unknown>, Record<string, unknown>, string]>([
    ["a pr text reaches the editor as a number", "/repo/$repoId/branch/$branchName/project/$projectName", { pr: "42", tab: "prs" }, { pr: 42 }, "0 keys"],
    ["the config route keeps only its return values", "/repo/$repoId/config", { returnBranch: "main", expand: "advanced" }, { returnBranch: "main" }, "Edit project config"],
  ])("navigation: %s, other values gone", async (_label, to, search, expected, shown) => {
    serve({ environment: [NO_GH], configs: { "/r": WEB_CONFIG } });
    const { router } = await start("/env-check");
    await screen.findByText("Environment check");
    const params = { repoId: encodeRepoId("/r"), branchName: "main", projectName: "web" };
    await act(() => router.navigate({ to, params, search } as never));
    await screen.findByText(shown);
    expect({ ...router.state.location.search }).toStrictEqual(expected);
    expect({ ...router.state.matches.at(-1)!.search }).toStrictEqual(expected);
  });

  it("an invalid pr is the route's error", async () => {
    serve({ environment: [NO_GH] });
    const { router } = await start("/env-check");
    await screen.findByText("Environment check");
    const params = { repoId: encodeRepoId("/r"), branchName: "main", projectName: "web" };
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await act(() => router.navigate({ to: "/repo/$repoId/branch/$branchName/project/$projectName", params, search: { pr: 0 } } as never));
    await waitFor(() => expect(router.state.matches.at(-1)!.status).toBe("error"));
    expect(screen.queryByText("Not available yet")).toBeNull();
    vi.mocked(console.error).mockRestore();
    vi.mocked(console.warn).mockRestore();
  });
});

describe("start path", () => {
  const folder = (name: string) => `${DATA}/repos/acme/${name}`;

  it("not ready: / goes to /env-check and the screen shows what is missing", async () => {
    serve({ environment: [NO_GH] });
    const { router } = await start("/");
    await at(router, "/env-check");
    await screen.findByText("Environment check");
    const rows = [...document.querySelectorAll("li[data-ok]")].map((li) => li.textContent);
    expect(rows).toEqual(["GitOK", "Git author identityOK", "GitHub CLI (gh)Missing", "GitHub authenticationMissing"]);
    expect(screen.getByText("Action required")).toBeTruthy();
    expect(screen.getByText("gh:").parentElement?.textContent).toBe("gh: GitHub CLI not found on the app's PATH.");
    expect(screen.queryByText(/^@/)).toBeNull();
  });

  it.each<[string, Backend, string, Record<string, unknown>]>([
    ["no clones → repositories", { environment: [READY] }, "/repos", {}],
    [
      "clones without a project → repositories",
      { environment: [READY], root: { schemaVersion: 3, managedClones: [clone("app")] } },
      "/repos",
      {},
    ],
    [
      "last project on its PR branch → editor with pr",
      {
        environment: [READY],
        root: { schemaVersion: 3, managedClones: [clone("app", { lastProject: "web", lastPr: { number: 12, headRefName: "feature" } })] },
        branches: { [`${DATA}/repos/acme/app`]: "feature" },
        configs: { [`${DATA}/repos/acme/app`]: WEB_CONFIG },
      },
      `/repo/${encodeRepoId(`${DATA}/repos/acme/app`)}/branch/feature/project/web`,
      { pr: 12 },
    ],
    [
      "most recent clone with a project wins",
      {
        environment: [READY],
        root: {
          schemaVersion: 3,
          managedClones: [
            clone("old", { lastProject: "a", lastOpenedAt: "2024-01-01T00:00:00Z" }),
            clone("new", { lastProject: "b", lastOpenedAt: "2024-06-01T00:00:00Z" }),
          ],
        },
        branches: { [`${DATA}/repos/acme/old`]: "main", [`${DATA}/repos/acme/new`]: "dev" },
        configs: { [`${DATA}/repos/acme/new`]: JSON.stringify({ projects: [{ name: "b", localesDir: "locales", sourceLanguage: "en" }] }) },
      },
      `/repo/${encodeRepoId(`${DATA}/repos/acme/new`)}/branch/dev/project/b`,
      {},
    ],
    [
      "detached HEAD → overview",
      {
        environment: [READY],
        root: { schemaVersion: 3, managedClones: [clone("app", { lastProject: "web" })] },
        branches: { [`${DATA}/repos/acme/app`]: null },
        configs: { [`${DATA}/repos/acme/app`]: WEB_CONFIG },
      },
      `/repo/${encodeRepoId(`${DATA}/repos/acme/app`)}`,
      {},
    ],
    [
      "git status fails → repositories",
      {
        environment: [READY],
        root: { schemaVersion: 3, managedClones: [clone("app", { lastProject: "web" })] },
      },
      "/repos",
      {},
    ],
  ])("ready: %s", async (_label, backend, pathname, search) => {
    serve(backend);
    const { router } = await start("/");
    await at(router, pathname);
    expect({ ...router.state.location.search }).toStrictEqual(search);
    // The editor opens on its counts line, the overview on its branch list.
    if (pathname.includes("/project/")) expect((await screen.findByTestId("counts-line")).textContent).toBe("0 keys");
    else if (pathname === "/repos") await screen.findByText("Add a repository");
    else await screen.findByRole("heading", { name: "Branches" });
    expect(screen.getByText("@octo")).toBeTruthy();
  });

  it("/repos sends the user to /env-check while the environment is not ready", async () => {
    serve({ environment: [NO_GH] });
    const { router } = await start("/repos");
    await at(router, "/env-check");
    await screen.findByText("Environment check");
  });

  it("Recheck that is still not ready stays; Recheck when ready moves on", async () => {
    const stillMissing: EnvironmentStatus = { ...NO_GH, gh: true, errors: [{ tool: "gh-auth", hint: "Run `gh auth login`." }] };
    // Guard, screen mount, first Recheck, second Recheck.
    serve({ environment: [NO_GH, NO_GH, stillMissing, READY], root: { schemaVersion: 3, managedClones: [] } });
    const { router } = await start("/env-check");
    await screen.findByText("Environment check");
    await waitFor(() => expect(screen.getByRole("button", { name: "Recheck" })).toBeTruthy());

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recheck" })));
    await screen.findByText("gh-auth:");
    expect(router.state.location.pathname).toBe("/env-check");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recheck" })));
    await at(router, "/repos");
    await screen.findByText("@octo");
  });

  it("signed in to another host: OK without a Signed in as line", async () => {
    serve({ environment: [{ ...NO_GH, gh: false }, { ...READY, gh_user: null }] });
    const { router } = await start("/env-check");
    await at(router, "/env-check");
    await waitFor(() => expect(document.querySelectorAll('li[data-ok="true"]')).toHaveLength(4));
    expect(screen.queryByText(/Signed in as/)).toBeNull();
    expect(screen.queryByText("Action required")).toBeNull();
  });

  it("shows Signed in as for a known user", async () => {
    serve({ environment: [NO_GH, { ...NO_GH, gh: true, gh_authed: true, gh_user: "octo", errors: [] }] });
    await start("/env-check");
    await screen.findByText("Signed in as octo");
  });

  it("a failing check after its retry shows the failure text", async () => {
    serve({ environment: [NO_GH, new Error("background task queue closed: x")] });
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await start("/env-check");
    await screen.findByText("Could not run the environment check. See logs for details.");
    await waitFor(() =>
      expect(vi.mocked(invoke).mock.calls).toContainEqual([
        "log_event",
        { level: "error", message: "env_check.failed", fields: { message: "Unexpected error: background task queue closed: x" } },
      ]),
    );
    quiet.mockRestore();
  });

  it.each<[string, string]>([
    ["at start", "/"],
    ["on the way to /repos", "/repos"],
  ])("a check that fails %s shows the failure with Recheck, which moves on once it answers", async (_label, path) => {
    // Every check fails, the guards' and the screen's own (each with its retry), until the bridge recovers.
    const backend: Backend = { environment: [new Error("background task queue closed: x")], root: { schemaVersion: 3, managedClones: [] } };
    serve(backend);
    const quiet = [vi.spyOn(console, "error").mockImplementation(() => {}), vi.spyOn(console, "warn").mockImplementation(() => {})];
    const { router } = await start(path);
    await at(router, "/env-check");
    await screen.findByText("Could not run the environment check. See logs for details.");
    expect(document.querySelector("header")?.textContent).toBe("tolvane");
    const recheck = await screen.findByRole("button", { name: "Recheck" });
    await waitFor(() => expect(recheck).toHaveProperty("disabled", false));

    backend.environment = [READY];
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recheck" })));
    await at(router, "/repos");
    await screen.findByText("Add a repository");
    quiet.forEach((q) => q.mockRestore());
  });

  // A long branch list is read while the configuration and the screen's code load, not after.
  it.each([
    ["the overview", (repoId: string) => `/repo/${repoId}`, true],
    ["the configuration screen", (repoId: string) => `/repo/${repoId}/config`, false],
  ])("%s: branches asked for while the configuration is still being read", async (_name, path, asks) => {
    serve({ environment: [READY], configs: { [folder("app")]: WEB_CONFIG } });
    const answer = vi.mocked(invoke).getMockImplementation()!;
    vi.mocked(invoke).mockImplementation((cmd, args) => {
      if (cmd === "read_local_translations_config") return new Promise(() => {});
      if (cmd === "list_branches") return Promise.resolve([]);
      return answer(cmd, args);
    });
    const commands = () => vi.mocked(invoke).mock.calls.map(([cmd]) => cmd);
    await start(path(encodeRepoId(folder("app"))));
    await waitFor(() => expect(commands()).toContain("read_local_translations_config"));
    if (asks) await waitFor(() => expect(commands()).toContain("list_branches"));
    else expect(commands()).not.toContain("list_branches");
  });

  it("an overview landing works for a clone found through its folder", async () => {
    serve({
      environment: [READY],
      root: { schemaVersion: 3, managedClones: [clone("App", { owner: "Acme", lastProject: "web" })] },
      branches: { [folder("app")]: "" },
    });
    const { router } = await start("/");
    await at(router, `/repo/${encodeRepoId(folder("app"))}`);
  });
});
