// One chat turn's writes: checked against what the editor held when the model was asked, ended
// with the turn when the user discards or leaves the scope, and recorded so that one Undo on the
// answer brings back what it changed. No React here.
import { formatCellKey, type CellRef } from "@/editor/model/cellKeys";
import type { WriteRefusal, Writer } from "@/editor/state/backgroundWrites";
import type { EditorChatActions, EditorChatContext } from "./editorChatContext";

/** A cell the turn changed: its draft before the turn's first write and after its last (undefined: no draft). */
export interface CellChange {
  cell: CellRef;
  before: string | undefined;
  after: string | undefined;
}

/** A draft that was there before the answer and that the answer replaced or removed. */
export interface ChangedUserDraft {
  cell: CellRef;
  text: string;
}

export interface UndoOutcome {
  /** Cells brought back to what they held before the answer. */
  restored: number;
  /** Cells left alone: they changed again after the answer, or the editor refused the write. */
  kept: CellRef[];
}

/** What an answer changed, as its message shows it: Undo while its scope is open and it is done. */
export interface AnswerChanges {
  journal: TurnJournal;
  running: boolean;
  outcome: UndoOutcome | null;
}

export interface TurnJournal {
  noteCell(cell: CellRef, before: string | undefined, after: string | undefined): void;
  /** The row's viewed mark before the turn first touched it. */
  noteViewed(rowId: string, before: boolean): void;
  /** The draft the turn left in the cell; `NOT_WRITTEN` when the turn did not write it. */
  after(cell: CellRef): string | undefined | typeof NOT_WRITTEN;
  cells(): CellChange[];
  viewedBefore(): ReadonlyMap<string, boolean>;
  hasChanges(): boolean;
  userDrafts(): ChangedUserDraft[];
}

export const NOT_WRITTEN = Symbol("not written");

export function createTurnJournal(): TurnJournal {
  const cells = new Map<string, CellChange>();
  const viewed = new Map<string, boolean>();
  return {
    noteCell(cell, before, after) {
      const key = formatCellKey(cell);
      const known = cells.get(key);
      if (known) known.after = after;
      else cells.set(key, { cell, before, after });
    },
    noteViewed(rowId, before) {
      if (!viewed.has(rowId)) viewed.set(rowId, before);
    },
    after(cell) {
      const known = cells.get(formatCellKey(cell));
      return known ? known.after : NOT_WRITTEN;
    },
    cells: () => [...cells.values()],
    viewedBefore: () => viewed,
    hasChanges: () => [...cells.values()].some((c) => c.before !== c.after) || viewed.size > 0,
    userDrafts: () =>
      [...cells.values()].filter((c) => c.before !== undefined && c.before !== c.after).map((c) => ({ cell: c.cell, text: c.before! })),
  };
}

export interface ChatTurn {
  /** The editor's actions as the turn's tools get them: checked, cancellable and recorded. */
  actions: EditorChatActions;
  /** The model is being asked now: what the tools it calls write must find their cells as they are now. */
  asked(): void;
  /** Aborted when Discard, "Discard drafts" or leaving the scope cancels the turn. */
  readonly signal: AbortSignal;
  journal: TurnJournal;
  finish(): void;
}

const refOf = (cell: CellRef): CellRef => ({
  language: cell.language,
  rowId: cell.rowId,
  ...(cell.variantSuffix ? { variantSuffix: cell.variantSuffix } : {}),
});

/**
 * Starts a turn over the live context of its scope. The turn holds a writer of the scope for its
 * whole length, so the cancellations that stop background writers stop the turn too.
 */
export function startChatTurn(live: () => EditorChatContext): ChatTurn {
  const inner = () => live().actions;
  const writer = inner().startWriter();
  const journal = createTurnJournal();
  let since = inner().mark();

  const viewedNow = (rowId: string) => live().viewedRowIds?.has(rowId) ?? false;
  const prMode = () => live().viewedRowIds !== null && live().viewedRowIds !== undefined;
  // A cell that still holds what this turn wrote was not touched by anyone since: the turn may
  // write it again within the same step.
  const sinceFor = (cell: CellRef) => {
    const after = journal.after(cell);
    return after !== NOT_WRITTEN && inner().draftOf(cell) === after ? null : since;
  };
  // Runs one write of a cell and records it; a draft write takes the row's viewed mark off.
  const recorded = (cell: CellRef, touchesViewed: boolean, write: () => WriteRefusal | null): WriteRefusal | null => {
    if (writer.signal.aborted) return "cancelled";
    const before = inner().draftOf(cell);
    const wasViewed = touchesViewed && prMode() ? viewedNow(cell.rowId) : null;
    const refused = write();
    if (refused) return refused;
    journal.noteCell(cell, before, inner().draftOf(cell));
    // A draft write takes a viewed mark off; an unmarked row stays as it was.
    if (wasViewed) journal.noteViewed(cell.rowId, true);
    return null;
  };

  const actions: EditorChatActions = {
    setDraft(cell) {
      const ref = refOf(cell);
      return recorded(ref, true, () => inner().setDraft(cell, sinceFor(ref)));
    },
    revertDraft(cell) {
      const ref = refOf(cell);
      return recorded(ref, false, () => inner().revertDraft(ref, sinceFor(ref)));
    },
    startWriter(): Writer {
      const run = inner().startWriter();
      if (writer.signal.aborted) run.finish();
      return {
        signal: run.signal,
        write: (cell, value, seen) => recorded(refOf(cell), true, () => run.write(cell, value, seen)),
        writeMany(answers) {
          if (writer.signal.aborted) return answers.map(() => "cancelled" as const);
          const befores = answers.map(({ cell }) => inner().draftOf(cell));
          const viewedBefore = answers.map(({ cell }) => (prMode() ? viewedNow(cell.rowId) : false));
          const refusals = run.writeMany(answers);
          answers.forEach(({ cell }, i) => {
            if (refusals[i]) return;
            journal.noteCell(refOf(cell), befores[i], inner().draftOf(cell));
            if (viewedBefore[i]) journal.noteViewed(cell.rowId, true);
          });
          return refusals;
        },
        revert: (cell) => recorded(refOf(cell), false, () => run.revert(cell)),
        finish: run.finish,
      };
    },
    mark: () => since,
    draftOf: (cell) => inner().draftOf(cell),
    setView: (changes) => inner().setView(changes),
    setViewed(rowIds, viewed) {
      if (writer.signal.aborted) return;
      for (const rowId of rowIds) if (viewedNow(rowId) !== viewed) journal.noteViewed(rowId, !viewed);
      inner().setViewed(rowIds, viewed);
    },
    restoreRemoved(items) {
      if (writer.signal.aborted) return items.map(() => "cancelled" as const);
      const befores = items.map((item) => inner().draftOf(refOf(item)));
      const refusals = inner().restoreRemoved(items, since);
      items.forEach((item, i) => {
        if (!refusals[i]) journal.noteCell(refOf(item), befores[i], inner().draftOf(refOf(item)));
      });
      return refusals;
    },
    aiSuggestBatch: (request) => inner().aiSuggestBatch(request),
  };

  return {
    actions,
    asked() {
      since = inner().mark();
    },
    signal: writer.signal,
    journal,
    finish: writer.finish,
  };
}

/**
 * Brings back what the turn changed: each cell still holding what the turn left gets its earlier
 * draft (or none) again, and viewed marks go back to how they were. Cells changed since are kept.
 */
export function undoTurn(journal: TurnJournal, actions: EditorChatActions): UndoOutcome {
  const writer = actions.startWriter();
  const kept: CellRef[] = [];
  let restored = 0;
  try {
    for (const change of journal.cells()) {
      if (change.before === change.after) continue;
      if (actions.draftOf(change.cell) !== change.after) {
        kept.push(change.cell);
        continue;
      }
      const refused = change.before === undefined ? writer.revert(change.cell) : writer.write(change.cell, change.before, null);
      if (refused) kept.push(change.cell);
      else restored++;
    }
  } finally {
    writer.finish();
  }
  const mark: string[] = [];
  const unmark: string[] = [];
  for (const [rowId, was] of journal.viewedBefore()) (was ? mark : unmark).push(rowId);
  if (unmark.length > 0) actions.setViewed(unmark, false);
  if (mark.length > 0) actions.setViewed(mark, true);
  return { restored, kept };
}

/** The language of a cell as the answer names it, with its plural form: "DE", "RU _few". */
export function cellPlace(cell: CellRef): string {
  return cell.language.toUpperCase() + (cell.variantSuffix ? ` ${cell.variantSuffix}` : "");
}
