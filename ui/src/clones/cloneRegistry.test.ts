import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { freshDefaultSettings, type AppSettings, type ManagedCloneRecord } from "@/settings/schema";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { createCloneRegistry, mostRecentCloneWithProject, sortByRecency, withoutClone, type StartCallbacks } from "./cloneRegistry";
import { cloneRecord } from "@/test-support/cloneRecord";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));
vi.mock("@/shell/path", () => ({ appDataDir: vi.fn(), join: vi.fn() }));
vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const DATA = "/home/me/.local/share/io.brindlecot.tolvane";
const T0 = Date.parse("2024-05-01T12:00:00.000Z");

const clone = cloneRecord;

function setup(root: Partial<AppSettings> = {}) {
  const data = new Map<string, unknown>([["root", { ...freshDefaultSettings(), ...root }]]);
  const saves: AppSettings[] = [];
  const file: SettingsStoreFile = {
    get: async (key) => data.get(key),
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => data.delete(key),
    save: async () => void saves.push(data.get("root") as AppSettings),
  };
  const settings = createSettingsStore(async () => file);
  let now = T0;
  const invoke = vi.fn<InvokeCommand>(async () => null as never);
  const appDataDir = vi.fn(async () => DATA);
  const registry = createCloneRegistry({
    settings,
    appDataDir,
    join: async (...parts) => parts.join("/"),
    invoke,
    now: () => now,
  });
  const writes = async () => {
    await settings.ready();
    return saves.length - 1; // the load's own write-back does not count
  };
  return { settings, registry, invoke, appDataDir, writes, advance: (ms: number) => void (now += ms) };
}

describe("clonePath", () => {
  // The back end reads the same table: both fold only A–Z.
  const shared = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/fixtures/clone_folders.json"), "utf8")) as {
    cases: Array<{ owner: string; name: string; folder: string }>;
  };
  it.each(shared.cases.map((c) => [c.owner, c.name, c.folder]))("shared table: %s/%s → repos/%s", async (owner, name, folder) => {
    const { registry } = setup();
    await expect(registry.clonePath(owner, name)).resolves.toBe(`${DATA}/repos/${folder}`);
  });

  it.each<[string, string, string]>([
    ["acme", "app", `${DATA}/repos/acme/app`],
    ["Acme", "My-App", `${DATA}/repos/acme/my-app`],
    ["ÄCME", "App", `${DATA}/repos/Äcme/app`],
  ])("%s/%s → %s", async (owner, name, expected) => {
    const { registry } = setup();
    await expect(registry.clonePath(owner, name)).resolves.toBe(expected);
  });

  it("resolves the data folder once, and a failure stays", async () => {
    const ok = setup();
    await ok.registry.clonePath("a", "b");
    await ok.registry.clonePath("c", "d");
    expect(ok.appDataDir).toHaveBeenCalledTimes(1);

    const failing = setup();
    failing.appDataDir.mockRejectedValueOnce(new Error("no home"));
    await expect(failing.registry.clonePath("a", "b")).rejects.toThrow("no home");
    await expect(failing.registry.clonePath("a", "b")).rejects.toThrow("no home");
    expect(failing.appDataDir).toHaveBeenCalledTimes(1);
  });
});

describe("recency", () => {
  it("sorts by the lastOpenedAt text, greatest first, ties in stored order", () => {
    const list = [
      clone("a", "1", { lastOpenedAt: "2024-01-01T10:00:00Z" }),
      clone("a", "2", { lastOpenedAt: "2024-03-01T10:00:00Z" }),
      clone("a", "3", { lastOpenedAt: "2024-01-01T10:00:00Z" }),
      clone("a", "4", { lastOpenedAt: "2024-02-01T10:00:00.500Z" }),
    ];
    expect(sortByRecency(list).map((r) => r.name)).toEqual(["2", "4", "1", "3"]);
    expect(list.map((r) => r.name)).toEqual(["1", "2", "3", "4"]);
  });

  it.each<[string, ManagedCloneRecord[], unknown]>([
    ["no clones", [], null],
    ["clones without a project", [clone("a", "b")], null],
    [
      "the most recent one with a project",
      [
        clone("a", "old", { lastProject: "web", lastOpenedAt: "2024-01-01T00:00:00Z" }),
        clone("a", "newest", { lastOpenedAt: "2024-09-01T00:00:00Z" }),
        clone("a", "new", { lastProject: "docs", lastOpenedAt: "2024-05-01T00:00:00Z" }),
      ],
      { owner: "a", name: "new", project: "docs" },
    ],
  ])("mostRecentCloneWithProject: %s", (_label, list, expected) => {
    expect(mostRecentCloneWithProject(list)).toEqual(expected);
  });
});

describe("markCloneOpened", () => {
  it("keeps one record per identity, first, with the stored project and a fresh stamp", async () => {
    const { registry, settings, writes } = setup({
      managedClones: [clone("x", "y"), clone("Acme", "App", { lastProject: "web", lastPr: { number: 3, headRefName: "f" } })],
    });
    const given = clone("acme", "app", { lastOpenedAt: "2020-01-01T00:00:00Z" });
    const opened = await registry.markCloneOpened(given);
    expect(opened).toEqual({ ...given, lastOpenedAt: "2024-05-01T12:00:00.000Z", lastProject: "web" });
    expect(settings.getSettings().managedClones).toEqual([opened, clone("x", "y")]);
    expect(await writes()).toBe(1);
  });

  it("keeps the given lastPr only", async () => {
    const { registry } = setup({ managedClones: [clone("a", "b", { lastPr: { number: 3, headRefName: "f" } })] });
    const opened = await registry.markCloneOpened(clone("a", "b"));
    expect(opened.lastPr).toBeUndefined();
    const withPr = await registry.markCloneOpened(clone("a", "b", { lastPr: { number: 9, headRefName: "g" } }));
    expect(withPr.lastPr).toEqual({ number: 9, headRefName: "g" });
  });

  it("lists clones in recency order", async () => {
    const { registry, advance } = setup({ managedClones: [clone("a", "1"), clone("a", "2")] });
    await registry.markCloneOpened(clone("a", "2"));
    advance(5);
    await registry.markCloneOpened(clone("a", "1"));
    expect((await registry.listManagedClones()).map((r) => r.name)).toEqual(["1", "2"]);
  });
});

describe("recordLastProjectAndPr", () => {
  type Case = [string, Partial<ManagedCloneRecord>, number, string, { number: number; headRefName: string } | null, boolean];
  const justNow = "2024-05-01T12:00:00.000Z";
  it.each<Case>([
    ["same project and no PR 300 ms after opening", { lastProject: "web", lastOpenedAt: justNow }, 300, "web", null, false],
    [
      "same project and same PR 300 ms after opening",
      { lastProject: "web", lastOpenedAt: justNow, lastPr: { number: 4, headRefName: "f" } },
      300,
      "web",
      { number: 4, headRefName: "f" },
      false,
    ],
    ["another project", { lastProject: "web", lastOpenedAt: justNow }, 300, "docs", null, true],
    ["a PR where there was none", { lastProject: "web", lastOpenedAt: justNow }, 300, "web", { number: 4, headRefName: "f" }, true],
    [
      "a PR on another branch",
      { lastProject: "web", lastOpenedAt: justNow, lastPr: { number: 4, headRefName: "f" } },
      300,
      "web",
      { number: 4, headRefName: "g" },
      true,
    ],
    ["1000 ms after opening", { lastProject: "web", lastOpenedAt: justNow }, 1000, "web", null, true],
    ["a stamp that does not parse", { lastProject: "web", lastOpenedAt: "yesterday" }, 0, "web", null, true],
  ])("%s writes: %s", async (_label, stored, elapsed, project, pr, writes) => {
    const ctx = setup();
    await ctx.settings.ready();
    // Placed after the load: a stamp the loader would reject can still come from a caller.
    ctx.settings.updateCachedSettings((s) => ({
      ...s,
      managedClones: [clone("o", "other", { lastOpenedAt: "2024-04-01T00:00:00Z" }), clone("acme", "app", stored)],
    }));
    ctx.advance(elapsed);
    await ctx.registry.recordLastProjectAndPr("ACME", "app", project, pr);
    expect(await ctx.writes()).toBe(writes ? 1 : 0);
    if (!writes) return;
    const [first, second] = ctx.settings.getSettings().managedClones;
    const expected: ManagedCloneRecord = {
      ...clone("acme", "app", { lastProject: project }),
      lastOpenedAt: new Date(T0 + elapsed).toISOString(),
    };
    if (pr) expected.lastPr = pr;
    expect(first).toEqual(expected);
    expect(second.name).toBe("other");
  });

  it("writes nothing for a clone that is not in the list", async () => {
    const ctx = setup({ managedClones: [clone("a", "b")] });
    await ctx.registry.recordLastProjectAndPr("x", "y", "web", null);
    expect(await ctx.writes()).toBe(0);
  });
});

describe("removeManagedClone", () => {
  const folder = (name: string) => `${DATA}/repos/acme/${name}`;
  const seeded = (): Partial<AppSettings> => ({
    managedClones: [clone("Acme", "App"), clone("acme", "app-2")],
    editorDrafts: { [`${folder("app")}::main::web`]: { k: "v" }, [`${folder("app-2")}::main::web`]: { k: "w" } },
    editorViewState: {
      [`${folder("app-2")}::web`]: {
        targetLanguage: "de",
        showAllLanguages: false,
        viewMode: "responsive",
        namespaces: [],
        expandedPluralRowIds: [],
        detailsCollapsed: true,
      },
    },
    editorDeletions: { [`${folder("app")}::main::web`]: ["x"] },
    prViewedStore: { version: 1, scopes: { [`${folder("app")}::web::main::abc`]: { r: "f" } } },
  });

  it("calls the back end, then drops only that clone's entries from memory without writing", async () => {
    const ctx = setup(seeded());
    const before = await ctx.settings.ready();
    await ctx.registry.removeManagedClone("acme", "app");
    expect(ctx.invoke).toHaveBeenCalledWith("remove_managed_clone", { owner: "acme", name: "app" });
    expect(ctx.invoke).toHaveBeenLastCalledWith("delete_repo_chat_threads", { repoPath: folder("app") });
    const after = ctx.settings.getSettings();
    expect(after.managedClones.map((r) => r.name)).toEqual(["app-2"]);
    expect(after.editorDrafts).toEqual({ [`${folder("app-2")}::main::web`]: { k: "w" } });
    expect(after.editorDeletions).toEqual({});
    expect(after.prViewedStore).toEqual({ version: 1, scopes: {} });
    expect(after.editorViewState).toBe(before.editorViewState);
    expect(await ctx.writes()).toBe(0);
  });

  it("a rejected removal passes the error on and changes nothing", async () => {
    const ctx = setup(seeded());
    const before = await ctx.settings.ready();
    const error = { kind: "io", path: folder("app"), message: "Permission denied" };
    ctx.invoke.mockRejectedValueOnce(error);
    await expect(ctx.registry.removeManagedClone("acme", "app")).rejects.toBe(error);
    expect(ctx.settings.getSettings()).toBe(before);
    expect(ctx.invoke).not.toHaveBeenCalledWith("delete_repo_chat_threads", expect.anything());
  });
});

describe("withoutClone", () => {
  it("returns the same object when nothing belongs to the clone", () => {
    const settings = { ...freshDefaultSettings(), managedClones: [clone("a", "b")] };
    expect(withoutClone(settings, "x", "y", "/data/repos/x/y")).toBe(settings);
  });

  it("drops the clone's remembered header tab, not another's whose path starts alike", () => {
    const settings = {
      ...freshDefaultSettings(),
      lastUsedHeaderTabByRepo: { "/data/repos/x/y": "prs" as const, "/data/repos/x/y-2": "prs" as const },
    };
    expect(withoutClone(settings, "x", "y", "/data/repos/x/y").lastUsedHeaderTabByRepo).toEqual({ "/data/repos/x/y-2": "prs" });
  });

  it("drops the writers of the clone's drafts with its drafts", () => {
    const settings = {
      ...freshDefaultSettings(),
      editorDrafts: { "/data/repos/x/y::main::web": { "de::c:a": "A" }, "/data/repos/x/y-2::main::web": { "de::c:a": "B" } },
      editorDraftAuthors: { "/data/repos/x/y::main::web": { "de::c:a": "chat" }, "/data/repos/x/y-2::main::web": { "de::c:a": "bulk" } },
    };
    const left = withoutClone(settings, "x", "y", "/data/repos/x/y");
    expect(left.editorDraftAuthors).toEqual({ "/data/repos/x/y-2::main::web": { "de::c:a": "bulk" } });
    expect(Object.keys(left.editorDrafts)).toEqual(["/data/repos/x/y-2::main::web"]);
  });
});

describe("findCloneByPath", () => {
  it("walks the stored order and returns the first exact match", async () => {
    const ctx = setup({ managedClones: [clone("a", "one"), clone("B", "Two"), clone("b", "two")] });
    const folderOf = (r: ManagedCloneRecord) => ctx.registry.clonePath(r.owner, r.name);
    await expect(ctx.registry.findCloneByPath(`${DATA}/repos/b/two`, folderOf)).resolves.toEqual({ owner: "B", name: "Two" });
    await expect(ctx.registry.findCloneByPath(`${DATA}/repos/b/two/`, folderOf)).resolves.toBeNull();
  });
});

describe("resolveStartDestination", () => {
  type Status = { currentBranch: string | null } | Error;
  type Case = [string, Partial<ManagedCloneRecord> | null, string | null | Error, Status, unknown];
  it.each<Case>([
    [
      "last project on a branch matching the remembered PR",
      { lastProject: "web", lastPr: { number: 12, headRefName: "feature" } },
      null,
      { currentBranch: "feature" },
      { kind: "editor", owner: "acme", name: "app", branch: "feature", project: "web", pr: 12 },
    ],
    [
      "remembered PR of another branch",
      { lastProject: "web", lastPr: { number: 12, headRefName: "feature" } },
      null,
      { currentBranch: "main" },
      { kind: "editor", owner: "acme", name: "app", branch: "main", project: "web" },
    ],
    ["detached HEAD", { lastProject: "web" }, null, { currentBranch: null }, { kind: "overview", owner: "acme", name: "app" }],
    ["empty branch name", { lastProject: "web" }, null, { currentBranch: "" }, { kind: "overview", owner: "acme", name: "app" }],
    ["no project, no configuration", {}, null, { currentBranch: "main" }, { kind: "overview", owner: "acme", name: "app" }],
    ["no project, configuration unreadable", {}, new Error("boom"), { currentBranch: "main" }, { kind: "overview", owner: "acme", name: "app" }],
    [
      "no project, first project of the configuration",
      {},
      "docs",
      { currentBranch: "main" },
      { kind: "editor", owner: "acme", name: "app", branch: "main", project: "docs" },
    ],
    [
      "no stored record at all",
      null,
      "docs",
      { currentBranch: "main" },
      { kind: "editor", owner: "acme", name: "app", branch: "main", project: "docs" },
    ],
    ["git status fails", { lastProject: "web" }, null, new Error("not a repo"), { kind: "repos" }],
  ])("%s", async (_label, stored, first, status, expected) => {
    const ctx = setup({ managedClones: stored ? [clone("Acme", "App", stored)] : [] });
    const callbacks: StartCallbacks = {
      clonePath: ctx.registry.clonePath,
      gitStatus: vi.fn(async (path: string) => {
        expect(path).toBe(`${DATA}/repos/acme/app`);
        if (status instanceof Error) throw status;
        return status;
      }),
      firstProject: vi.fn(async () => {
        if (first instanceof Error) throw first;
        return first;
      }),
    };
    await expect(ctx.registry.resolveStartDestination("acme", "app", callbacks)).resolves.toEqual(expected);
  });

  it("a failing clonePath counts as no project, and later as a failed status", async () => {
    const ctx = setup({ managedClones: [clone("acme", "app", { lastProject: "web" })] });
    const callbacks: StartCallbacks = {
      clonePath: async () => Promise.reject(new Error("no data folder")),
      gitStatus: async () => ({ currentBranch: "main" }),
      firstProject: async () => "web",
    };
    await expect(ctx.registry.resolveStartDestination("acme", "app", callbacks)).resolves.toEqual({ kind: "repos" });
    await expect(ctx.registry.resolveStartDestination("other", "one", callbacks)).resolves.toEqual({
      kind: "overview",
      owner: "other",
      name: "one",
    });
  });
});
