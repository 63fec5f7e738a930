import { NOW, repo, SCOPE, scope, settle, setup, state, VIEW } from "./editorPersistence.fixture";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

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
