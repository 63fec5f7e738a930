import { freshDefaultSettings, type AppSettings } from "@/settings/schema";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { createEditorPersistence, editorScopeKey, editorViewKey, type EditorState } from "./editorPersistence";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

const NOW = new Date("2025-01-31T09:05:00.000Z");
const repo = "/data/repos/octo/site";
const scope = { repo, branch: "main", project: "app" };
const SCOPE = editorScopeKey(scope);
const VIEW = editorViewKey(scope);

function memoryFile(root: unknown) {
  const data = new Map<string, unknown>([["root", root]]);
  const saved: AppSettings[] = [];
  const file: SettingsStoreFile = {
    get: async (key) => data.get(key),
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => data.delete(key),
    save: async () => void saved.push(structuredClone(data.get("root")) as AppSettings),
  };
  return { file, saved };
}

async function setup(stored: Partial<AppSettings> = {}) {
  const { file, saved } = memoryFile({ ...freshDefaultSettings(), ...stored });
  const settings = createSettingsStore(async () => file);
  await settings.ready();
  saved.length = 0;
  const persistence = createEditorPersistence({ settings, now: () => NOW });
  return { settings, saved, persistence };
}

/** A scope's state: the defaults of an en → de project, one language shown, with `over` on top. */
function state(over: Partial<EditorState> = {}): EditorState {
  return { ...editorDefaults({ languages: ["de", "en"], sourceLanguage: "en" }), showAllLanguages: false, ...over };
}

// Lets queued microtasks and the store's promise chain run.
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe("keys", () => {
  it("joins repository, branch and project with ::", () => {
    expect(editorViewKey(scope)).toBe(`${repo}::app`);
    expect(editorScopeKey(scope)).toBe(`${repo}::main::app`);
  });
});

describe("persistEditorState", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("two view changes 100 ms apart are one write, 250 ms after the second", async () => {
    const { saved, persistence } = await setup();
    persistence.persistEditorState(scope, state({ viewMode: "two" }));
    await vi.advanceTimersByTimeAsync(100);
    persistence.persistEditorState(scope, state({ viewMode: "one" }));
    await vi.advanceTimersByTimeAsync(249);
    expect(saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(saved).toHaveLength(1);
    expect(saved[0]!.editorViewState[VIEW]).toEqual({
      targetLanguage: "de",
      showAllLanguages: false,
      viewMode: "one",
      namespaces: [],
      expandedPluralRowIds: [],
      detailsCollapsed: true,
      lastUpdatedAt: "2025-01-31T09:05:00.000Z",
    });
  });

  it("coalesced changes arriving every 100 ms are stored once a second, not postponed until they stop", async () => {
    const { saved, persistence } = await setup();
    for (let i = 1; i <= 25; i++) {
      persistence.persistEditorState(scope, state({ drafts: new Map([[`de::c:k${i}`, "v"]]) }), { coalesce: true, debounceMs: 1000 });
      await vi.advanceTimersByTimeAsync(100);
    }
    await settle();
    expect(saved).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(saved).toHaveLength(3);
    expect(Object.keys(saved[2]!.editorDrafts[SCOPE] as object)).toEqual(["de::c:k25"]);
  });

  it("a flushed draft change within the debounce carries the view change and cancels the timer", async () => {
    const { saved, persistence } = await setup();
    persistence.persistEditorState(scope, state({ viewMode: "two" }));
    await vi.advanceTimersByTimeAsync(50);
    persistence.persistEditorState(scope, state({ viewMode: "two", drafts: new Map([["de::common:a", "A"]]) }), { flush: true });
    await settle();
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(saved).toHaveLength(1);
    expect(saved[0]!.editorViewState[VIEW]!.viewMode).toBe("two");
    expect(saved[0]!.editorDrafts[SCOPE]).toEqual({ "de::common:a": "A" });
  });

  it("1,000 flushed commits in one task are one save", async () => {
    const { saved, persistence } = await setup();
    let drafts = new Map<string, string>();
    for (let i = 0; i < 1000; i++) {
      drafts = new Map(drafts).set(`de::common:k${i}`, `v${i}`);
      persistence.persistEditorState(scope, state({ drafts }), { flush: true });
    }
    await settle();
    expect(saved).toHaveLength(1);
    expect(Object.keys(saved[0]!.editorDrafts[SCOPE]!)).toHaveLength(1000);
  });

  it("flushes of two scopes in one task are one save holding both", async () => {
    const { saved, persistence } = await setup();
    const other = { ...scope, branch: "dev" };
    persistence.persistEditorState(scope, state({ drafts: new Map([["de::common:a", "A"]]) }), { flush: true });
    persistence.persistEditorState(other, state({ drafts: new Map([["de::common:b", "B"]]) }), { flush: true });
    await settle();
    expect(saved).toHaveLength(1);
    expect(Object.keys(saved[0]!.editorDrafts).sort()).toEqual([editorScopeKey(other), SCOPE].sort());
  });

  it("a write after the screen is gone still lands (the pending table outlives it)", async () => {
    const { saved, persistence } = await setup();
    persistence.persistEditorState(scope, state({ namespaces: ["common"] }));
    // No screen holds anything now; only the timer is left.
    await vi.advanceTimersByTimeAsync(250);
    await settle();
    expect(saved[0]!.editorViewState[VIEW]!.namespaces).toEqual(["common"]);
  });

  it("empty drafts and deletions delete the scope's entries and keep the rest", async () => {
    const { saved, persistence } = await setup({
      editorDrafts: { [SCOPE]: { "de::common:a": "A" }, other: { x: "y" } },
      editorDeletions: { [SCOPE]: ["de::common:b"] },
    });
    persistence.persistEditorState(scope, state(), { flush: true });
    await settle();
    expect(saved[0]!.editorDrafts).toEqual({ other: { x: "y" } });
    expect(saved[0]!.editorDeletions).toEqual({});
  });

  it("applies its change to the settings as they are when it writes, keeping other writers' changes", async () => {
    const { settings, saved, persistence } = await setup();
    persistence.persistEditorState(scope, state({ drafts: new Map([["de::common:a", "A"]]) }));
    void settings.saveSettings({ ...settings.getSettings(), aiChatOpen: true });
    await vi.advanceTimersByTimeAsync(250);
    await settle();
    const last = saved[saved.length - 1]!;
    expect(last.aiChatOpen).toBe(true);
    expect(last.editorDrafts[SCOPE]).toEqual({ "de::common:a": "A" });
  });

  it("stores deletions as a list in the order they were added", async () => {
    const { saved, persistence } = await setup();
    persistence.persistEditorState(scope, state({ deletions: new Set(["de::b", "de::a", "en::b"]) }), { flush: true });
    await settle();
    expect(saved[0]!.editorDeletions[SCOPE]).toEqual(["de::b", "de::a", "en::b"]);
  });
});

describe("restore", () => {
  const drafts = { "de::common:a": "A" };

  it.each([
    ["a valid view entry", { targetLanguage: "fr", viewMode: "one" }, { targetLanguage: "fr", viewMode: "one" }],
    ["legacy view mode split", { targetLanguage: "fr", viewMode: "split" }, { targetLanguage: "fr", viewMode: "two" }],
    ["legacy view mode unified", { targetLanguage: "fr", viewMode: "unified" }, { targetLanguage: "fr", viewMode: "one" }],
    ["an empty target language", { targetLanguage: "", viewMode: "one" }, null],
    ["a view entry that is not an object", "broken", null],
    ["no view entry", undefined, null],
  ])("%s: view as expected, drafts and deletions restored on their own", async (_name, entry, expected) => {
    const { persistence } = await setup({
      editorViewState: entry === undefined ? {} : ({ [VIEW]: entry } as AppSettings["editorViewState"]),
      editorDrafts: { [SCOPE]: drafts },
      editorDeletions: { [SCOPE]: ["de::common:b"] },
    });
    const restored = persistence.restoreEditorStateSync(scope)!;
    if (expected === null) expect(restored.view).toBeNull();
    else expect(restored.view).toMatchObject(expected);
    expect(Object.fromEntries(restored.drafts)).toEqual(drafts);
    expect([...restored.deletions]).toEqual(["de::common:b"]);
    expect(await persistence.restoreEditorState(scope)).toEqual(restored);
  });

  it.each([
    ["drafts with a non-text value", { [SCOPE]: { a: 1 } }, {}],
    ["drafts that are a list", { [SCOPE]: ["x"] }, {}],
  ])("%s restore as no drafts", async (_name, stored, expected) => {
    const { persistence } = await setup({ editorDrafts: stored as unknown as AppSettings["editorDrafts"] });
    expect(Object.fromEntries(persistence.restoreEditorStateSync(scope)!.drafts)).toEqual(expected);
  });

  it("the sync form gives none before the settings are ready", () => {
    const settings = createSettingsStore(async () => memoryFile(freshDefaultSettings()).file);
    const persistence = createEditorPersistence({ settings, now: () => NOW });
    expect(persistence.restoreEditorStateSync(scope)).toBeNull();
    expect(persistence.draftsSummary(repo)).toEqual({ totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} });
  });
});

describe("draftsSummary", () => {
  it("counts drafts per branch and per branch and project of one repository", async () => {
    const d = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`de::c:k${i}`, "x"]));
    const { persistence } = await setup({
      editorDrafts: {
        [`${repo}::main::app`]: d(2),
        [`${repo}::main::admin`]: d(3),
        [`${repo}::dev::app`]: d(1),
        [`${repo}::empty::app`]: {},
        [`${repo}::::app`]: d(4),
        [`${repo}-other::main::app`]: d(7),
        [`/elsewhere::main::app`]: d(9),
      },
    });
    expect(persistence.draftsSummary(repo)).toEqual({
      totalDrafts: 6,
      branchesWithDrafts: 2,
      perBranch: { main: 5, dev: 1 },
      perBranchProject: { "main::app": 2, "main::admin": 3, "dev::app": 1 },
    });
  });
});

describe("writes key by key", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const d = (entries: Record<string, string>) => new Map(Object.entries(entries));
  // What is stored when a change of the screen lands, what the change started from and ended at,
  // and what must be stored after it: only the keys the change touched move.
  it.each<{ name: string; stored?: Record<string, string>; from: Map<string, string>; to: Map<string, string>; after?: Record<string, string> }>([
    {
      name: "a late change after the branch's drafts were discarded brings none of them back",
      stored: undefined,
      from: d({ "de::c:a": "A", "de::c:b": "B" }),
      to: d({ "de::c:a": "A", "de::c:b": "B", "de::c:c": "C" }),
      after: { "de::c:c": "C" },
    },
    {
      name: "an old screen's change keeps drafts stored since by another",
      stored: { "de::c:a": "A", "de::c:new": "typed elsewhere" },
      from: d({ "de::c:a": "A" }),
      to: d({ "de::c:a": "A2" }),
      after: { "de::c:a": "A2", "de::c:new": "typed elsewhere" },
    },
    {
      name: "a removed draft leaves only its key",
      stored: { "de::c:a": "A", "de::c:b": "B" },
      from: d({ "de::c:a": "A", "de::c:b": "B" }),
      to: d({ "de::c:b": "B" }),
      after: { "de::c:b": "B" },
    },
    { name: "the last draft gone deletes the entry", stored: { "de::c:a": "A" }, from: d({ "de::c:a": "A" }), to: d({}), after: undefined },
  ])("$name", async ({ stored, from, to, after }) => {
    const { settings, persistence } = await setup(stored ? { editorDrafts: { [SCOPE]: stored } } : {});
    persistence.persistEditorState(scope, state({ drafts: to }), { flush: true, from: { drafts: from, deletions: new Set() } });
    await settle();
    expect(settings.getSettings().editorDrafts[SCOPE]).toEqual(after);
  });

  it("deletions too: only the keys the change added or ended", async () => {
    const { settings, persistence } = await setup({ editorDeletions: { [SCOPE]: ["de::c:x", "de::c:y"] } });
    const from = { drafts: new Map(), deletions: new Set(["de::c:x"]) };
    persistence.persistEditorState(scope, state({ deletions: new Set(["de::c:z"]) }), { flush: true, from });
    await settle();
    expect(settings.getSettings().editorDeletions[SCOPE]).toEqual(["de::c:y", "de::c:z"]);
  });

  it("two changes waiting together apply from where the first started", async () => {
    const { settings, persistence } = await setup({ editorDrafts: { [SCOPE]: { "de::c:kept": "K" } } });
    const none = { drafts: new Map<string, string>(), deletions: new Set<string>() };
    const one = d({ "de::c:a": "A" });
    persistence.persistEditorState(scope, state({ drafts: one }), { from: none });
    persistence.persistEditorState(scope, state({ drafts: d({ "de::c:a": "A", "de::c:b": "B" }) }), { flush: true, from: { ...none, drafts: one } });
    await settle();
    expect(settings.getSettings().editorDrafts[SCOPE]).toEqual({ "de::c:kept": "K", "de::c:a": "A", "de::c:b": "B" });
  });
});

describe("clearBranchDrafts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("cancels a pending write of that branch and deletes its drafts and deletions, keeping views and other branches", async () => {
    const { saved, persistence, settings } = await setup({
      editorViewState: { [VIEW]: { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true } },
      editorDrafts: { [SCOPE]: { "de::c:a": "A" }, [`${repo}::main::admin`]: { x: "y" }, [`${repo}::dev::app`]: { x: "y" } },
      editorDeletions: { [SCOPE]: ["de::c:b"] },
    });
    persistence.persistEditorState(scope, state({ drafts: new Map([["de::c:a", "changed"]]) }));
    await persistence.clearBranchDrafts(repo, "main");
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(saved).toHaveLength(1);
    expect(settings.getSettings().editorDrafts).toEqual({ [`${repo}::dev::app`]: { x: "y" } });
    expect(settings.getSettings().editorDeletions).toEqual({});
    expect(settings.getSettings().editorViewState[VIEW]).toBeDefined();
  });

  it("saves nothing when the branch has nothing stored", async () => {
    const { saved, persistence } = await setup();
    await persistence.clearBranchDrafts(repo, "main");
    expect(saved).toHaveLength(0);
  });
});

describe("renameProjectScopes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "one" as const, namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true, lastUpdatedAt: NOW.toISOString() };
  const other = "/data/repos/octo/other";

  it("moves views, drafts, deletions and viewed marks of the repository's renamed projects, two swapped at once", async () => {
    const { saved, persistence, settings } = await setup({
      editorViewState: { [`${repo}::app`]: view, [`${repo}::admin`]: { ...view, viewMode: "two" }, [`${repo}::docs`]: view, [`${other}::app`]: view },
      editorDrafts: {
        [`${repo}::main::app`]: { "de::c:a": "A" },
        [`${repo}::dev::app`]: { "de::c:b": "B" },
        [`${repo}::main::admin`]: { "de::c:x": "X" },
        [`${repo}::main::docs`]: { "de::c:d": "D" },
        [`${other}::main::app`]: { "de::c:o": "O" },
      },
      editorDeletions: { [`${repo}::main::app`]: ["de::c:gone"] },
      prViewedStore: { version: 1, scopes: { [`${repo}::app::main::abc`]: { "c:a": "f" }, [`${other}::app::main::abc`]: { "c:o": "f" } } },
    });
    await persistence.renameProjectScopes(repo, [
      { from: "app", to: "admin" },
      { from: "admin", to: "app" },
    ]);
    const after = settings.getSettings();
    expect(saved).toHaveLength(1);
    expect(after.editorViewState).toEqual({ [`${repo}::admin`]: view, [`${repo}::app`]: { ...view, viewMode: "two" }, [`${repo}::docs`]: view, [`${other}::app`]: view });
    expect(after.editorDrafts).toEqual({
      [`${repo}::main::admin`]: { "de::c:a": "A" },
      [`${repo}::dev::admin`]: { "de::c:b": "B" },
      [`${repo}::main::app`]: { "de::c:x": "X" },
      [`${repo}::main::docs`]: { "de::c:d": "D" },
      [`${other}::main::app`]: { "de::c:o": "O" },
    });
    expect(after.editorDeletions).toEqual({ [`${repo}::main::admin`]: ["de::c:gone"] });
    expect(after.prViewedStore.scopes).toEqual({ [`${repo}::admin::main::abc`]: { "c:a": "f" }, [`${other}::app::main::abc`]: { "c:o": "f" } });
    expect(persistence.draftsSummary(repo).perBranchProject).toEqual({ "main::admin": 1, "dev::admin": 1, "main::app": 1, "main::docs": 1 });
  });

  it("writes a change still waiting under the old name first, so it moves too and no old key comes back", async () => {
    const { persistence, settings } = await setup();
    persistence.persistEditorState(scope, state({ drafts: new Map([["de::c:a", "typed"]]) }));
    await persistence.renameProjectScopes(repo, [{ from: "app", to: "web" }]);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(Object.keys(settings.getSettings().editorDrafts)).toEqual([`${repo}::main::web`]);
    expect(Object.keys(settings.getSettings().editorViewState)).toEqual([`${repo}::web`]);
  });

  it("saves nothing when no stored key names a renamed project, or nothing is renamed", async () => {
    const { saved, persistence } = await setup({ editorDrafts: { [`${repo}::main::docs`]: { "de::c:d": "D" } } });
    await persistence.renameProjectScopes(repo, [{ from: "app", to: "web" }]);
    await persistence.renameProjectScopes(repo, []);
    expect(saved).toHaveLength(0);
  });
});

describe("restoreDraftsToScope", () => {
  it("adds brought-back drafts and deletions to a stored scope, keeping its own, its view and other scopes", async () => {
    const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "one" as const, namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true, lastUpdatedAt: NOW.toISOString() };
    const { settings, persistence, saved } = await setup({
      editorViewState: { [VIEW]: view },
      editorDrafts: { [SCOPE]: { "de::c:mine": "M" }, [`${repo}::dev::app`]: { x: "y" } },
    });
    await persistence.restoreDraftsToScope(
      scope,
      [
        { key: "de::c:mine", text: "theirs", base: "" },
        { key: "de::c:back", text: "B", base: "old" },
      ],
      ["de::c:gone"],
    );
    const now = settings.getSettings();
    expect(now.editorDrafts[SCOPE]).toEqual({ "de::c:mine": "M", "de::c:back": "B" });
    expect(now.editorDeletions[SCOPE]).toEqual(["de::c:gone"]);
    expect(now.editorDraftBases[SCOPE]).toEqual({ "de::c:back": "old" });
    expect(now.editorDrafts[`${repo}::dev::app`]).toEqual({ x: "y" });
    expect(now.editorViewState[VIEW]).toEqual(view);
    // Brought back again: nothing new, nothing saved.
    const writes = saved.length;
    await persistence.restoreDraftsToScope(scope, [{ key: "de::c:back", text: "B", base: "old" }], []);
    expect(saved).toHaveLength(writes);
  });
});
