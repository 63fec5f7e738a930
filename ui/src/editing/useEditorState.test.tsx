import { act, renderHook } from "@testing-library/react";
import { freshDefaultSettings, type AppSettings } from "@/settings/schema";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { createEditorPersistence } from "./editorPersistence";
import { editorScopeKey, editorViewKey } from "./storedScopes";
import { useEditorState } from "./useEditorState";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

const scope = { repo: "/r", branch: "main", project: "app" };
const SCOPE = editorScopeKey(scope);
const defaults = editorDefaults({ languages: ["de", "en"], sourceLanguage: "en" });

function makeStore(stored: Partial<AppSettings> = {}) {
  const data = new Map<string, unknown>([["root", { ...freshDefaultSettings(), ...stored }]]);
  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const file: SettingsStoreFile = {
    get: async (key) => {
      await gate;
      return data.get(key);
    },
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => data.delete(key),
    save: async () => undefined,
  };
  const settings = createSettingsStore(async () => file);
  return { settings, release, persistence: createEditorPersistence({ settings, now: () => new Date(0) }) };
}

async function readyStore(stored: Partial<AppSettings> = {}) {
  const s = makeStore(stored);
  s.release();
  await s.settings.ready();
  return s;
}

const flushAll = () => act(async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
});

const de = (rowId: string, variantSuffix?: string) => ({ language: "de", rowId, ...(variantSuffix ? { variantSuffix } : {}) });

describe("useEditorState", () => {
  it("restores synchronously when the settings are in memory; a missing view keeps the stored drafts", async () => {
    const { persistence } = await readyStore({ editorDrafts: { [SCOPE]: { "de::c:a": "A" } } });
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    expect(result.current.hydrated).toBe(true);
    expect(result.current.state.targetLanguage).toBe("de");
    expect(result.current.drafts.draftCount).toBe(1);
  });

  it("starts from the defaults and hydrates once the settings are ready", async () => {
    const { persistence, release, settings } = makeStore({
      editorViewState: { [editorViewKey(scope)]: { targetLanguage: "fr", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: false } },
    });
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    void settings.ready();
    expect(result.current.hydrated).toBe(false);
    expect(result.current.state).toBe(defaults);
    release();
    await flushAll();
    expect(result.current.hydrated).toBe(true);
    expect(result.current.state.targetLanguage).toBe("fr");
    expect(result.current.state.viewMode).toBe("one");
  });

  it("operations called one after another see each other's results and are written", async () => {
    const { persistence, settings } = await readyStore();
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => {
      const d = result.current.drafts;
      d.addDeletion(de("c:row"), { flush: true });
      d.addDeletion(de("c:row", "_one"), { flush: true });
      d.addDeletion({ language: "en", rowId: "c:row" }, { flush: true });
    });
    expect([...result.current.drafts.deletions]).toEqual(["de::c:row", "de::c:row::_one", "en::c:row"]);
    await flushAll();
    expect(settings.getSettings().editorDeletions[SCOPE]).toHaveLength(3);
  });

  it("setDraft leaves a pending deletion; addDeletion drops the draft", async () => {
    const { persistence } = await readyStore();
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => result.current.drafts.addDeletion(de("c:a")));
    act(() => result.current.drafts.setDraft({ ...de("c:a"), value: "x", baseline: "" }));
    expect(result.current.drafts.hasDeletion(de("c:a"))).toBe(false);
    expect(result.current.drafts.draftCount).toBe(1);
    act(() => result.current.drafts.addDeletion(de("c:a")));
    expect(result.current.drafts.draftCount).toBe(0);
    expect(result.current.drafts.deletionCount).toBe(1);
  });

  it("removing some deletions keeps the others", async () => {
    const { persistence } = await readyStore();
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => {
      for (const id of ["c:a", "c:b", "c:c"]) result.current.drafts.addDeletion(de(id));
    });
    act(() => result.current.drafts.removeDeletions(["de::c:a", "de::c:c", "de::c:missing"]));
    expect([...result.current.drafts.deletions]).toEqual(["de::c:b"]);
  });

  it("operations that change nothing keep the very same state", async () => {
    const { persistence } = await readyStore();
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    const before = result.current.state;
    act(() => {
      const d = result.current.drafts;
      d.revertDraft(de("c:a"));
      d.removeDeletion(de("c:a"));
      d.removeDeletions(["de::c:a"]);
      d.clearDeletions();
      d.clearAllChanges();
      d.setDraft({ ...de("c:a"), value: "same", baseline: "same" });
      d.pruneAgainstBaseline(() => undefined);
    });
    expect(result.current.state).toBe(before);
  });

  it("reverting the only draft deletes the scope's stored entry", async () => {
    const { persistence, settings } = await readyStore({ editorDrafts: { [SCOPE]: { "de::c:a": "A" } } });
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => result.current.drafts.revertDraft(de("c:a"), { flush: true }));
    await flushAll();
    expect(settings.getSettings().editorDrafts[SCOPE]).toBeUndefined();
  });

  it("a draft remembers the saved value it started from, through later edits, restarts and a keep", async () => {
    const { persistence, settings } = await readyStore();
    const first = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => first.result.current.drafts.setDraft({ ...de("c:greeting"), value: "Servus", baseline: "Hallo" }, { flush: true }));
    act(() => first.result.current.drafts.setDraft({ ...de("c:greeting"), value: "Servus!", baseline: "Hallo" }, { flush: true }));
    await flushAll();
    expect(settings.getSettings().editorDraftBases[SCOPE]).toEqual({ "de::c:greeting": "Hallo" });
    first.unmount();

    const again = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    expect([...again.result.current.drafts.draftBases]).toEqual([["de::c:greeting", "Hallo"]]);
    act(() => again.result.current.drafts.keepDraft("de::c:greeting", "Grüß Gott", { flush: true }));
    await flushAll();
    expect(settings.getSettings().editorDraftBases[SCOPE]).toEqual({ "de::c:greeting": "Grüß Gott" });
    // Reverting the draft drops its base from memory and from the settings.
    act(() => again.result.current.drafts.revertDraft(de("c:greeting"), { flush: true }));
    await flushAll();
    expect(again.result.current.drafts.draftBases.size).toBe(0);
    expect(settings.getSettings().editorDraftBases[SCOPE]).toBeUndefined();
  });

  // Who wrote each draft, through edits of every writer, a restart and the ways a draft ends.
  const writerSteps: { name: string; step: (d: ReturnType<typeof useEditorState>["drafts"]) => void; stored: Record<string, string> | undefined }[] = [
    { name: "the chat writes a draft", step: (d) => d.setDraft({ ...de("c:a"), value: "Chat", baseline: "A0" }, { flush: true, author: "chat" }), stored: { "de::c:a": "chat", "de::c:b": "bulk" } },
    { name: "a bulk run writes many", step: (d) => d.setDrafts([{ ...de("c:a"), value: "Bulk", baseline: "A0" }], { flush: true, author: "bulk" }), stored: { "de::c:a": "bulk", "de::c:b": "bulk" } },
    { name: "the user types over the chat's draft", step: (d) => d.setDraft({ ...de("c:b"), value: "Mine", baseline: "B0" }, { flush: true }), stored: undefined },
    { name: "a revert", step: (d) => d.revertDraft(de("c:b"), { flush: true }), stored: undefined },
    { name: "a deletion", step: (d) => d.addDeletion(de("c:b"), { flush: true }), stored: undefined },
    { name: "a save's prune", step: (d) => d.pruneAgainstBaseline((key) => (key === "de::c:b" ? "Bulk B" : undefined), { flush: true }), stored: undefined },
    { name: "Discard", step: (d) => d.clearAllChanges({ flush: true }), stored: undefined },
  ];
  it.each(writerSteps)("drafts keep their writer after $name, also after a restart", async ({ step, stored }) => {
    // An older build's stored draft has no writer: it is the user's.
    const { persistence, settings } = await readyStore({
      editorDrafts: { [SCOPE]: { "de::c:b": "Bulk B", "de::c:old": "Typed" } },
      editorDraftAuthors: { [SCOPE]: { "de::c:b": "bulk" } },
    });
    const first = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    expect(first.result.current.drafts.authorOf("de::c:old")).toBe("user");
    act(() => step(first.result.current.drafts));
    await flushAll();
    expect(settings.getSettings().editorDraftAuthors[SCOPE]).toEqual(stored);
    first.unmount();
    const again = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    expect(Object.fromEntries(again.result.current.drafts.draftAuthors)).toEqual(stored ?? {});
    expect(again.result.current.drafts.authorOf("de::c:old")).toBe("user");
  });

  it("a late write of an old screen changes only the writers of the cells it changed", async () => {
    const { persistence, settings } = await readyStore({ editorDrafts: { [SCOPE]: { "de::c:a": "A", "de::c:b": "B" } }, editorDraftAuthors: { [SCOPE]: { "de::c:a": "chat" } } });
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    // Elsewhere, meanwhile: the bulk run's draft on c:c is stored.
    await settings.saveSettings({
      ...settings.getSettings(),
      editorDrafts: { [SCOPE]: { "de::c:a": "A", "de::c:b": "B", "de::c:c": "C" } },
      editorDraftAuthors: { [SCOPE]: { "de::c:a": "chat", "de::c:c": "bulk" } },
    });
    act(() => result.current.drafts.setDraft({ ...de("c:a"), value: "A2", baseline: "" }, { flush: true }));
    await flushAll();
    expect(settings.getSettings().editorDraftAuthors[SCOPE]).toEqual({ "de::c:c": "bulk" });
  });

  it("drafts an older build stored, without bases, are read as before", async () => {
    const { persistence } = await readyStore({ editorDrafts: { [SCOPE]: { "de::c:a": "A" } } });
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    expect([...result.current.drafts.drafts]).toEqual([["de::c:a", "A"]]);
    expect(result.current.drafts.draftBases.size).toBe(0);
  });

  it("drafts brought back from commits never replace the user's own drafts or deletions", async () => {
    const { persistence } = await readyStore();
    const { result } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
    act(() => {
      result.current.drafts.setDraft({ ...de("c:a"), value: "typed", baseline: "A" });
      result.current.drafts.addDeletion(de("c:gone"));
    });
    act(() =>
      result.current.drafts.restoreDrafts(
        [
          { key: "de::c:a", text: "committed", base: "A0" },
          { key: "de::c:gone", text: "committed", base: "G" },
          { key: "de::c:b", text: "B1", base: "B" },
        ],
        ["de::c:a", "de::c:old"],
      ),
    );
    expect([...result.current.drafts.drafts]).toEqual([
      ["de::c:a", "typed"],
      ["de::c:b", "B1"],
    ]);
    expect([...result.current.drafts.draftBases]).toEqual([
      ["de::c:a", "A"],
      ["de::c:b", "B"],
    ]);
    expect([...result.current.drafts.deletions]).toEqual(["de::c:gone", "de::c:old"]);
  });

  it("a change made just before unmounting is still written", async () => {
    vi.useFakeTimers();
    try {
      const { persistence, settings } = await readyStore();
      const { result, unmount } = renderHook(() => useEditorState({ ...scope, defaults, persistence }));
      act(() => result.current.setState({ viewMode: "two" }));
      await vi.advanceTimersByTimeAsync(100);
      unmount();
      await vi.advanceTimersByTimeAsync(200);
      await flushAll();
      expect(settings.getSettings().editorViewState[editorViewKey(scope)]!.viewMode).toBe("two");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a new scope starts from its own restore", async () => {
    const other = { ...scope, branch: "dev" };
    const { persistence } = await readyStore({ editorDrafts: { [editorScopeKey(other)]: { "de::c:z": "Z" } } });
    const { result, rerender } = renderHook((p: typeof scope) => useEditorState({ ...p, defaults, persistence }), { initialProps: scope });
    expect(result.current.drafts.draftCount).toBe(0);
    rerender(other);
    expect(Object.fromEntries(result.current.drafts.drafts)).toEqual({ "de::c:z": "Z" });
  });
});
