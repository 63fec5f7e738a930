import { describe, expect, it, vi } from "vitest";
import type { ChatViewChanges } from "@/ai/chat/editorChatContext";
import type { DraftActions } from "@/editor/state/useEditorState";
import { editorChatActions } from "./useDraftActions";

function setup() {
  const setState = vi.fn();
  const draftOps = { setDraft: vi.fn() } as unknown as DraftActions;
  const review = { setRemovedSectionCollapsed: vi.fn(), markAllVisible: vi.fn(), unmarkAllVisible: vi.fn(), onCellCommitted: vi.fn(), restoreOld: vi.fn() };
  const commitDraft = vi.fn();
  const revertDraft = vi.fn();
  const actions = editorChatActions({ setState, draftOps, review }, commitDraft, revertDraft);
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
      [{ rowId: "c:items", language: "de", variantSuffix: "_one", value: "Ein", baseline: "" }, { flush: true }],
      [{ rowId: "c:old", language: "en", value: "Old", baseline: "" }, { flush: true }],
    ]);
    expect(actions.setDraft).toBe(commitDraft);
    expect(actions.revertDraft).toBe(revertDraft);
  });
});
