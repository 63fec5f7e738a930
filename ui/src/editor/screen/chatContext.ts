// What the editor screen hands the chat: the snapshot of its rows and view, and its own actions
// for the chat's writes.
import { aiSuggestBatch } from "@/ai/aiCommands";
import { buildEditorChatContext, type EditorChatActions, type EditorChatContextInput } from "@/ai/chat/editorChatContext";
import { cellContextOf } from "@/ai/cells/cellSuggestion";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { LocaleModel } from "@/locale/localeModel";
import { isCellBeingEdited, writeOnce, type CellSeen, type ScopeWrites, type WriteRefusal } from "@/editing/backgroundWrites";
import type { PrReview } from "@/editor/review/usePrReview";
import type { EditorState } from "@/editing/storedScopes";
import type { DraftActions, EditorStateChanges } from "@/editing/useEditorState";

const flush = { flush: true };

export interface ChatActionsInput {
  model: LocaleModel;
  state: Pick<EditorState, "targetLanguage" | "showAllLanguages" | "filterChip" | "searchQuery" | "namespaces">;
  setState: (changes: EditorStateChanges) => void;
  draftOps: Pick<DraftActions, "setDraft" | "current" | "changedSince" | "authorOf">;
  review: Pick<PrReview, "markAllVisible" | "unmarkAllVisible" | "setRemovedSectionCollapsed"> & Partial<Pick<PrReview, "removedSectionCollapsed">>;
}

/** The chat's writes, through the screen's background writes: checked against the screen as it is when they land. */
export function editorChatActions(input: ChatActionsInput, writes: ScopeWrites): EditorChatActions {
  const { model, state, setState, draftOps, review } = input;
  const changedAfter = (cell: CellRef, since: number | null | undefined) =>
    since !== null && since !== undefined && draftOps.changedSince(formatCellKey(cell), since);
  // What the model saw when it was asked: the cell as it is now, unless it changed after `since`.
  const seenAt = (cell: CellRef, since: number | null | undefined): CellSeen | null => {
    if (since === null || since === undefined) return null;
    const context = cellContextOf(cell, model, draftOps.current().drafts);
    return context && { current: context.currentTargetText, baseline: context.baseline, sourceText: context.sourceText, mark: since };
  };
  return {
    setDraft: ({ value, baseline: _baseline, ...cell }, since) => writeOnce(writes, (writer) => writer.write(cell, value, seenAt(cell, since)), "chat"),
    revertDraft: (cell, since) => writeOnce(writes, (writer) => (changedAfter(cell, since) ? "changed" : writer.revert(cell)), "chat"),
    draftOf: (cell) => draftOps.current().drafts.get(formatCellKey(cell)),
    authorOf: (cell) => draftOps.authorOf(formatCellKey(cell)),
    savedOf: (cell) => cellContextOf(cell, model, draftOps.current().drafts)?.baseline,
    viewNow: () => ({
      targetLanguage: state.targetLanguage,
      showAllLanguages: state.showAllLanguages,
      filterChip: state.filterChip,
      searchQuery: state.searchQuery,
      namespaces: [...state.namespaces],
      ...(review.removedSectionCollapsed !== undefined ? { removedSectionCollapsed: review.removedSectionCollapsed } : {}),
    }),
    claimCells: (cells) => cells.length,
    startWriter: () => writes.start("chat"),
    mark: () => writes.mark(),
    setView: ({ removedSectionCollapsed, ...view }) => {
      if (removedSectionCollapsed !== undefined) review.setRemovedSectionCollapsed(removedSectionCollapsed);
      if (Object.keys(view).length > 0) setState(view);
    },
    setViewed: (rowIds, viewed) => (viewed ? review.markAllVisible(rowIds) : review.unmarkAllVisible(rowIds)),
    // A removed key comes back as a draft over an empty baseline, unless the user is typing in it
    // or changed it after the model was asked.
    restoreRemoved: (items, since) =>
      writeOnce(writes, (writer) =>
        items.map((item): WriteRefusal | null => {
          if (writer.signal.aborted) return "cancelled";
          const { value: _value, ...cell } = item;
          if (isCellBeingEdited(formatCellKey(cell))) return "editing";
          if (changedAfter(cell, since)) return "changed";
          draftOps.setDraft({ ...item, baseline: "" }, { ...flush, author: "chat" });
          return null;
        }),
      ),
    aiSuggestBatch,
  };
}

/** The chat's snapshot of the screen, its view taken from the editor state. */
export function screenChatContext(input: Omit<EditorChatContextInput, "view" | "drafts" | "deletions"> & { state: EditorState }) {
  const { state, ...rest } = input;
  const { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces, drafts, deletions } = state;
  return buildEditorChatContext({ ...rest, drafts, deletions, view: { targetLanguage, showAllLanguages, filterChip, searchQuery, namespaces } });
}
