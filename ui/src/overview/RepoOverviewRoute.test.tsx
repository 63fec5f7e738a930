import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { invoke } from "@/shell/ipc";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
// The wizard has its own tests; here it only shows what it was given and can report a save.
vi.mock("@/config/wizard/ConfigWizardScreen", () => ({
  ConfigWizardScreen: (props: Record<string, unknown>) => {
    const shown = Object.fromEntries(Object.entries(props).filter(([, v]) => typeof v !== "function"));
    return (
      <div data-testid="wizard" data-props={JSON.stringify(shown)} data-callbacks={Object.keys(props).filter((k) => typeof props[k] === "function").join(",")}>
        <button onClick={() => (props.onSuccess as () => void)()}>wizard saved</button>
      </div>
    );
  },
}));

const PATH = `${DATA}/repos/acme/app`;
const REPO = `/repo/${encodeRepoId(PATH)}`;
const VALID = JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] });
const INVALID = JSON.stringify({ projects: [{ name: "web", localesDir: "locales" }] });

const missing: Handler = (args) => {
  throw { kind: "local_config_missing", repo_path: args.repoPath };
};
const stored = (text: string): Handler => () => text;
// No formatter files: the line width stays unset.
const noFormatter: Handler = () => [];

const clone = {
  owner: "acme",
  name: "app",
  displayName: "acme/app",
  sourceUrl: "https://github.com/acme/app",
  addedAt: "2024-01-01T10:00:00Z",
  lastOpenedAt: "2024-01-01T10:00:00Z",
};

const wizardProps = () => JSON.parse(screen.getByTestId("wizard").getAttribute("data-props")!);
const wizardCallbacks = () => screen.getByTestId("wizard").getAttribute("data-callbacks");

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("RepoOverviewRoute states", () => {
  it.each<[string, Handler, () => Promise<void>]>([
    [
      "no saved configuration: the wizard for the path, create mode with a scan",
      missing,
      async () => {
        await screen.findByTestId("wizard");
        expect(wizardProps()).toStrictEqual({ repoPath: PATH });
        expect(wizardCallbacks()).toBe("onSuccess");
      },
    ],
    [
      "an invalid configuration: its issues",
      stored(INVALID),
      async () => {
        await screen.findByText("Fix saved configuration to continue");
        expect(screen.getByText("projects[0].sourceLanguage")).toBeTruthy();
        expect(screen.getByRole("button", { name: "Reset to wizard" })).toBeTruthy();
      },
    ],
    [
      "any other failure: the error line",
      () => {
        throw { kind: "io", path: "/data/settings.json", message: "denied" };
      },
      async () => {
        await screen.findByText(`Could not load ${PATH}`);
        expect(screen.getByRole("alert").textContent).toBe("File error at /data/settings.json: denied");
        expect(screen.getByRole("link", { name: "Back to repositories" }).getAttribute("href")).toBe("/repos");
      },
    ],
    [
      "a thrown text: Unexpected error with its text",
      () => {
        throw "Command read_local_translations_config not found";
      },
      async () => {
        await screen.findByText(`Could not load ${PATH}`);
        expect(screen.getByRole("alert").textContent).toBe("Unexpected error: Command read_local_translations_config not found");
      },
    ],
    [
      "a valid configuration: the overview",
      stored(VALID),
      async () => {
        await screen.findByRole("heading", { name: "Branches" });
        expect(screen.queryByTestId("wizard")).toBeNull();
      },
    ],
  ])("%s", async (_label, read, check) => {
    serve({ read_local_translations_config: read, read_formatter_configs: noFormatter });
    await startApp(REPO);
    await check();
  });

  it("shows Reading {path}… while the configuration loads", async () => {
    const pending = deferred<string>();
    serve({ read_local_translations_config: () => pending.promise, read_formatter_configs: noFormatter });
    await startApp(REPO);
    await screen.findByText(`Reading ${PATH}…`);
    await act(async () => pending.resolve(VALID));
    await screen.findByRole("heading", { name: "Branches" });
  });

  it.each([["a.b"], ["Zh"], [encodeRepoId("/r") + "="]])("repoId %s is an invalid link", async (repoId) => {
    const { calls } = serve({});
    await startApp(`/repo/${repoId}`);
    await screen.findByText("Invalid repository link");
    expect(screen.getByRole("link", { name: "Back to repositories" }).getAttribute("href")).toBe("/repos");
    expect(calls).toEqual([]);
  });
});

describe("InvalidConfigScreen on the route", () => {
  it("Recheck reloads: Rechecking… while it runs, the overview once the store is fixed", async () => {
    let text = INVALID;
    const gate = deferred<void>();
    let hold = false;
    serve({
      read_local_translations_config: async () => {
        if (hold) await gate.promise;
        return text;
      },
      read_formatter_configs: noFormatter,
    });
    await startApp(REPO);
    await screen.findByText("Fix saved configuration to continue");

    hold = true;
    text = VALID;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recheck" })));
    expect(((await screen.findByRole("button", { name: "Rechecking…" })) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Reset to wizard" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => gate.resolve());
    await screen.findByRole("heading", { name: "Branches" });
  });

  it("Recheck of a still-invalid store shows the new issues", async () => {
    let text = INVALID;
    serve({ read_local_translations_config: () => text, read_formatter_configs: noFormatter });
    await startApp(REPO);
    await screen.findByText("projects[0].sourceLanguage");
    text = JSON.stringify({ projects: [] });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recheck" })));
    await screen.findByText("must declare at least one project");
    expect(screen.queryByText("projects[0].sourceLanguage")).toBeNull();
  });

  it("Reset deletes the local copy and the route shows the wizard", async () => {
    let text: string | null = INVALID;
    const { calls } = serve({
      read_local_translations_config: (args) => (text === null ? missing(args) : text),
      delete_local_translations_config: () => {
        text = null;
        return null;
      },
      read_formatter_configs: noFormatter,
    });
    await startApp(REPO);
    await screen.findByText("Fix saved configuration to continue");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reset to wizard" })));
    await screen.findByTestId("wizard");
    // The route's loader reads the branch list beside the configuration.
    expect(calls.map(([cmd]) => cmd).filter((cmd) => cmd !== "list_branches")).toEqual([
      "read_local_translations_config",
      "delete_local_translations_config",
      "read_local_translations_config",
    ]);
    expect(calls.find(([cmd]) => cmd === "delete_local_translations_config")?.[1]).toStrictEqual({ repoPath: PATH });
  });
});

describe("after the wizard's first Save", () => {
  function saveThenServe(extra: Record<string, Handler>, root?: unknown) {
    let text: string | null = null;
    const served = serve(
      {
        read_local_translations_config: (args) => (text === null ? missing(args) : text),
        read_formatter_configs: noFormatter,
        ...extra,
      },
      root,
    );
    return { ...served, save: () => (text = VALID) };
  }

  it("a managed clone on a branch opens the editor of the first project, replacing the entry", async () => {
    const { save, calls } = saveThenServe(
      { git_status: () => ({ currentBranch: "main", isDirty: false, untrackedCount: 0, modifiedCount: 0, stagedCount: 0, conflictedCount: 0 }) },
      { schemaVersion: 3, managedClones: [clone] },
    );
    const { router, history } = await startApp(REPO);
    await screen.findByTestId("wizard");
    const entries = history.length;
    save();
    await act(async () => fireEvent.click(screen.getByText("wizard saved")));
    await at(router, `${REPO}/branch/main/project/web`);
    expect(history.length).toBe(entries);
    expect(calls.filter(([cmd]) => cmd === "git_status")).toEqual([["git_status", { repoPath: PATH }]]);
  });

  it.each<[string, Record<string, Handler>, unknown]>([
    ["no managed clone at the path", {}, { schemaVersion: 3, managedClones: [] }],
    [
      "a detached HEAD",
      { git_status: () => ({ currentBranch: null, isDirty: false, untrackedCount: 0, modifiedCount: 0, stagedCount: 0, conflictedCount: 0 }) },
      { schemaVersion: 3, managedClones: [clone] },
    ],
    [
      "git status failing",
      {
        git_status: () => {
          throw { kind: "not_a_git_repo", path: PATH };
        },
      },
      { schemaVersion: 3, managedClones: [clone] },
    ],
  ])("%s: the configuration reloads and the overview shows", async (_label, extra, root) => {
    const { save } = saveThenServe(extra, root);
    const { router } = await startApp(REPO);
    await screen.findByTestId("wizard");
    save();
    await act(async () => fireEvent.click(screen.getByText("wizard saved")));
    await screen.findByRole("heading", { name: "Branches" });
    await waitFor(() => expect(router.state.location.pathname).toBe(REPO));
  });
});
