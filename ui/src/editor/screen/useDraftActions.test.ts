import { renderHook } from "@testing-library/react";
import { buildLocaleModel } from "@/locale/localeModel";
import type { EditorState } from "@/editing/storedScopes";
import type { CommitPayload, DraftActions } from "@/editing/useEditorState";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { useDraftActions, type DraftActionsInput } from "./useDraftActions";

const model = buildLocaleModel(localeFiles({ en: { a: "Apple", gone: "Gone", n_one: "One nut", n_other: "Nuts" }, de: {} }), pluralProject);

describe("the editor's draft commit", () => {
  // Every path that writes a cell (the grid, the AI section, bulk translation, the chat) passes here.
  it.each<[string, boolean, CommitPayload]>([
    ["a plain row", true, { language: "de", rowId: "common:a", value: "Apfel", baseline: "" }],
    ["a plural form", true, { language: "de", rowId: "common:n", variantSuffix: "_one", value: "Eine Nuss", baseline: "" }],
    ["a plural group's own key", false, { language: "de", rowId: "common:n", value: "Eine Nuss", baseline: "" }],
    ["a row waiting for its deletion", false, { language: "de", rowId: "common:gone", value: "Weg", baseline: "" }],
  ])("%s: stored %s", (_name, stored, payload) => {
    const setDraft = vi.fn();
    const onCellCommitted = vi.fn();
    const input = {
      scope: "/r::main::web",
      model,
      state: {} as EditorState,
      setState: () => {},
      draftOps: { setDraft, endedDrafts: () => new Map() } as unknown as DraftActions,
      review: { onCellCommitted } as unknown as DraftActionsInput["review"],
      pendingDeletionRowIds: new Set(["common:gone"]),
      onKeyAdded: () => {},
    } as DraftActionsInput;
    const { result } = renderHook(() => useDraftActions(input));
    result.current.commitDraft(payload);
    expect(setDraft.mock.calls.map(([cell]) => cell)).toEqual(stored ? [payload] : []);
    expect(onCellCommitted).toHaveBeenCalledTimes(stored ? 1 : 0);
  });
});
