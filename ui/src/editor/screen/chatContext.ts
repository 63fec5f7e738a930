// What the editor screen hands the chat: the snapshot of its rows and view, and its own actions
// for the chat's writes.
import { aiSuggestBatch } from "@/ai/aiCommands";
import { buildEditorChatContext, type EditorChatActions, type EditorChatContextInput } from "@/ai/chat/editorChatContext";
import type { CellRef } from "@/editor/model/cellKeys";
import type { CommitPayload } from "@/editor/state/useEditorState";
import type { PrReview } from "@/editor/review/usePrReview";
import type { EditorState } from "@/editor/state/editorPersistence";
import type { DraftActions, EditorStateChanges } from "@/editor/state/useEditorState";

const flush = { flush: true };

export interface ChatActionsInput {
  setState: (changes: EditorStateChanges) => void;
  draftOps: Pick<DraftActions, "setDraft">;
  review: Pick<PrReview, "markAllVisible" | "unmarkAllVisible" | "setRemovedSectionCollapsed">;
}

/** The chat's writes, on the screen's own actions. */
export function editorChatActions(
  input: ChatActionsInput,
  commitDraft: (payload: CommitPayload) => void,
  revertDraft: (cell: CellRef) => void,
): EditorChatActions {
  const { setState, draftOps, review } = input;
  return {
    setDraft: commitDraft,
    revertDraft,
    setView: ({ removedSectionCollapsed, ...view }) => {
      if (removedSectionCollapsed !== undefined) review.setRemovedSectionCollapsed(removedSectionCollapsed);
      if (Object.keys(view).length > 0) setState(view);
    },
    setViewed: (rowIds, viewed) => (viewed ? review.markAllVisible(rowIds) : review.unmarkAllVisible(rowIds)),
    restoreRemoved: (items) => {
      for (const item of items) draftOps.setDraft({ ...item, baseline: "" }, flush);
    },
    aiSuggestBatch,
  };
}

/** The chat's snapshot of the screen, its view taken from the editor state. */
export function screenChatContext(input: Omit<EditorChatContextInput, "view" | "drafts" | "deletions"> & { state: EditorState }) {
  const { state, ...rest } = input;
  const { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces, drafts, deletions } = state;
  return buildEditorChatContext({ ...rest, drafts, deletions, view: { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces } });
}
