// The editor screen's background writes: bulk translation, the AI section and the chat write
// through them, checked against the screen's live drafts, deletions and model when they land.
import { useEffect, useMemo, useRef } from "react";
import { cellContextOf } from "@/ai/cells/cellSuggestion";
import { parseCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftMap } from "@/locale/drafts";
import type { DraftAuthor } from "@/locale/draftAuthors";
import type { LocaleModel } from "@/locale/localeModel";
import { createScopeWrites, type ScopeWrites } from "@/editing/backgroundWrites";
import type { CommitPayload, DraftActions } from "@/editing/useEditorState";

export interface ScopeWritesInput {
  scope: string;
  model: LocaleModel;
  draftOps: DraftActions;
  /** The screen's draft commit (viewed marks included); called with the newest one. */
  commitDraft: (payload: CommitPayload, author?: DraftAuthor) => void;
  /** The screen's commit of many drafts at once, stored coalesced. */
  commitDrafts: (payloads: readonly CommitPayload[], author?: DraftAuthor) => void;
  revertDraft: (cell: CellRef) => void;
}

/** One object per scope; leaving the scope (unmount or another scope) cancels its writers. */
export function useScopeWrites({ scope, model, draftOps, commitDraft, commitDrafts, revertDraft }: ScopeWritesInput): ScopeWrites {
  const latest = useRef({ model, draftOps, commitDraft, commitDrafts, revertDraft });
  latest.current = { model, draftOps, commitDraft, commitDrafts, revertDraft };
  // A save ends its drafts at once but the model shows the old saved values until the files are
  // read again: drafts ended after this model was built still show the source text the user saved.
  const endedAtModel = useRef<{ model: LocaleModel; ended: DraftMap } | null>(null);
  if (endedAtModel.current?.model !== model) endedAtModel.current = { model, ended: draftOps.endedDrafts() };
  const overlay = useRef<{ drafts: DraftMap; ended: DraftMap; both: DraftMap } | null>(null);
  const sourceDrafts = (drafts: DraftMap): DraftMap | null => {
    const ended = latest.current.draftOps.endedDrafts();
    if (ended.size === 0 || ended === endedAtModel.current?.ended) return null;
    if (overlay.current?.drafts !== drafts || overlay.current.ended !== ended) overlay.current = { drafts, ended, both: new Map([...ended, ...drafts]) };
    return overlay.current.both;
  };
  const writes = useMemo(
    () =>
      createScopeWrites({
        scope,
        read(cell) {
          const { model: now, draftOps: ops } = latest.current;
          const drafts = ops.current().drafts;
          const context = cellContextOf(cell, now, drafts);
          if (!context) return null;
          const saved = sourceDrafts(drafts);
          const sourceText = saved ? (cellContextOf(cell, now, saved)?.sourceText ?? context.sourceText) : context.sourceText;
          return { current: context.currentTargetText, baseline: context.baseline, sourceText };
        },
        hasDeletionOnRow(rowId) {
          for (const key of latest.current.draftOps.current().deletions) if (parseCellKey(key).rowId === rowId) return true;
          return false;
        },
        mark: () => latest.current.draftOps.changeMark(),
        changedSince: (cellKey, mark) => latest.current.draftOps.changedSince(cellKey, mark),
        setDraft: (cell, value, baseline, author) => latest.current.commitDraft({ ...cell, value, baseline }, author),
        setDrafts: (writes, author) => latest.current.commitDrafts(writes.map(({ cell, value, baseline }) => ({ ...cell, value, baseline })), author),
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
