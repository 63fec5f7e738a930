import { describe, expect, it, vi } from "vitest";
import type { ChatViewChanges } from "@/ai/chat/editorChatContext";
import type { DraftActions } from "@/editing/useEditorState";
import { buildLocaleModel } from "@/locale/localeModel";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import { testScopeWrites } from "@/test-support/scopeWrites";
import { editorChatActions, screenChatContext } from "./chatContext";

const model = buildLocaleModel(localeFiles({ en: { a: "A" }, de: {} }), pluralProject);

function setup() {
  const setState = vi.fn();
  const draftOps = { setDraft: vi.fn(), current: () => ({ drafts: new Map(), deletions: new Set() }), changedSince: () => false } as unknown as DraftActions;
  const review = { setRemovedSectionCollapsed: vi.fn(), markAllVisible: vi.fn(), unmarkAllVisible: vi.fn(), onCellCommitted: vi.fn(), restoreOld: vi.fn() };
  const commitDraft = vi.fn();
  const revertDraft = vi.fn();
  const writes = testScopeWrites(model, { commit: commitDraft, revert: revertDraft });
  const actions = editorChatActions({ model, state: editorDefaults(model), setState, draftOps, review }, writes);
  return { actions, setState, draftOps, review, commitDraft, revertDraft };
}

describe("the chat's actions on the editor screen", () => {
  const views: { changes: ChatViewChanges; state: unknown; collapsed: boolean | null }[] = [
    { changes: { removedSectionCollapsed: true }, state: null, collapsed: true },
    { changes: { filterChip: "untranslated", namespaces: ["common"] }, state: { filterChip: "untranslated", namespaces: ["common"] }, collapsed: null },
    { changes: { targetLanguage: "de", removedSectionCollapsed: false }, state: { targetLanguage: "de" }, collapsed: false },
    { changes: {}, state: null, collapsed: null },
  ];
  it.each(views)("setView($changes) changes the view and the removed section apart", ({ changes, state, collapsed }) => {
    const { actions, setState, review } = setup();
    actions.setView(changes);
    expect(setState.mock.calls).toEqual(state === null ? [] : [[state]]);
    expect(review.setRemovedSectionCollapsed.mock.calls).toEqual(collapsed === null ? [] : [[collapsed]]);
  });

  it("setViewed marks or unmarks the rows", () => {
    const { actions, review } = setup();
    actions.setViewed(["c:a"], true);
    actions.setViewed(["c:b"], false);
    expect(review.markAllVisible.mock.calls).toEqual([[["c:a"]]]);
    expect(review.unmarkAllVisible.mock.calls).toEqual([[["c:b"]]]);
  });

  it("a restored cell becomes a draft against an empty baseline, stored at once; writes go through the screen's own", () => {
    const { actions, draftOps, commitDraft, revertDraft } = setup();
    actions.restoreRemoved([
      { rowId: "c:items", language: "de", variantSuffix: "_one", value: "Ein" },
      { rowId: "c:old", language: "en", value: "Old" },
    ]);
    expect(vi.mocked(draftOps.setDraft).mock.calls).toEqual([
      [{ rowId: "c:items", language: "de", variantSuffix: "_one", value: "Ein", baseline: "" }, { flush: true, author: "chat" }],
      [{ rowId: "c:old", language: "en", value: "Old", baseline: "" }, { flush: true, author: "chat" }],
    ]);
    expect(actions.setDraft({ language: "de", rowId: "common:a", value: "Ah", baseline: "" })).toBeNull();
    expect(actions.revertDraft({ language: "de", rowId: "common:a" })).toBeNull();
    expect(commitDraft.mock.calls).toEqual([[{ language: "de", rowId: "common:a", value: "Ah", baseline: "" }]]);
    expect(revertDraft.mock.calls).toEqual([[{ language: "de", rowId: "common:a" }]]);
  });
});

describe("the chat's snapshot of the editor screen", () => {
  it("takes the view, the drafts and the deletions from the editor state, and nothing else of it", () => {
    const parsed = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] }));
    if (!parsed.ok) throw new Error("fixture");
    const model = buildLocaleModel(localeFiles({ en: { a: "A" }, de: { a: "" } }), parsed.config.projects[0]!);
    const drafts = new Map([["de::common:a", "Ah"]]);
    const deletions = new Set(["en::common:b"]);
    const state = { ...editorDefaults(model), drafts, deletions, targetLanguage: "de", showAllLanguages: false, filterChip: "modified" as const, searchQuery: "a", namespaces: ["common"], viewMode: "two" as const };
    const { actions } = setup();
    const context = screenChatContext({
      repoPath: "/repos/site",
      branchName: "main",
      project: parsed.config.projects[0]!,
      prNumber: null,
      model,
      rows: model.rows,
      filteredRows: model.rows,
      diff: undefined,
      viewedRowIds: new Set(),
      state,
      prompts: {},
      actions,
    });
    expect(context.view).toEqual({ targetLanguage: "de", showAllLanguages: false, filterChip: "modified", searchQuery: "a", namespaces: ["common"] });
    expect(context.drafts).toBe(drafts);
    expect(context.deletions).toBe(deletions);
    expect(context.scope).toEqual({ repo: "site", branch: "main", project: "web", prNumber: null });
    expect(context.actions).toBe(actions);
  });
});
