import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { invoke } from "@/shell/ipc";
import { cloneRecord } from "@/test-support/cloneRecord";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const PATH = `${DATA}/repos/acme/app`;
const REPO = `/repo/${encodeRepoId(PATH)}`;
const BRANCH = `${REPO}/branch/${encodeURIComponent("feature/login")}`;
const CONFIG = JSON.stringify({
  projects: [
    { name: "web", localesDir: "locales", sourceLanguage: "en" },
    { name: "docs", localesDir: "docs/locales", sourceLanguage: "en" },
  ],
});
const SWITCHED = { branch: "feature/login", action: "switched", fromBranch: "main", headSha: "a".repeat(40) };

const clone = (owner: string, name: string, lastProject?: string) => cloneRecord(owner, name, lastProject ? { lastProject } : {});

function serveBranch(extra: Record<string, Handler>, clones: unknown[] = [], stored: { editorDrafts?: unknown; editorDeletions?: unknown } = {}) {
  return serve(
    {
      read_local_translations_config: () => CONFIG,
      read_formatter_configs: () => [],
      checkout_branch: () => SWITCHED,
      // The editor's own reads stay unanswered: these tests stop at its address.
      list_locale_files: () => new Promise(() => {}),
      read_locale_files: () => new Promise(() => {}),
      ...extra,
    },
    { schemaVersion: 3, managedClones: clones, editorDrafts: {}, ...stored },
  );
}

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("the branch screen", () => {
  it("checks out on arrival, says so, then opens the remembered project in place of its own entry", async () => {
    const checkout = deferred<unknown>();
    const { calls } = serveBranch({ checkout_branch: () => checkout.promise }, [clone("other", "repo", "web"), clone("acme", "app", "docs")]);
    const { router, history } = await startApp(BRANCH);
    expect((await screen.findByRole("status")).textContent).toBe("Switching to feature/login…");
    expect(screen.getByRole("link", { name: "Back to repo overview" }).getAttribute("href")).toBe(REPO);
    const entries = history.length;
    await act(async () => checkout.resolve(SWITCHED));
    await at(router, `${BRANCH}/project/docs`);
    expect(history.length).toBe(entries);
    expect(calls.filter(([cmd]) => cmd === "checkout_branch")).toStrictEqual([["checkout_branch", { repoPath: PATH, branch: "feature/login" }]]);
  });

  it.each<[string, unknown[]]>([
    ["a remembered project the configuration no longer declares", [clone("acme", "app", "gone")]],
    ["no remembered project", [clone("acme", "app")]],
    ["no clone record for the folder", [clone("other", "repo", "docs")]],
  ])("%s: the first declared project", async (_label, clones) => {
    serveBranch({}, clones);
    const { router } = await startApp(BRANCH);
    await at(router, `${BRANCH}/project/web`);
  });

  it.each<[string, Handler, string]>([
    ["git's reason", () => Promise.reject({ kind: "git_fetch", stderr: "fatal: couldn't find remote ref feature/login" }), "Could not fetch from origin: fatal: couldn't find remote ref feature/login"],
    ["the command layer's wording of an unknown rejection", () => Promise.reject({ reason: "?" }), "Unexpected error: The command failed with an error of no recognised kind."],
  ])("a failing checkout shows %s and stays", async (_label, checkout, text) => {
    serveBranch({ checkout_branch: checkout });
    const { router } = await startApp(BRANCH);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.getByRole("link", { name: "Back to repo overview" })).toBeTruthy();
    expect(screen.queryByText("Reading project list…")).toBeNull();
    expect(router.state.location.pathname).toBe(BRANCH);
  });

  describe("a branch with stored changes that is neither in the clone nor on origin", () => {
    const nowhere = () => Promise.reject({ kind: "git_fetch", stderr: "fatal: couldn't find remote ref refs/heads/feature/login" });
    const scope = `${PATH}::feature/login::web`;

    it.each<{ name: string; defaultBranch: Handler; base: string | null; label: string }>([
      { name: "made again from origin's default branch", defaultBranch: () => "main", base: "origin/main", label: "Create feature/login from main" },
      { name: "from the current commit while the default is unknown", defaultBranch: () => "", base: null, label: "Create feature/login from the current commit" },
    ])("$name, then the editor opens", async ({ defaultBranch, base, label }) => {
      const { calls } = serveBranch(
        { checkout_branch: nowhere, git_default_branch: defaultBranch, git_create_branch: () => ({ branch: "feature/login", suffixed: false }) },
        [],
        { editorDrafts: { [scope]: { "de::common:a": "A" } }, editorDeletions: { [`${PATH}::feature/login::docs`]: ["x:y"] } },
      );
      const { router } = await startApp(BRANCH);
      await screen.findByRole("alert");
      await screen.findByText(/Stored for feature\/login: 1 draft · 1 deletion\./);
      fireEvent.click(await screen.findByRole("button", { name: label }));
      await at(router, `${BRANCH}/project/web`);
      expect(calls.filter(([cmd]) => cmd === "git_create_branch")).toStrictEqual([["git_create_branch", { repoPath: PATH, branch: "feature/login", base }]]);
    });

    it.each<{ name: string; checkout: Handler; stored: { editorDrafts?: unknown; editorDeletions?: unknown } }>([
      { name: "nothing stored for it", checkout: nowhere, stored: { editorDrafts: { [`${PATH}::main::web`]: { "de::common:a": "A" } } } },
      { name: "origin unreachable", checkout: () => Promise.reject({ kind: "git_fetch", stderr: "fatal: unable to access" }), stored: { editorDrafts: { [scope]: { "de::common:a": "A" } } } },
    ])("no offer with $name", async ({ checkout, stored }) => {
      serveBranch({ checkout_branch: checkout, git_default_branch: () => "main" }, [], stored);
      await startApp(BRANCH);
      await screen.findByRole("alert");
      expect(screen.queryByRole("button", { name: /^Create / })).toBeNull();
    });

    it("a failed make says why and may be tried again", async () => {
      let attempts = 0;
      serveBranch(
        {
          checkout_branch: nowhere,
          git_default_branch: () => "main",
          git_create_branch: () => (++attempts === 1 ? Promise.reject({ kind: "process", command: "git checkout -b", exit_code: 1, stderr_summary: "error: local changes\nwould be overwritten" }) : { branch: "feature/login", suffixed: false }),
        },
        [],
        { editorDrafts: { [scope]: { "de::common:a": "A" } } },
      );
      const { router } = await startApp(BRANCH);
      fireEvent.click(await screen.findByRole("button", { name: "Create feature/login from main" }));
      await screen.findByText(/would be overwritten/);
      fireEvent.click(screen.getByRole("button", { name: "Create feature/login from main" }));
      await at(router, `${BRANCH}/project/web`);
    });
  });

  it("a configuration that became invalid sends the user back to the overview's fix screen", async () => {
    serveBranch({ read_local_translations_config: () => JSON.stringify({ projects: [{ name: "web" }] }) });
    const { router } = await startApp(BRANCH);
    await at(router, REPO);
    await screen.findByText("Fix saved configuration to continue");
  });

  it("any other configuration failure stays with its line", async () => {
    serveBranch({
      read_local_translations_config: () => {
        throw { kind: "io", path: "/x", message: "denied" };
      },
    });
    const { router } = await startApp(BRANCH);
    await screen.findByText("Switched to feature/login.");
    await screen.findByText("Could not load the project config for this repo.");
    expect(router.state.location.pathname).toBe(BRANCH);
  });

  it("a damaged repository link", async () => {
    const { calls } = serve({});
    await startApp("/repo/%25%25/branch/main");
    await screen.findByText("Invalid repository link");
    expect(screen.getByRole("link", { name: "Back to repositories" }).getAttribute("href")).toBe("/repos");
    expect(calls).toStrictEqual([]);
  });
});
