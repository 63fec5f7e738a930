// The editor screen's background writes: bulk translation, the AI section and the chat write
// through them, checked against the screen's live drafts, deletions and model when they land.
import { useEffect, useMemo, useRef } from "react";
import { cellContextOf } from "@/ai/cells/cellSuggestion";
import { parseCellKey, type CellRef } from "@/editor/model/cellKeys";
import type { LocaleModel } from "@/editor/model/localeModel";
import { createScopeWrites, type ScopeWrites } from "@/editor/state/backgroundWrites";
import type { CommitPayload, DraftActions } from "@/editor/state/useEditorState";

export interface ScopeWritesInput {
  scope: string;
  model: LocaleModel;
  draftOps: DraftActions;
  /** The screen's draft commit (viewed marks included); called with the newest one. */
  commitDraft: (payload: CommitPayload) => void;
  /** The screen's commit of many drafts at once, stored coalesced. */
  commitDrafts: (payloads: readonly CommitPayload[]) => void;
  revertDraft: (cell: CellRef) => void;
}

/** One object per scope; leaving the scope (unmount or another scope) cancels its writers. */
export function useScopeWrites({ scope, model, draftOps, commitDraft, commitDrafts, revertDraft }: ScopeWritesInput): ScopeWrites {
  const latest = useRef({ model, draftOps, commitDraft, commitDrafts, revertDraft });
  latest.current = { model, draftOps, commitDraft, commitDrafts, revertDraft };
  const writes = useMemo(
    () =>
      createScopeWrites({
        scope,
        read(cell) {
          const context = cellContextOf(cell, latest.current.model, latest.current.draftOps.current().drafts);
          return context && { current: context.currentTargetText, baseline: context.baseline, sourceText: context.sourceText };
        },
        hasDeletionOnRow(rowId) {
          for (const key of latest.current.draftOps.current().deletions) if (parseCellKey(key).rowId === rowId) return true;
          return false;
        },
        mark: () => latest.current.draftOps.changeMark(),
        changedSince: (cellKey, mark) => latest.current.draftOps.changedSince(cellKey, mark),
        setDraft: (cell, value, baseline) => latest.current.commitDraft({ ...cell, value, baseline }),
        setDrafts: (writes) => latest.current.commitDrafts(writes.map(({ cell, value, baseline }) => ({ ...cell, value, baseline }))),
        revertDraft: (cell) => latest.current.revertDraft(cell),
      }),
    [scope],
  );
  useEffect(() => {
    writes.open();
    return () => writes.close();
  }, [writes]);
  return writes;
}
