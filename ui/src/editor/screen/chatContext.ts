// What the editor screen hands the chat: the snapshot of its rows and view, and its own actions
// for the chat's writes.
import { aiSuggestBatch } from "@/ai/aiCommands";
import { buildEditorChatContext, type EditorChatActions, type EditorChatContextInput } from "@/ai/chat/editorChatContext";
import { formatCellKey } from "@/editor/model/cellKeys";
import { isCellBeingEdited, writeOnce, type ScopeWrites } from "@/editor/state/backgroundWrites";
import type { PrReview } from "@/editor/review/usePrReview";
import type { EditorState } from "@/editor/state/editorPersistence";
import type { DraftActions, EditorStateChanges } from "@/editor/state/useEditorState";

const flush = { flush: true };

export interface ChatActionsInput {
  setState: (changes: EditorStateChanges) => void;
  draftOps: Pick<DraftActions, "setDraft">;
  review: Pick<PrReview, "markAllVisible" | "unmarkAllVisible" | "setRemovedSectionCollapsed">;
}

/** The chat's writes, through the screen's background writes: checked against the screen as it is when they land. */
export function editorChatActions(input: ChatActionsInput, writes: ScopeWrites): EditorChatActions {
  const { setState, draftOps, review } = input;
  return {
    setDraft: ({ value, baseline: _baseline, ...cell }) => writeOnce(writes, (writer) => writer.write(cell, value, null)),
    revertDraft: (cell) => writeOnce(writes, (writer) => writer.revert(cell)),
    startWriter: () => writes.start(),
    mark: () => writes.mark(),
    setView: ({ removedSectionCollapsed, ...view }) => {
      if (removedSectionCollapsed !== undefined) review.setRemovedSectionCollapsed(removedSectionCollapsed);
      if (Object.keys(view).length > 0) setState(view);
    },
    setViewed: (rowIds, viewed) => (viewed ? review.markAllVisible(rowIds) : review.unmarkAllVisible(rowIds)),
    // A removed key comes back as a draft over an empty baseline, unless the user is typing in it.
    restoreRemoved: (items) =>
      writeOnce(writes, (writer) => {
        if (writer.signal.aborted) return;
        for (const item of items) {
          const { value: _value, ...cell } = item;
          if (!isCellBeingEdited(formatCellKey(cell))) draftOps.setDraft({ ...item, baseline: "" }, flush);
        }
      }),
    aiSuggestBatch,
  };
}

/** The chat's snapshot of the screen, its view taken from the editor state. */
export function screenChatContext(input: Omit<EditorChatContextInput, "view" | "drafts" | "deletions"> & { state: EditorState }) {
  const { state, ...rest } = input;
  const { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces, drafts, deletions } = state;
  return buildEditorChatContext({ ...rest, drafts, deletions, view: { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces } });
}
