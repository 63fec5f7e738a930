// One chat turn's writes: checked against what the editor held when the model was asked, ended
// with the turn when the user discards or leaves the scope, capped for the whole turn, and recorded
// so that one Undo on the answer brings back what it changed. No React here.
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftAuthor } from "@/locale/draftAuthors";
import type { Writer } from "@/editing/backgroundWrites";
import {
  MAX_CELLS_PER_TURN,
  type ChatViewChanges,
  type ChatViewNow,
  type ChatWriteRefusal,
  type EditorChatActions,
  type EditorChatContext,
} from "./editorChatContext";

/** A cell the turn changed: its draft before the turn's first write and after its last (undefined: no draft). */
export interface CellChange {
  cell: CellRef;
  before: string | undefined;
  /** Who wrote the draft that was there before the turn. */
  beforeAuthor: DraftAuthor;
  after: string | undefined;
}

/** A draft that was there before the answer and that the answer replaced or removed, with its writer. */
export interface ReplacedDraft {
  cell: CellRef;
  text: string;
  author: DraftAuthor;
}

/**
 * Why Undo left a cell as it is: the user changed it after the answer (or was typing in it), a
 * Save committed the answer's text, or a later answer wrote over it.
 */
export type KeptReason = "changed" | "saved" | "later-answer";

export interface KeptCell {
  cell: CellRef;
  reason: KeptReason;
}

export interface UndoOutcome {
  /** Cells brought back to what they held before the answer. */
  restored: number;
  /** Cells left alone, and why. */
  kept: KeptCell[];
  /** The view settings the answer steered that are back as they were. */
  viewRestored: number;
  /** The view settings the answer steered that were changed again since and stay. */
  viewKept: number;
}

/** What an answer changed, as its message shows it: Undo while its scope is open and it is done. */
export interface AnswerChanges {
  journal: TurnJournal;
  running: boolean;
  outcome: UndoOutcome | null;
}

export type ViewField = keyof ChatViewNow;

export interface Change<T> {
  before: T;
  after: T;
}

export interface TurnJournal {
  noteCell(cell: CellRef, before: string | undefined, beforeAuthor: DraftAuthor, after: string | undefined): void;
  /** The row's viewed mark before the turn first changed it, and after its last change. */
  noteViewed(rowId: string, before: boolean, after: boolean): void;
  /** A view setting before the turn first steered it, and after its last change. */
  noteView(field: ViewField, before: unknown, after: unknown): void;
  /** The draft the turn left in the cell; `NOT_WRITTEN` when the turn did not write it. */
  after(cell: CellRef): string | undefined | typeof NOT_WRITTEN;
  /** The turn's change of the cell key, if it wrote it. */
  change(cellKey: string): CellChange | undefined;
  cells(): CellChange[];
  viewed(): ReadonlyMap<string, Change<boolean>>;
  view(): ReadonlyMap<ViewField, Change<unknown>>;
  hasChanges(): boolean;
  /** The drafts the answer replaced or removed, each with the writer it had. */
  replacedDrafts(): ReplacedDraft[];
}

export const NOT_WRITTEN = Symbol("not written");

/** Equal view values: texts and flags by value, namespace lists element by element. */
function sameValue(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return a === b;
}

export function createTurnJournal(): TurnJournal {
  const cells = new Map<string, CellChange>();
  const viewed = new Map<string, Change<boolean>>();
  const view = new Map<ViewField, Change<unknown>>();
  return {
    noteCell(cell, before, beforeAuthor, after) {
      const key = formatCellKey(cell);
      const known = cells.get(key);
      if (known) known.after = after;
      else cells.set(key, { cell, before, beforeAuthor: before === undefined ? "user" : beforeAuthor, after });
    },
    noteViewed(rowId, before, after) {
      const known = viewed.get(rowId);
      if (known) known.after = after;
      else viewed.set(rowId, { before, after });
    },
    noteView(field, before, after) {
      const known = view.get(field);
      if (known) known.after = after;
      else view.set(field, { before, after });
    },
    after(cell) {
      const known = cells.get(formatCellKey(cell));
      return known ? known.after : NOT_WRITTEN;
    },
    change: (cellKey) => cells.get(cellKey),
    cells: () => [...cells.values()],
    viewed: () => viewed,
    view: () => view,
    hasChanges: () =>
      [...cells.values()].some((c) => c.before !== c.after) ||
      [...viewed.values()].some((c) => c.before !== c.after) ||
      [...view.values()].some((c) => !sameValue(c.before, c.after)),
    replacedDrafts: () =>
      [...cells.values()]
        .filter((c) => c.before !== undefined && c.before !== c.after)
        .map((c) => ({ cell: c.cell, text: c.before!, author: c.beforeAuthor })),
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
  // The cells this turn has taken room for in its cap, over all its calls.
  const claimed = new Set<string>();
  const hasRoom = (key: string) => claimed.has(key) || claimed.size < MAX_CELLS_PER_TURN;

  const viewedNow = (rowId: string) => live().viewedRowIds?.has(rowId) ?? false;
  const prMode = () => live().viewedRowIds !== null && live().viewedRowIds !== undefined;
  // A cell that still holds what this turn wrote was not touched by anyone since: the turn may
  // write it again within the same step.
  const sinceFor = (cell: CellRef) => {
    const after = journal.after(cell);
    return after !== NOT_WRITTEN && inner().draftOf(cell) === after ? null : since;
  };
  // Runs one write of a cell and records it; a draft write takes the row's viewed mark off.
  const recorded = (cell: CellRef, touchesViewed: boolean, write: () => ChatWriteRefusal | null): ChatWriteRefusal | null => {
    if (writer.signal.aborted) return "cancelled";
    const before = inner().draftOf(cell);
    const author = inner().authorOf(cell);
    const wasViewed = touchesViewed && prMode() ? viewedNow(cell.rowId) : null;
    const refused = write();
    if (refused) return refused;
    journal.noteCell(cell, before, author, inner().draftOf(cell));
    // A draft write takes a viewed mark off; an unmarked row stays as it was.
    if (wasViewed) journal.noteViewed(cell.rowId, true, false);
    return null;
  };
  // An immediate write (set_translations, revert_drafts) takes room in the turn's cap.
  const capped = (cell: CellRef, touchesViewed: boolean, write: () => ChatWriteRefusal | null): ChatWriteRefusal | null => {
    const key = formatCellKey(cell);
    if (!writer.signal.aborted && !hasRoom(key)) return "capped";
    const refused = recorded(cell, touchesViewed, write);
    if (!refused) claimed.add(key);
    return refused;
  };

  const actions: EditorChatActions = {
    setDraft(cell) {
      const ref = refOf(cell);
      return capped(ref, true, () => inner().setDraft(cell, sinceFor(ref)));
    },
    revertDraft(cell) {
      const ref = refOf(cell);
      return capped(ref, false, () => inner().revertDraft(ref, sinceFor(ref)));
    },
    startWriter(): Writer {
      const run = inner().startWriter();
      if (writer.signal.aborted) run.finish();
      return {
        signal: run.signal,
        write: (cell, value, seen, author) => {
          const refused = recorded(refOf(cell), true, () => run.write(cell, value, seen, author));
          return refused === "capped" ? "cancelled" : refused;
        },
        writeMany(answers) {
          if (writer.signal.aborted) return answers.map(() => "cancelled" as const);
          const befores = answers.map(({ cell }) => inner().draftOf(cell));
          const authors = answers.map(({ cell }) => inner().authorOf(cell));
          const viewedBefore = answers.map(({ cell }) => (prMode() ? viewedNow(cell.rowId) : false));
          const refusals = run.writeMany(answers);
          answers.forEach(({ cell }, i) => {
            if (refusals[i]) return;
            journal.noteCell(refOf(cell), befores[i], authors[i]!, inner().draftOf(cell));
            if (viewedBefore[i]) journal.noteViewed(cell.rowId, true, false);
          });
          return refusals;
        },
        revert: (cell) => {
          const refused = recorded(refOf(cell), false, () => run.revert(cell));
          return refused === "capped" ? "cancelled" : refused;
        },
        finish: run.finish,
      };
    },
    mark: () => since,
    draftOf: (cell) => inner().draftOf(cell),
    authorOf: (cell) => inner().authorOf(cell),
    savedOf: (cell) => inner().savedOf(cell),
    viewNow: () => inner().viewNow(),
    claimCells(cells) {
      let room = 0;
      for (const cell of cells) {
        const key = formatCellKey(cell);
        if (!hasRoom(key)) break;
        claimed.add(key);
        room++;
      }
      return room;
    },
    setView(changes) {
      const before = inner().viewNow();
      for (const [field, value] of Object.entries(changes) as [ViewField, unknown][]) {
        if (field in before) journal.noteView(field, before[field], value);
      }
      inner().setView(changes);
    },
    setViewed(rowIds, viewed) {
      if (writer.signal.aborted) return;
      for (const rowId of rowIds) if (viewedNow(rowId) !== viewed) journal.noteViewed(rowId, !viewed, viewed);
      inner().setViewed(rowIds, viewed);
    },
    restoreRemoved(items) {
      if (writer.signal.aborted) return items.map(() => "cancelled" as const);
      const befores = items.map((item) => inner().draftOf(refOf(item)));
      const authors = items.map((item) => inner().authorOf(refOf(item)));
      const refusals = inner().restoreRemoved(items, since);
      items.forEach((item, i) => {
        if (!refusals[i]) journal.noteCell(refOf(item), befores[i], authors[i]!, inner().draftOf(refOf(item)));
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

/** An answer of the scope, in the order they were given, and whether its Undo has run. */
export interface TurnRecord {
  journal: TurnJournal;
  undone: boolean;
}

/** What Undo works against: the screen's own actions and, in pull-request mode, the viewed rows. */
export interface UndoTarget {
  actions: EditorChatActions;
  viewedRowIds: ReadonlySet<string> | null;
}

// What was there before the answer, once the answers before it that Undo already took back are
// skipped: an earlier answer that was undone while this one's text sat over its own gives way to
// what was there before it, as if it had never run.
function cellBeforeTurn(change: CellChange, key: string, earlier: readonly TurnRecord[]): { text: string | undefined; author: DraftAuthor } {
  let text = change.before;
  let author = change.beforeAuthor;
  for (const record of earlier) {
    const c = record.journal.change(key);
    if (!c || c.before === c.after) continue;
    if (!record.undone || author !== "chat" || c.after !== text) break;
    text = c.before;
    author = c.beforeAuthor;
  }
  return { text, author };
}

function viewBeforeTurn(field: ViewField, before: unknown, earlier: readonly TurnRecord[]): unknown {
  let value = before;
  for (const record of earlier) {
    const c = record.journal.view().get(field);
    if (!c || sameValue(c.before, c.after)) continue;
    if (!record.undone || !sameValue(c.after, value)) break;
    value = c.before;
  }
  return value;
}

/**
 * Brings back what the answer changed. A cell that still holds what the answer left gets what was
 * there before it, with its writer; a cell saved since, written over by a later answer or changed
 * by the user is kept. Viewed marks and steered view settings go back unless changed since.
 * `turns` are the scope's answers in order, this one among them.
 */
export function undoTurn(journal: TurnJournal, target: UndoTarget, turns: readonly TurnRecord[] = []): UndoOutcome {
  const { actions } = target;
  const at = turns.findIndex((t) => t.journal === journal);
  const earlier = at < 0 ? [] : turns.slice(0, at).reverse();
  const later = at < 0 ? [] : turns.slice(at + 1);
  const viewedAtStart = target.viewedRowIds;
  const writer = actions.startWriter();
  const kept: KeptCell[] = [];
  const rewritten = new Set<string>();
  let restored = 0;
  try {
    for (const change of journal.cells()) {
      if (change.before === change.after) continue;
      const { cell } = change;
      const key = formatCellKey(cell);
      const now = actions.draftOf(cell);
      if (now !== change.after) {
        // Saved since: the saved value is this answer's text, or a later answer's that no draft covers.
        const saved = actions.savedOf(cell);
        const laterSaved = now === undefined && later.some((t) => t.journal.change(key)?.after === saved);
        let reason: KeptReason = "changed";
        if ((change.after !== undefined && saved === change.after) || laterSaved) reason = "saved";
        else if (later.some((t) => !t.undone && t.journal.change(key)?.after === now)) reason = "later-answer";
        kept.push({ cell, reason });
        continue;
      }
      const { text, author } = cellBeforeTurn(change, key, earlier);
      const refused = text === undefined ? writer.revert(cell) : writer.write(cell, text, null, author);
      if (refused) kept.push({ cell, reason: "changed" });
      else {
        restored++;
        if (text !== undefined) rewritten.add(cell.rowId);
      }
    }
  } finally {
    writer.finish();
  }

  // Viewed marks: a mark that is still as the answer left it goes back; one the user changed since
  // stays, also where a restored draft took it off.
  if (viewedAtStart) {
    const wanted = new Map<string, boolean>();
    for (const [rowId, { before, after }] of journal.viewed()) {
      if (before === after) continue;
      const now = viewedAtStart.has(rowId);
      wanted.set(rowId, now === after ? before : now);
    }
    for (const rowId of rewritten) if (!wanted.has(rowId)) wanted.set(rowId, viewedAtStart.has(rowId));
    const mark: string[] = [];
    const unmark: string[] = [];
    for (const [rowId, on] of wanted) {
      if (on) mark.push(rowId);
      else if (viewedAtStart.has(rowId)) unmark.push(rowId);
    }
    if (unmark.length > 0) actions.setViewed(unmark, false);
    if (mark.length > 0) actions.setViewed(mark, true);
  }

  // The view: each setting the answer steered that still reads as it left it.
  let viewRestored = 0;
  let viewKept = 0;
  if (journal.view().size > 0) {
    const now = actions.viewNow();
    const back: Record<string, unknown> = {};
    for (const [field, change] of journal.view()) {
      if (sameValue(change.before, change.after)) continue;
      if (!sameValue(now[field], change.after)) {
        viewKept++;
        continue;
      }
      back[field] = viewBeforeTurn(field, change.before, earlier);
      viewRestored++;
    }
    if (viewRestored > 0) actions.setView(back as ChatViewChanges);
  }
  return { restored, kept, viewRestored, viewKept };
}

/** The language of a cell as the answer names it, with its plural form: "DE", "RU _few". */
export function cellPlace(cell: CellRef): string {
  return cell.language.toUpperCase() + (cell.variantSuffix ? ` ${cell.variantSuffix}` : "");
}

const cellCount = (n: number) => (n === 1 ? "1 cell was left as it is" : `${n} cells were left as they are`);

const KEPT_TEXTS: Record<KeptReason, (n: number) => string> = {
  changed: (n) => `${cellCount(n)}: ${n === 1 ? "it" : "they"} changed after the answer.`,
  saved: (n) => `${cellCount(n)}: ${n === 1 ? "it has" : "they have"} been saved since.`,
  "later-answer": (n) => `${cellCount(n)}: a later answer wrote over ${n === 1 ? "it" : "them"}.`,
};

/** What Undo did, as the answer says it: the cells back, the cells kept and why, the view. */
export function undoOutcomeText(outcome: UndoOutcome, changedCells: boolean): string {
  const parts: string[] = [];
  if (changedCells) parts.push(outcome.restored === 1 ? "Undone: 1 cell is back as it was." : `Undone: ${outcome.restored} cells are back as they were.`);
  else parts.push("Undone.");
  for (const reason of ["saved", "later-answer", "changed"] as const) {
    const n = outcome.kept.filter((k) => k.reason === reason).length;
    if (n > 0) parts.push(KEPT_TEXTS[reason](n));
  }
  if (outcome.viewRestored > 0) {
    parts.push(outcome.viewKept > 0 ? "The table's view is back as it was, except settings changed after the answer." : "The table's view is back as it was.");
  } else if (outcome.viewKept > 0) parts.push("The table's view was left as it is: it changed after the answer.");
  return parts.join(" ");
}
