import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { freshDefaultSettings, type ManagedCloneRecord } from "@/settings/schema";
import { invoke } from "@/shell/ipc";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";
import { cloneRecord } from "@/test-support/cloneRecord";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
vi.mock("@/config/wizard/ConfigWizardScreen", () => ({
  ConfigWizardScreen: (props: { repoPath: string }) => <div data-testid="wizard">{props.repoPath}</div>,
}));

const READY = { git: true, git_identity: true, gh: true, gh_authed: true, gh_user: "octo", errors: [] };
const folder = (owner: string, name: string) => `${DATA}/repos/${owner.toLowerCase()}/${name.toLowerCase()}`;
const overview = (owner: string, name: string) => `/repo/${encodeRepoId(folder(owner, name))}`;

const clone = cloneRecord;

const noConfig: Handler = (args) => {
  throw { kind: "local_config_missing", repo_path: args.repoPath };
};

function rootWith(managedClones: ManagedCloneRecord[], extra: Record<string, unknown> = {}) {
  return { ...freshDefaultSettings(), managedClones, ...extra };
}

async function storedRoot() {
  const { getSettings } = await import("@/settings/settingsStore");
  return getSettings();
}

const field = () => screen.getByLabelText("Repository URL or owner/name") as HTMLInputElement;
const addButton = () => screen.getByRole("button", { name: /Add|Cloning…/ }) as HTMLButtonElement;

function type(text: string) {
  fireEvent.change(field(), { target: { value: text } });
}

function submit(text: string) {
  type(text);
  fireEvent.click(addButton());
}

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("ReposScreen adding", () => {
  it("clones a new repository, lands on its wizard and heads the list", async () => {
    const added = deferred<ManagedCloneRecord>();
    const { calls } = serve(
      {
        check_environment: () => READY,
        add_clone: () => added.promise,
        read_local_translations_config: noConfig,
      },
      rootWith([clone("beta", "older")]),
    );
    const { router } = await startApp("/repos");
    await screen.findByText("beta/older");
    submit(" https://github.com/Acme/Widgets.git ");
    await screen.findByText("Cloning…");
    expect(field().disabled).toBe(true);
    expect(addButton().disabled).toBe(true);
    expect(calls.filter(([c]) => c === "add_clone")).toEqual([
      ["add_clone", { owner: "Acme", name: "Widgets", sourceUrl: "https://github.com/Acme/Widgets" }],
    ]);
    await act(async () => added.resolve(clone("Acme", "Widgets", { addedAt: "2024-06-01T00:00:00Z", lastOpenedAt: "2024-06-01T00:00:00Z" })));
    await at(router, overview("Acme", "Widgets"));
    expect((await screen.findByTestId("wizard")).textContent).toBe(folder("Acme", "Widgets"));
    const stored = await storedRoot();
    expect(stored.managedClones.map((r) => r.displayName)).toEqual(["Acme/Widgets", "beta/older"]);
  });

  it("opens a listed clone typed in another case without cloning", async () => {
    const { calls } = serve(
      { check_environment: () => READY, read_local_translations_config: noConfig },
      rootWith([clone("acme", "widgets")]),
    );
    const { router } = await startApp("/repos");
    await screen.findByText("acme/widgets");
    submit("ACME/WIDGETS");
    await at(router, overview("acme", "widgets"));
    expect(calls.some(([c]) => c === "add_clone")).toBe(false);
  });

  it("opens a clone with a last project on its editor", async () => {
    serve(
      {
        check_environment: () => READY,
        git_status: () => ({ currentBranch: "main" }),
      },
      rootWith([clone("acme", "widgets", { lastProject: "web", lastPr: { number: 4, headRefName: "main" } })]),
    );
    const { router } = await startApp("/repos");
    fireEvent.click(await screen.findByText("acme/widgets"));
    await at(router, `${overview("acme", "widgets")}/branch/main/project/web`);
    expect(router.state.location.search).toEqual({});
  });

  it.each<[string, string]>([
    ["https://gitlab.com/acme/widgets", "GitHub repositories only — paste a github.com URL or `owner/name`."],
    ["widgets", "Couldn't parse that as a GitHub repo. Try `owner/name` or a github.com URL."],
  ])("%s: the reference error, cleared by typing", async (text, message) => {
    const { calls } = serve({ check_environment: () => READY }, rootWith([]));
    await startApp("/repos");
    await screen.findByText("No managed clones yet. Add one above to get started.");
    submit(text);
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    type(`${text}x`);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(calls.some(([c]) => c === "add_clone")).toBe(false);
  });

  it.each<[string, unknown, string]>([
    ["already added", { kind: "clone_already_exists", owner: "Acme", name: "Widgets" }, "Already added: Acme/Widgets."],
    ["gh refused", { kind: "gh_cli", stderr: "repository not found" }, "gh CLI failed: repository not found"],
    ["no such command", "Command add_clone not found", "Unexpected error: Command add_clone not found"],
  ])("%s: the add fails and the field keeps its text", async (_label, error, message) => {
    serve(
      {
        check_environment: () => READY,
        add_clone: () => {
          throw error;
        },
      },
      rootWith([]),
    );
    const { router } = await startApp("/repos");
    await screen.findByText("No managed clones yet. Add one above to get started.");
    submit("acme/widgets");
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(field().value).toBe("acme/widgets");
    expect(field().disabled).toBe(false);
    expect(router.state.location.pathname).toBe("/repos");
  });

  it("a blank field keeps the button disabled", async () => {
    serve({ check_environment: () => READY }, rootWith([]));
    await startApp("/repos");
    await screen.findByText("No managed clones yet. Add one above to get started.");
    type("   ");
    expect(addButton().disabled).toBe(true);
  });
});

describe("ReposScreen removing", () => {
  const widgets = clone("acme", "widgets");
  const prefix = `${folder("acme", "widgets")}::`;
  const marks = {
    editorDrafts: { [`${prefix}main::web`]: { "de::common:hello": "Hallo" }, [`${DATA}/repos/acme/widgets2::main::web`]: { a: "b" } },
    editorViewState: { [`${prefix}web`]: { targetLanguage: "de" } },
    prViewedStore: { version: 1, scopes: { [`${prefix}web::main::abc`]: { "common:a": "f1", "common:b": "f2" } } },
  };

  it("shows the size and marks, then removes the clone and its entries", async () => {
    const size = deferred<number>();
    const { calls } = serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => size.promise,
        remove_managed_clone: () => null,
      },
      rootWith([widgets, clone("acme", "widgets2")], marks),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Remove acme/widgets?")).toBeTruthy();
    expect(dialog.textContent).toContain("This will delete the local clone (…)");
    await act(async () => size.resolve(1536));
    await waitFor(() => expect(dialog.textContent).toContain("This will delete the local clone (1.5 KB)"));
    expect(dialog.textContent).toContain("1 draft, 2 viewed marks");
    expect(calls).toContainEqual(["clone_size_bytes", { owner: "acme", name: "widgets" }]);

    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls).toContainEqual(["remove_managed_clone", { owner: "acme", name: "widgets" }]);
    await waitFor(() => expect(screen.queryByText("acme/widgets")).toBeNull());
    expect(screen.getByText("acme/widgets2")).toBeTruthy();
    const stored = await storedRoot();
    expect(Object.keys(stored.editorDrafts)).toEqual([`${DATA}/repos/acme/widgets2::main::web`]);
    expect(stored.editorViewState).toEqual({});
    expect(stored.prViewedStore.scopes).toEqual({});
  });

  it("a size that cannot be measured reads 'size unknown'; Cancel closes without removing", async () => {
    const { calls } = serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => {
          throw { kind: "io", path: "x", message: "gone" };
        },
      },
      rootWith([widgets]),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.textContent).toContain("(size unknown)"));
    expect(dialog.textContent).toContain("0 drafts, 0 viewed marks");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.some(([c]) => c === "remove_managed_clone")).toBe(false);
    expect(screen.getByText("acme/widgets")).toBeTruthy();
  });

  it("a failed removal closes the dialog, shows the error and keeps the settings", async () => {
    serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => 10,
        remove_managed_clone: () => {
          throw { kind: "io", path: "settings.json", message: "save settings store: disk full" };
        },
      },
      rootWith([widgets], marks),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.textContent).toContain("(10 B)"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByRole("alert").textContent).toBe("File error at settings.json: save settings store: disk full");
    expect(screen.getByText("acme/widgets")).toBeTruthy();
    expect(Object.keys((await storedRoot()).editorDrafts)).toHaveLength(2);
  });

  it("a late size for a clone no longer shown is dropped", async () => {
    const first = deferred<number>();
    serve(
      {
        check_environment: () => READY,
        clone_size_bytes: (args) => (args.name === "widgets" ? first.promise : 2 * 1024 ** 3),
      },
      rootWith([widgets, clone("acme", "gadgets")]),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove acme/gadgets from list" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.textContent).toContain("(2.00 GB)"));
    await act(async () => first.resolve(5));
    expect(dialog.textContent).toContain("Remove acme/gadgets?");
    expect(dialog.textContent).toContain("(2.00 GB)");
  });
});
