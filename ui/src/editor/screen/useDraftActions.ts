// What the editor screen does for its children: drafts, new and deleted keys, plural rows, the
// chat's writes. Every write is stored at once (`flush`), so a restart finds it.
import { useCallback } from "react";
import { useLatestCallback } from "@/components/hooks";
import { formatRowId, type CellRef } from "@/locale/cellKeys";
import { rowCellRefs } from "@/locale/cellQueries";
import type { LocaleModel } from "@/locale/localeModel";
import type { CommitPayload } from "@/editing/useEditorState";
import type { DraftAuthor } from "@/locale/draftAuthors";
import type { PrReview } from "@/editor/review/usePrReview";
import { revealNewKey } from "@/editor/sidebar/viewRules";
import type { EditorState } from "@/editing/storedScopes";
import type { DraftActions, EditorStateChanges } from "@/editing/useEditorState";
import { editorChatActions } from "./chatContext";
import { useScopeWrites } from "./useScopeWrites";

const flush = { flush: true };
// A background writer's answers are stored at most once a second while they stream in.
const COALESCED = { coalesce: true, debounceMs: 1000 };

export interface DraftActionsInput {
  /** The scope key of the drafts (repository, branch, project). */
  scope: string;
  model: LocaleModel;
  state: EditorState;
  setState: (changes: EditorStateChanges) => void;
  draftOps: DraftActions;
  review: Pick<PrReview, "onCellCommitted" | "restoreOld" | "markAllVisible" | "unmarkAllVisible" | "setRemovedSectionCollapsed" | "removedSectionCollapsed">;
  pendingDeletionRowIds: ReadonlySet<string>;
  /** A key was added: the grid scrolls to its row. */
  onKeyAdded: (rowId: string) => void;
}

export function useDraftActions(input: DraftActionsInput) {
  const { model, state, setState, draftOps, review, pendingDeletionRowIds, onKeyAdded } = input;
  const source = model.sourceLanguage;
  const { onCellCommitted } = review;

  // A row waiting for its deletion takes no edits, and a plural group only through its forms and
  // its own key when it has one: a draft on a group's base without a key of that name would be
  // saved as a stray plain key beside the forms.
  const commitDraft = useCallback(
    (payload: CommitPayload, author?: DraftAuthor) => {
      if (pendingDeletionRowIds.has(payload.rowId)) return;
      const row = model.byRowId.get(payload.rowId);
      if (!payload.variantSuffix && row?.isPluralGroup && !row.ownKey) return;
      draftOps.setDraft(payload, author ? { ...flush, author } : flush);
      onCellCommitted(payload.rowId);
    },
    [pendingDeletionRowIds, model, draftOps, onCellCommitted],
  );
  // Many answers of a background writer at once: one change of the drafts, stored coalesced.
  const commitDrafts = useCallback(
    (payloads: readonly CommitPayload[], author?: DraftAuthor) => {
      const taken = payloads.filter((payload) => {
        if (pendingDeletionRowIds.has(payload.rowId)) return false;
        const row = model.byRowId.get(payload.rowId);
        return !(!payload.variantSuffix && row?.isPluralGroup && !row.ownKey);
      });
      if (taken.length === 0) return;
      draftOps.setDrafts(taken, author ? { ...COALESCED, author } : COALESCED);
      for (const rowId of new Set(taken.map((p) => p.rowId))) onCellCommitted(rowId);
    },
    [pendingDeletionRowIds, model, draftOps, onCellCommitted],
  );
  const revertDraft = useCallback((cell: CellRef) => draftOps.revertDraft(cell, flush), [draftOps]);
  const writes = useScopeWrites({ scope: input.scope, model, draftOps, commitDraft, commitDrafts, revertDraft });

  const addKey = useCallback(
    (namespace: string, keyPath: string, value: string) => {
      const rowId = formatRowId(namespace, keyPath);
      draftOps.setDraft({ language: source, rowId, value, baseline: "" }, flush);
      const changes = revealNewKey(state, { namespace, keyPath, value });
      if (Object.keys(changes).length > 0) setState(changes);
      onKeyAdded(rowId);
    },
    [draftOps, source, state, setState, onKeyAdded],
  );
  const removeNewKey = useCallback(
    (rowId: string) => {
      for (const language of model.languages) draftOps.revertDraft({ language, rowId }, flush);
    },
    [model, draftOps],
  );
  const rowRefs = useCallback(
    (rowId: string): CellRef[] => {
      const row = model.byRowId.get(rowId);
      return row ? rowCellRefs(row, model.languages) : model.languages.map((language) => ({ language, rowId }));
    },
    [model],
  );
  const deleteRow = useCallback(
    (rowId: string) => {
      for (const cell of rowRefs(rowId)) draftOps.addDeletion(cell, flush);
    },
    [rowRefs, draftOps],
  );
  const undoDeleteRow = useCallback(
    (rowId: string) => {
      for (const cell of rowRefs(rowId)) draftOps.removeDeletion(cell, flush);
    },
    [rowRefs, draftOps],
  );
  const togglePlural = useCallback(
    (rowId: string) => {
      const ids = state.expandedPluralRowIds;
      setState({ expandedPluralRowIds: ids.includes(rowId) ? ids.filter((id) => id !== rowId) : [...ids, rowId] });
    },
    [state.expandedPluralRowIds, setState],
  );

  // The grid gets callbacks that keep their identity, so it renders only when what it shows changes.
  const gridTogglePlural = useLatestCallback(togglePlural);
  const gridCommitDraft = useLatestCallback(commitDraft);
  const gridRevertDraft = useLatestCallback(revertDraft);
  const gridRemoveNewKey = useLatestCallback(removeNewKey);
  const gridUndoDeleteRow = useLatestCallback(undoDeleteRow);
  const gridRestoreOld = useLatestCallback(review.restoreOld);
  const grid = {
    togglePlural: gridTogglePlural,
    commitDraft: gridCommitDraft,
    revertDraft: gridRevertDraft,
    removeNewKey: gridRemoveNewKey,
    undoDeleteRow: gridUndoDeleteRow,
    restoreOld: gridRestoreOld,
  };

  return {
    commitDraft,
    addKey,
    deleteRow,
    discardAll: () => draftOps.clearAllChanges(flush),
    removeDeletions: (cellKeys: readonly string[]) => draftOps.removeDeletions(cellKeys, flush),
    pruneDrafts: (lookup: (cellKey: string) => string | undefined) => draftOps.pruneAgainstBaseline(lookup, flush),
    grid,
    writes,
    chat: editorChatActions(input, writes),
  };
}
