import { freshDefaultSettings } from "@/settings/schema";
import { createSettingsStore } from "@/settings/settingsStore";
import { createEditorPersistence } from "./editorPersistence";
import { memoryFile, NOW, repo, SCOPE, scope, settle, setup, state, VIEW } from "./editorPersistence.fixture";
import { editorScopeKey } from "./storedScopes";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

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

describe("before the settings are ready", () => {
  it("the sync form gives none before the settings are ready", () => {
    const settings = createSettingsStore(async () => memoryFile(freshDefaultSettings()).file);
    const persistence = createEditorPersistence({ settings, now: () => NOW });
    expect(persistence.restoreEditorStateSync(scope)).toBeNull();
    expect(persistence.draftsSummary(repo)).toEqual({ totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} });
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
