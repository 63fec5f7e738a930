import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { freshDefaultSettings, type ManagedCloneRecord } from "@/settings/schema";
import { invoke } from "@/shell/ipc";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";
import { cloneRecord } from "@/test-support/cloneRecord";
import type { Channel } from "@/shell/channel";
import type { CloneProgress } from "./cloneTypes";
import { nodeText } from "@/test-support/nodeText";

// Channels register with the transport; a handler reaches a call's channel through its arguments.
vi.mock("@/shell/ipc", () => ({ invoke: vi.fn(), transport: () => ({ registerChannel: () => 1, unregisterChannel: () => {} }) }));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts, Toaster: () => null }));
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
  toasts.success.mockReset();
  toasts.error.mockReset();
});

/** Sends git's progress line `text` into the channel of an add_clone call's arguments. */
const progress = (args: Record<string, unknown>, text: string) => (args.onProgress as Channel<CloneProgress>).onmessage({ text });

describe("ReposScreen adding", () => {
  it("clones a new repository: listed with git's progress while it runs, then its wizard, heading the list", async () => {
    const added = deferred<ManagedCloneRecord>();
    let addArgs: Record<string, unknown> = {};
    const { calls } = serve(
      {
        check_environment: () => READY,
        add_clone: (args) => {
          addArgs = args;
          return added.promise;
        },
        read_local_translations_config: noConfig,
      },
      rootWith([clone("beta", "older")]),
    );
    const { router } = await startApp("/repos");
    await screen.findByText("beta/older");
    submit(" https://github.com/Acme/Widgets.git ");
    await screen.findByText("Acme/Widgets");
    expect(screen.getByText("Cloning…")).toBeTruthy();
    expect(field().value).toBe("");
    expect(calls.filter(([c]) => c === "add_clone").map(([, args]) => ({ ...args, onProgress: undefined }))).toEqual([
      { owner: "Acme", name: "Widgets", sourceUrl: "https://github.com/Acme/Widgets", onProgress: undefined },
    ]);
    act(() => progress(addArgs, "Receiving objects: 45% (45/100)"));
    await screen.findByText("Receiving objects: 45% (45/100)");
    await act(async () => added.resolve(clone("Acme", "Widgets", { addedAt: "2024-06-01T00:00:00Z", lastOpenedAt: "2024-06-01T00:00:00Z" })));
    await at(router, overview("Acme", "Widgets"));
    expect((await screen.findByTestId("wizard")).textContent).toBe(folder("Acme", "Widgets"));
    const stored = await storedRoot();
    expect(stored.managedClones.map((r) => r.displayName)).toEqual(["Acme/Widgets", "beta/older"]);
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it("Cancel stops the clone: its row goes without an error, and adding it again clones", async () => {
    const attempts: Array<ReturnType<typeof deferred<ManagedCloneRecord>>> = [];
    const { calls } = serve(
      {
        check_environment: () => READY,
        add_clone: () => {
          attempts.push(deferred<ManagedCloneRecord>());
          return attempts[attempts.length - 1].promise;
        },
        cancel_clone: () => null,
      },
      rootWith([]),
    );
    await startApp("/repos");
    submit("acme/widgets");
    fireEvent.click(await screen.findByRole("button", { name: "Cancel cloning acme/widgets" }));
    await screen.findByText("Cancelling…");
    expect(calls).toContainEqual(["cancel_clone", { owner: "acme", name: "widgets" }]);
    await act(async () => attempts[0].reject({ kind: "unexpected", message: "Clone cancelled: acme/widgets" }));
    await screen.findByText("No managed clones yet. Add one above to get started.");
    expect(screen.queryByRole("alert")).toBeNull();
    submit("acme/widgets");
    await screen.findByRole("button", { name: "Cancel cloning acme/widgets" });
    expect(calls.filter(([c]) => c === "add_clone")).toHaveLength(2);
  });

  it("adding a repository that is being cloned says so without a second clone", async () => {
    const { calls } = serve({ check_environment: () => READY, add_clone: () => deferred<ManagedCloneRecord>().promise }, rootWith([]));
    await startApp("/repos");
    submit("acme/widgets");
    await screen.findByRole("button", { name: "Cancel cloning acme/widgets" });
    submit("ACME/widgets");
    expect((await screen.findByRole("alert")).textContent).toBe("Already cloning: acme/widgets.");
    expect(calls.filter(([c]) => c === "add_clone")).toHaveLength(1);
  });

  it.each<[string, "resolve" | "reject"]>([
    ["success", "resolve"],
    ["failure", "reject"],
  ])("a clone that ends after the user left the screen is a notice, not a navigation (%s)", async (_label, end) => {
    const added = deferred<ManagedCloneRecord>();
    serve({ check_environment: () => READY, add_clone: () => added.promise, has_ai_key: () => false }, rootWith([]));
    const { router } = await startApp("/repos");
    submit("acme/widgets");
    await screen.findByRole("button", { name: "Cancel cloning acme/widgets" });
    await act(async () => router.navigate({ to: "/settings" }));
    await at(router, "/settings");
    await act(async () => {
      if (end === "resolve") added.resolve(clone("acme", "widgets"));
      else added.reject({ kind: "gh_cli", stderr: "repository not found" });
    });
    if (end === "resolve") {
      await waitFor(() => expect(toasts.success.mock.calls.map(([title]) => nodeText(title))).toStrictEqual(["Cloned acme/widgets."]));
      // Stored, so the list shows it when the user comes back.
      await waitFor(async () => expect((await storedRoot()).managedClones.map((r) => r.displayName)).toEqual(["acme/widgets"]));
    } else {
      await waitFor(() =>
        expect(toasts.error.mock.calls.map(([title]) => nodeText(title))).toStrictEqual(["Couldn't clone acme/widgets: gh CLI failed: repository not found"]),
      );
    }
    expect(router.state.location.pathname).toBe("/settings");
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
  ])("%s: the add fails and says why", async (_label, error, message) => {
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
    expect(screen.queryByRole("button", { name: "Cancel cloning acme/widgets" })).toBeNull();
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

const NOTHING = { commits: [], commitCount: 0, stashes: [], stashCount: 0, changedPaths: [], changedCount: 0, originNote: null };

describe("ReposScreen removing", () => {
  const widgets = clone("acme", "widgets");
  const prefix = `${folder("acme", "widgets")}::`;
  const marks = {
    editorDrafts: { [`${prefix}main::web`]: { "de::common:hello": "Hallo" }, [`${DATA}/repos/acme/widgets2::main::web`]: { a: "b" } },
    editorViewState: { [`${prefix}web`]: { targetLanguage: "de" } },
    editorDeletions: { [`${prefix}main::web`]: ["de::common:bye", "en::common:bye"], [`${DATA}/repos/acme/widgets2::main::web`]: ["x"] },
    prViewedStore: { version: 1, scopes: { [`${prefix}web::main::abc`]: { "common:a": "f1", "common:b": "f2" } } },
  };

  it("shows the marks at once and the size when summed, Remove only then; removes the clone and its entries", async () => {
    const size = deferred<number>();
    const { calls } = serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => size.promise,
        clone_unsaved_work: () => NOTHING,
        remove_managed_clone: () => null,
      },
      rootWith([widgets, clone("acme", "widgets2")], marks),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Remove acme/widgets?");
    expect(dialog.textContent).toContain("This will delete the local clone (…)");
    // The counts don't wait for the size; Remove waits for both.
    await waitFor(() => expect(dialog.textContent).toContain("1 draft, 2 pending deletions, 2 viewed marks"));
    const remove = within(dialog).getByRole("button", { name: "Remove" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    await act(async () => size.resolve(1536));
    await waitFor(() => expect(dialog.textContent).toContain("This will delete the local clone (1.5 KB)"));
    expect(remove.disabled).toBe(false);
    expect(dialog.textContent).not.toContain("will be lost");
    expect(calls).toContainEqual(["clone_size_bytes", { owner: "acme", name: "widgets" }]);

    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls).toContainEqual(["remove_managed_clone", { owner: "acme", name: "widgets" }]);
    await waitFor(() => expect(screen.queryByText("acme/widgets")).toBeNull());
    expect(screen.getByText("acme/widgets2")).toBeTruthy();
    const stored = await storedRoot();
    expect(Object.keys(stored.editorDrafts)).toEqual([`${DATA}/repos/acme/widgets2::main::web`]);
    expect(Object.keys(stored.editorDeletions)).toEqual([`${DATA}/repos/acme/widgets2::main::web`]);
    expect(stored.editorViewState).toEqual({});
    expect(stored.prViewedStore.scopes).toEqual({});
  });

  it("Remove waits for the listing, which names commits, stashes, changes and why origin wasn't asked", async () => {
    const listing = deferred<unknown>();
    const { calls } = serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => 10,
        clone_unsaved_work: () => listing.promise,
        remove_managed_clone: () => null,
      },
      rootWith([widgets]),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    // The size is in; the listing is not: nothing can be removed yet.
    await waitFor(() => expect(dialog.textContent).toContain("(10 B)"));
    expect(within(dialog).getByRole("status").textContent).toBe("Checking for commits and changes that exist only in this clone…");
    const remove = within(dialog).getByRole("button", { name: "Remove" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fireEvent.click(remove);
    expect(calls.some(([c]) => c === "remove_managed_clone")).toBe(false);

    await act(async () =>
      listing.resolve({
        commits: [
          { sha: "abc1234", branch: "main", subject: "Update German" },
          { sha: "def5678", branch: "tag v1", subject: "Release" },
        ],
        commitCount: 3,
        stashes: [{ name: "stash@{0}", subject: "On main: half-done glossary" }],
        stashCount: 1,
        changedPaths: ["locales/de/common.json"],
        changedCount: 1,
        originNote: "fatal: Could not read from remote repository.",
      }),
    );
    await waitFor(() => expect(dialog.textContent).toContain("3 commits that origin doesn't have will be lost:"));
    const items = within(dialog)
      .getAllByRole("listitem")
      .map((item) => item.textContent);
    expect(items).toEqual([
      "abc1234 Update German (on main)",
      "def5678 Release (on tag v1)",
      "and 1 more",
      "stash@{0} On main: half-done glossary",
      "locales/de/common.json",
    ]);
    expect(dialog.textContent).toContain("1 stash will be lost:");
    expect(dialog.textContent).toContain("1 uncommitted change will be lost:");
    expect(dialog.textContent).toContain(
      "Couldn't ask origin what it has now, so commits are compared with what was last fetched from it.fatal: Could not read from remote repository.",
    );
    expect(remove.disabled).toBe(false);
    fireEvent.click(remove);
    await waitFor(() => expect(calls).toContainEqual(["remove_managed_clone", { owner: "acme", name: "widgets" }]));
  });

  it("a listing that fails says so and why; Remove then asks once more before it removes", async () => {
    const { calls } = serve(
      {
        check_environment: () => READY,
        clone_size_bytes: () => 10,
        clone_unsaved_work: () => {
          throw { kind: "process", command: "git status", exit_code: 128, stderr_summary: "fatal: index file corrupt" };
        },
        remove_managed_clone: () => null,
      },
      rootWith([widgets]),
    );
    await startApp("/repos");
    fireEvent.click(await screen.findByRole("button", { name: "Remove acme/widgets from list" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.textContent).toContain("Couldn't check this clone for commits and changes that exist only here."));
    expect(dialog.textContent).toContain("fatal: index file corrupt");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(dialog.textContent).toContain("Anything that exists only in this clone will be lost. Remove it anyway?"));
    expect(calls.some(([c]) => c === "remove_managed_clone")).toBe(false);
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove anyway" }));
    await waitFor(() => expect(calls).toContainEqual(["remove_managed_clone", { owner: "acme", name: "widgets" }]));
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
    expect(dialog.textContent).toContain("0 drafts, 0 pending deletions, 0 viewed marks");
    // Without an answer about unsaved work, the dialog doesn't pretend there is none.
    expect(dialog.textContent).toContain("Couldn't check this clone for commits and changes that exist only here.");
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
        clone_unsaved_work: () => NOTHING,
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
