import { NOW, repo, scope, settle, setup, state } from "./editorPersistence.fixture";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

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
