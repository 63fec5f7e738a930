// Background writers (bulk translation, the AI section, the chat) write into a scope's drafts
// only while nothing the user did since has made their result stale: the user's word beats the
// machine's. No React here; the editor screen wires one scope's writes in `useScopeWrites`.
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftAuthor } from "@/locale/draftAuthors";

/** Why a background writer's result was not written. */
export type WriteRefusal = "cancelled" | "editing" | "deletion" | "changed" | "source-changed";

export const refusalText: Record<WriteRefusal, string> = {
  cancelled: "Not written: the run was cancelled.",
  editing: "Not written: the cell was being edited.",
  deletion: "Not written: the key is marked for deletion.",
  changed: "Not written: the cell was edited during the run.",
  "source-changed": "Not written: the source text changed during the run.",
};

/** A cell's texts as the editor holds them: the draft (else the saved value), the saved value and the source text. */
export interface CellTexts {
  current: string;
  baseline: string;
  sourceText: string;
}

/** What a writer saw of a cell when it asked; its answer must find the same when it lands. */
export interface CellSeen extends CellTexts {
  /** The scope's change mark at that moment (`ScopeWrites.mark`). */
  mark: number;
}

export interface WriterAnswer {
  cell: CellRef;
  value: string;
  seen: CellSeen | null;
}

export interface Writer {
  /** Aborted when the writer is cancelled. */
  readonly signal: AbortSignal;
  /**
   * Writes `value` as the cell's draft unless the writer was cancelled, the user is typing in the
   * cell, its row waits for deletion, or (with `seen`) the cell or its source changed since.
   */
  write(cell: CellRef, value: string, seen: CellSeen | null, author?: DraftAuthor): WriteRefusal | null;
  /** `write` for many answers, checked one by one and written in one change; per answer its refusal or null. */
  writeMany(answers: readonly WriterAnswer[]): (WriteRefusal | null)[];
  /** Removes the cell's draft under the same rules, without `seen`. */
  revert(cell: CellRef): WriteRefusal | null;
  /** The writer is done; it no longer counts as running. */
  finish(): void;
}

export interface ScopeWritesDeps {
  scope: string;
  /** The cell's texts now; null when the editor no longer has the cell. */
  read(cell: CellRef): CellTexts | null;
  hasDeletionOnRow(rowId: string): boolean;
  /** A number that grows with every change of the scope's drafts and deletions. */
  mark(): number;
  /** Whether the cell's draft or deletion changed after `mark`. */
  changedSince(cellKey: string, mark: number): boolean;
  setDraft(cell: CellRef, value: string, baseline: string, author: DraftAuthor): void;
  /** Many drafts in one change of the drafts, stored coalesced. */
  setDrafts(writes: readonly { cell: CellRef; value: string; baseline: string }[], author: DraftAuthor): void;
  revertDraft(cell: CellRef): void;
}

export interface ScopeWrites {
  /**
   * Starts a writer whose drafts are recorded as `author`'s (the user's when not given: a
   * suggestion the user asked for in one cell); leaving the scope, Discard and "Discard drafts" cancel it.
   */
  start(author?: DraftAuthor): Writer;
  /** The scope's change mark now: taken when a writer reads the cells it will answer for. */
  mark(): number;
}

// The one text box with focus, and whether it holds typed text not yet committed.
let editing: { cellKey: string; typed: () => boolean } | null = null;

/** Notes the focused cell; the returned function forgets it again (on blur). */
export function noteCellFocus(cellKey: string, typed: () => boolean): () => void {
  const entry = { cellKey, typed };
  editing = entry;
  return () => {
    if (editing === entry) editing = null;
  };
}

/** True while the cell has focus and text typed into it that is not committed yet. */
export function isCellBeingEdited(cellKey: string): boolean {
  return editing !== null && editing.cellKey === cellKey && editing.typed();
}

interface Running {
  scope: string;
  controller: AbortController;
}

const running = new Set<Running>();

function cancelWhere(test: (scope: string) => boolean): void {
  for (const entry of [...running]) {
    if (!test(entry.scope)) continue;
    running.delete(entry);
    entry.controller.abort();
  }
}

/** Cancels the running writers of one scope (Discard). */
export function cancelScopeWriters(scope: string): void {
  cancelWhere((s) => s === scope);
}

/** Cancels the running writers of every scope whose key starts with `prefix` ("Discard drafts" of a branch). */
export function cancelWritersUnder(prefix: string): void {
  cancelWhere((s) => s.startsWith(prefix));
}

/**
 * One scope's writes. `close` (the screen left the scope) cancels its writers and refuses new ones
 * until `open`; an effect opens it on mount and closes it on unmount.
 */
export function createScopeWrites(deps: ScopeWritesDeps): ScopeWrites & { open(): void; close(): void } {
  const mine = new Set<Running>();
  let closed = false;

  const guard = (signal: AbortSignal, cell: CellRef): WriteRefusal | null => {
    if (closed || signal.aborted) return "cancelled";
    if (isCellBeingEdited(formatCellKey(cell))) return "editing";
    if (deps.hasDeletionOnRow(cell.rowId)) return "deletion";
    return null;
  };

  const start = (author: DraftAuthor = "user"): Writer => {
    const entry: Running = { scope: deps.scope, controller: new AbortController() };
    const { signal } = entry.controller;
    if (closed) entry.controller.abort();
    else {
      running.add(entry);
      mine.add(entry);
    }
    // The cell as it is now, or why an answer for it may not be written.
    const check = (cell: CellRef, seen: CellSeen | null): WriteRefusal | CellTexts => {
      const refused = guard(signal, cell);
      if (refused) return refused;
      const now = deps.read(cell);
      if (now === null) return "changed";
      if (seen !== null) {
        if (deps.changedSince(formatCellKey(cell), seen.mark) || now.current !== seen.current || now.baseline !== seen.baseline) return "changed";
        if (now.sourceText !== seen.sourceText) return "source-changed";
      }
      return now;
    };
    const finish = () => {
      running.delete(entry);
      mine.delete(entry);
    };
    return {
      signal,
      write(cell, value, seen, by = author) {
        const checked = check(cell, seen);
        if (typeof checked === "string") return checked;
        deps.setDraft(cell, value, checked.baseline, by);
        return null;
      },
      writeMany(answers) {
        const writes: { cell: CellRef; value: string; baseline: string }[] = [];
        const refusals = answers.map(({ cell, value, seen }) => {
          const checked = check(cell, seen);
          if (typeof checked === "string") return checked;
          writes.push({ cell, value, baseline: checked.baseline });
          return null;
        });
        if (writes.length > 0) deps.setDrafts(writes, author);
        return refusals;
      },
      revert(cell) {
        const refused = guard(signal, cell);
        if (refused) return refused;
        deps.revertDraft(cell);
        return null;
      },
      finish,
    };
  };

  return {
    start,
    mark: () => deps.mark(),
    open() {
      closed = false;
    },
    close() {
      closed = true;
      for (const entry of [...mine]) {
        running.delete(entry);
        entry.controller.abort();
      }
      mine.clear();
    },
  };
}

/** Runs one immediate write (a chat tool's) with a writer of its own. */
export function writeOnce<T>(writes: ScopeWrites, act: (writer: Writer) => T, author?: DraftAuthor): T {
  const writer = writes.start(author);
  try {
    return act(writer);
  } finally {
    writer.finish();
  }
}
