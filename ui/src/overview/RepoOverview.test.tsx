import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { invoke } from "@/shell/ipc";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";
import { projectsLine, repoFolderName } from "./RepoOverview";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

const PATH = `${DATA}/repos/acme/app`;
const REPO = `/repo/${encodeRepoId(PATH)}`;
const CONFIG = JSON.stringify({
  projects: [
    { name: "web", localesDir: "locales", sourceLanguage: "en" },
    { name: "docs", localesDir: "docs/locales", sourceLanguage: "en" },
  ],
});

const branch = (name: string, kind: "local" | "remote", isCurrent = false) => ({
  name,
  kind,
  isCurrent,
  lastCommitDate: "2024-01-01T10:00:00+00:00",
  upstream: null,
});
const BRANCHES = [
  branch("main", "local", true),
  branch("feature/login", "local"),
  branch("release", "local"),
  branch("origin/main", "remote"),
  branch("origin/feature/login", "remote"),
];

function root(editorDrafts: Record<string, Record<string, string>> = {}, editorDeletions: Record<string, string[]> = {}) {
  return { schemaVersion: 3, managedClones: [], editorDrafts, editorDeletions };
}

function serveOverview(
  extra: Record<string, Handler> = {},
  drafts: Record<string, Record<string, string>> = {},
  deletions: Record<string, string[]> = {},
) {
  return serve(
    {
      read_local_translations_config: () => CONFIG,
      read_formatter_configs: () => [],
      list_branches: () => BRANCHES,
      // The branch screen's checkout never answers here: these tests stop at its address.
      checkout_branch: () => new Promise(() => {}),
      ...extra,
    },
    root(drafts, deletions),
  );
}

const sectionNames = () =>
  Object.fromEntries(
    screen.queryAllByRole("region").map((section) => [
      section.getAttribute("aria-label"),
      [...section.querySelectorAll("[data-branch]")].map((a) => a.getAttribute("data-branch")),
    ]),
  );

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
  toast.success.mockReset();
  toast.error.mockReset();
});

describe("the overview's header", () => {
  it("names the folder, the path, the current branch and the projects", async () => {
    serveOverview();
    await startApp(REPO);
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("app");
    expect(screen.getByText(PATH)).toBeTruthy();
    expect((await screen.findByTestId("current-branch")).textContent).toBe("main");
    expect(screen.getByText("2 projects: web, docs")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Edit project config" }).getAttribute("href")).toBe(`${REPO}/config`);
  });

  it("a single project reads in the singular; no current branch shows no chip", async () => {
    serve(
      {
        read_local_translations_config: () => JSON.stringify({ projects: [{ name: "web", localesDir: "l", sourceLanguage: "en" }] }),
        read_formatter_configs: () => [],
        list_branches: () => [branch("origin/main", "remote")],
      },
      root(),
    );
    await startApp(REPO);
    await screen.findByText("1 project: web");
    await screen.findByText("1 branch");
    expect(screen.queryByTestId("current-branch")).toBeNull();
  });
});

describe("the branch list", () => {
  it("lists Current, Local and Remote in the listed order with the count", async () => {
    serveOverview();
    await startApp(REPO);
    await screen.findByText("5 branches");
    expect(sectionNames()).toStrictEqual({
      Current: ["main"],
      Local: ["feature/login", "release"],
      Remote: ["origin/main", "origin/feature/login"],
    });
    expect(within(screen.getByRole("region", { name: "Current" })).getByText("current")).toBeTruthy();
  });

  it.each<[string, string, Record<string, string[]>]>([
    ["FEAT matches in any case", "FEAT", { Local: ["feature/login"], Remote: ["origin/feature/login"] }],
    ["surrounding blanks are ignored", "  main ", { Current: ["main"], Local: [], Remote: ["origin/main"] }],
    ["nothing matching", "zzz", { Local: [], Remote: [] }],
  ])("filter: %s", async (_label, typed, expected) => {
    serveOverview();
    await startApp(REPO);
    const field = await screen.findByLabelText("Filter branches");
    fireEvent.change(field, { target: { value: typed } });
    const shown = Object.values(expected).reduce((n, names) => n + names.length, 0);
    await screen.findByText(`${shown} of 5 branches`);
    expect(sectionNames()).toStrictEqual(expected);
    const empty = Object.entries(expected).filter(([, names]) => names.length === 0);
    for (const [label] of empty) expect(within(screen.getByRole("region", { name: label })).getByText("No matches")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear filter" }));
    await screen.findByText("5 branches");
    expect(screen.queryByRole("button", { name: "Clear filter" })).toBeNull();
  });

  it("draws only the rows in view of 10,000 branches, follows the scroll, and finds a filtered one far down", async () => {
    const many = [branch("main", "local", true), ...Array.from({ length: 9999 }, (_, i) => branch(`origin/b${String(i).padStart(4, "0")}`, "remote"))];
    serveOverview({ list_branches: () => many });
    await startApp(REPO);
    await screen.findByText("10000 branches");
    const drawn = () => document.querySelectorAll("[data-branch]").length;
    expect(drawn()).toBeGreaterThan(5);
    expect(drawn()).toBeLessThan(60);
    // The Remote section keeps the height of all its rows, so the box scrolls over the whole list.
    expect((screen.getByRole("region", { name: "Remote" }).querySelector("ul") as HTMLElement).style.height).toBe(`${9999 * 32}px`);
    const box = screen.getByRole("region", { name: "Remote" }).parentElement!;
    box.scrollTop = 5000 * 32;
    fireEvent.scroll(box);
    await waitFor(() => expect(document.querySelector('[data-branch="origin/b4990"]')).not.toBeNull());
    expect(drawn()).toBeLessThan(60);
    fireEvent.change(screen.getByLabelText("Filter branches"), { target: { value: "b9998" } });
    await screen.findByText("1 of 10000 branches");
    box.scrollTop = 0;
    fireEvent.scroll(box);
    await waitFor(() => expect(sectionNames()).toStrictEqual({ Local: [], Remote: ["origin/b9998"] }));
  });

  it.each<[string, Handler, string]>([
    ["loading", () => new Promise(() => {}), "Loading branches…"],
    [
      "failing",
      () => {
        throw { kind: "process", command: "git for-each-ref", exit_code: 128, stderr_summary: "fatal: bad object" };
      },
      "Could not load branches.",
    ],
    [
      "a clone whose git folder is gone",
      () => {
        throw { kind: "not_a_git_repo", path: PATH };
      },
      "This clone is damaged: its git folder is missing. Remove it on the Repositories screen and add it again.",
    ],
    ["empty", () => [], "No local or remote branches yet."],
  ])("%s", async (_label, list, text) => {
    serveOverview({ list_branches: list });
    await startApp(REPO);
    await screen.findByText(text, {}, { timeout: 5000 });
    expect(screen.queryByLabelText("Filter branches")).toBeNull();
  });

  it("Refresh runs the fetch, spins meanwhile, reloads the list and says so", async () => {
    const fetch = deferred<null>();
    let listed = BRANCHES;
    const { calls } = serveOverview({ fetch_remote_refs: () => fetch.promise, list_branches: () => listed });
    await startApp(REPO);
    await screen.findByText("5 branches");
    const button = screen.getByRole("button", { name: "Refresh branches" });
    expect(button.getAttribute("title")).toBe("git fetch --all --prune");
    fireEvent.click(button);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(true));
    expect(button.textContent).toBe("Refreshing…");
    listed = [...BRANCHES, branch("origin/hotfix", "remote")];
    await act(async () => fetch.resolve(null));
    await screen.findByText("6 branches");
    expect(toast.success).toHaveBeenCalledWith("Branches refreshed", { description: "git fetch --all --prune" });
    expect(calls.filter(([cmd]) => cmd === "fetch_remote_refs")).toStrictEqual([["fetch_remote_refs", { repoPath: PATH }]]);
  });

  it.each<[string, unknown, string]>([
    ["an AppError: its wording", { kind: "git_fetch", stderr: "fatal: no route" }, "Could not fetch from origin: fatal: no route"],
    ["a thrown text: wrapped by the command layer", "boom", "Unexpected error: boom"],
  ])("a failing refresh with %s", async (_label, thrown, description) => {
    serveOverview({
      fetch_remote_refs: () => {
        throw thrown;
      },
    });
    await startApp(REPO);
    fireEvent.click(await screen.findByRole("button", { name: "Refresh branches" }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Refresh failed", { description }));
    expect(toast.success).not.toHaveBeenCalled();
  });
});

describe("opening a branch", () => {
  const link = (name: string) => document.querySelector(`[data-branch="${name}"]`) as HTMLAnchorElement;

  it.each<[string, string, string]>([
    ["a local branch", "release", "release"],
    ["a remote-tracking entry opens its branch", "origin/feature/login", "feature/login"],
    ["the current branch", "main", "main"],
  ])("%s", async (_label, listed, opened) => {
    serveOverview();
    const { router } = await startApp(REPO);
    await screen.findByText("5 branches");
    expect(link(listed).getAttribute("href")).toBe(`${REPO}/branch/${encodeURIComponent(opened)}`);
    fireEvent.click(link(listed));
    await at(router, `${REPO}/branch/${encodeURIComponent(opened)}`);
  });

  const TWO_ON_MAIN = { [`${PATH}::main::web`]: { "en::common:a": "A", "en::common:b": "B" } };

  it("drafts on the current branch ask first; Cancel stays, Continue goes and keeps them", async () => {
    serveOverview({}, TWO_ON_MAIN);
    const { router } = await startApp(REPO);
    await screen.findByText("5 branches");
    fireEvent.click(link("feature/login"));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("You have 2 unsaved drafts on main. Switching to feature/login");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(router.state.location.pathname).toBe(REPO);

    fireEvent.click(link("origin/feature/login"));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Continue" }));
    await at(router, `${REPO}/branch/${encodeURIComponent("feature/login")}`);
    const { getSettings } = await import("@/settings/settingsStore");
    expect(getSettings().editorDrafts).toStrictEqual(TWO_ON_MAIN);
  });

  it("drafts on another branch only, or a click on the current one, open at once", async () => {
    serveOverview({}, { ...TWO_ON_MAIN, [`${PATH}::release::web`]: { "en::common:a": "A" } });
    const { router } = await startApp(REPO);
    await screen.findByText("5 branches");
    fireEvent.click(link("main"));
    await at(router, `${REPO}/branch/main`);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("stored drafts", () => {
  it("lists every branch holding drafts, says where it is, and opens it, one gone from origin included", async () => {
    serveOverview({}, {
      [`${PATH}::release::web`]: { "en::common:a": "A" },
      [`${PATH}::tr-de::web`]: { "de::common:a": "A", "de::common:b": "B" },
      [`${PATH}::feature/login::web`]: { "de::common:a": "A" },
    });
    const { router } = await startApp(REPO);
    await screen.findByText("5 branches");
    const section = screen.getByRole("region", { name: "Stored drafts" });
    const rows = within(section)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(rows).toEqual(["feature/login1 draft", "releasenot on origin1 draft", "tr-denot in this clone2 drafts"]);
    fireEvent.click(within(section).getByRole("button", { name: /^tr-de/ }));
    await at(router, `${REPO}/branch/tr-de`);
  });

  it("lists a branch holding only key deletions, and counts deletions beside drafts", async () => {
    serveOverview(
      {},
      { [`${PATH}::release::web`]: { "en::common:a": "A" } },
      {
        [`${PATH}::feature/login::web`]: ["common:a", "common:b"],
        [`${PATH}::release::docs`]: ["x:y"],
        [`${PATH}::tr-fr::web`]: ["common:a"],
        [`${PATH}::main::web`]: [],
      },
    );
    const { router } = await startApp(REPO);
    await screen.findByText("5 branches");
    const section = screen.getByRole("region", { name: "Stored drafts" });
    const rows = within(section)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(rows).toEqual([
      "feature/login2 deletions",
      "releasenot on origin1 draft · 1 deletion",
      "tr-frnot in this clone1 deletion",
    ]);
    fireEvent.click(within(section).getByRole("button", { name: /^tr-fr/ }));
    await at(router, `${REPO}/branch/tr-fr`);
  });
});

describe("leaving the repository", () => {
  it("without drafts goes to the repositories screen", async () => {
    serveOverview({ list_managed_clones: () => [] });
    const { router } = await startApp(REPO);
    fireEvent.click(await screen.findByRole("button", { name: "Back to repositories" }));
    await waitFor(() => expect(router.state.location.pathname).not.toBe(REPO));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("with drafts on two branches asks with the total and the branch count", async () => {
    serveOverview({}, { [`${PATH}::main::web`]: { "en::common:a": "A", "en::common:b": "B" }, [`${PATH}::release::docs`]: { "en::x:y": "Y" } });
    const { router } = await startApp(REPO);
    fireEvent.click(await screen.findByRole("button", { name: "Back to repositories" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("You have 3 unsaved drafts across 2 branches.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(router.state.location.pathname).toBe(REPO);
  });
});

describe("the overview's texts", () => {
  it("names the folder and the projects", () => {
    expect(repoFolderName("/home/me/repos/acme/web")).toBe("web");
    expect(repoFolderName("/odd/")).toBe("/odd/");
    expect(projectsLine([])).toBeNull();
    expect(projectsLine(["web"])).toBe("1 project: web");
    expect(projectsLine(["web", "api"])).toBe("2 projects: web, api");
  });
});
