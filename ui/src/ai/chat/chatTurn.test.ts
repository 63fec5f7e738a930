import { describe, expect, it } from "vitest";
import { fixtureContext } from "@/ai/tools/chatContext.fixture";
import { formatCellKey, type CellRef } from "@/editor/model/cellKeys";
import type { WriteRefusal } from "@/editor/state/backgroundWrites";
import { startChatTurn, undoTurn } from "./chatTurn";
import type { EditorChatActions, EditorChatContext } from "./editorChatContext";

/** An editor of drafts, change marks and viewed marks, with the screen's rules for a late write. */
function editor(initial: Record<string, string> = {}, viewedRows: string[] = []) {
  const drafts = new Map(Object.entries(initial));
  const viewed = new Set(viewedRows);
  const changed = new Map<string, number>();
  const writers: AbortController[] = [];
  let counter = 0;
  const put = (cell: CellRef, value: string | undefined) => {
    const key = formatCellKey(cell);
    changed.set(key, ++counter);
    if (value === undefined) drafts.delete(key);
    else drafts.set(key, value);
  };
  const late = (cell: CellRef, since: number | null | undefined) => since != null && (changed.get(formatCellKey(cell)) ?? 0) > since;
  const draft = (cell: CellRef, value: string): null => {
    put(cell, value);
    viewed.delete(cell.rowId);
    return null;
  };
  const actions: EditorChatActions = {
    setDraft: ({ value, baseline: _b, ...cell }, since) => (late(cell, since) ? "changed" : draft(cell, value)),
    revertDraft: (cell, since) => (late(cell, since) ? "changed" : (put(cell, undefined), null)),
    draftOf: (cell) => drafts.get(formatCellKey(cell)),
    startWriter() {
      const controller = new AbortController();
      writers.push(controller);
      const cancelled = (): WriteRefusal | null => (controller.signal.aborted ? "cancelled" : null);
      return {
        signal: controller.signal,
        write: (cell, value, seen) => cancelled() ?? (seen && late(cell, seen.mark) ? "changed" : draft(cell, value)),
        revert: (cell) => cancelled() ?? (put(cell, undefined), null),
        writeMany: (answers) => answers.map(({ cell, value, seen }) => cancelled() ?? (seen && late(cell, seen.mark) ? "changed" : draft(cell, value))),
        finish: () => undefined,
      };
    },
    mark: () => counter,
    setView: () => undefined,
    setViewed: (rowIds, on) => rowIds.forEach((id) => (on ? viewed.add(id) : viewed.delete(id))),
    restoreRemoved: (items, since) => items.map((item) => (late(item, since) ? "changed" : (put(item, item.value), null))),
    aiSuggestBatch: async () => ({ texts: [] }),
  };
  const base = fixtureContext({ prNumber: 7 }).ctx;
  const live = (): EditorChatContext => ({ ...base, actions, viewedRowIds: new Set(viewed) });
  /** The user's own edit. */
  const type = (cell: CellRef, value: string) => draft(cell, value);
  const discard = () => writers.forEach((w) => w.abort());
  return { drafts, viewed, live, actions, type, discard };
}

const de = (rowId: string): CellRef => ({ language: "de", rowId });
const write = (cell: CellRef, value: string) => ({ ...cell, value, baseline: "" });

describe("a chat turn's writes", () => {
  it("one Undo brings back the typed draft it reverted, the draft it replaced, and removes what it wrote", () => {
    const before = { "de::common:greeting": "Hallo Welt", "de::pricing:title": "Preise alt" };
    const ed = editor(before);
    const turn = startChatTurn(ed.live);
    turn.asked();
    expect(turn.actions.revertDraft(de("common:greeting"))).toBeNull();
    expect(turn.actions.setDraft(write(de("pricing:title"), "RESET"))).toBeNull();
    expect(turn.actions.setDraft(write({ language: "en", rowId: "common:greeting" }, ""))).toBeNull();
    expect(turn.actions.restoreRemoved([{ rowId: "common:old", language: "de", value: "Alt" }])).toEqual([null]);
    turn.finish();
    expect(turn.journal.userDrafts()).toEqual([
      { cell: de("common:greeting"), text: "Hallo Welt" },
      { cell: de("pricing:title"), text: "Preise alt" },
    ]);
    expect(undoTurn(turn.journal, ed.actions)).toEqual({ restored: 4, kept: [] });
    expect(Object.fromEntries(ed.drafts)).toEqual(before);
  });

  it("a write whose cell the user changed after the model was asked is refused; a cell the turn wrote itself may be written again", () => {
    const ed = editor();
    const turn = startChatTurn(ed.live);
    turn.asked();
    ed.type(de("common:greeting"), "Servus");
    expect(turn.actions.setDraft(write(de("common:greeting"), "AI"))).toBe("changed");
    expect(turn.actions.revertDraft(de("common:greeting"))).toBe("changed");
    expect(turn.actions.restoreRemoved([{ rowId: "common:greeting", language: "de", value: "AI" }])).toEqual(["changed"]);
    expect(turn.actions.setDraft(write(de("pricing:title"), "Eins"))).toBeNull();
    expect(turn.actions.setDraft(write(de("pricing:title"), "Zwei"))).toBeNull();
    expect(ed.drafts.get("de::common:greeting")).toBe("Servus");
    expect(ed.drafts.get("de::pricing:title")).toBe("Zwei");
    // The next question sees the user's text: the model may now write over it.
    turn.asked();
    expect(turn.actions.setDraft(write(de("common:greeting"), "AI"))).toBeNull();
  });

  it("Discard ends the turn: its signal aborts and nothing more is written", () => {
    const ed = editor();
    const turn = startChatTurn(ed.live);
    expect(turn.actions.setDraft(write(de("common:greeting"), "Eins"))).toBeNull();
    ed.discard();
    expect(turn.signal.aborted).toBe(true);
    expect(turn.actions.setDraft(write(de("pricing:title"), "Zwei"))).toBe("cancelled");
    expect(turn.actions.revertDraft(de("common:greeting"))).toBe("cancelled");
    expect(turn.actions.restoreRemoved([{ rowId: "common:old", language: "de", value: "Alt" }])).toEqual(["cancelled"]);
    expect(turn.actions.startWriter().write(de("pricing:title"), "Zwei", null)).toBe("cancelled");
    expect(ed.drafts.has("de::pricing:title")).toBe(false);
  });

  it("Undo leaves a cell the user changed after the answer, and brings back viewed marks", () => {
    const ed = editor({}, ["common:greeting"]);
    const turn = startChatTurn(ed.live);
    turn.actions.setDraft(write(de("common:greeting"), "AI"));
    turn.actions.setViewed(["pricing:title"], true);
    turn.actions.startWriter().write(de("pricing:plan.pro"), "Profi", null);
    turn.finish();
    expect([...ed.viewed]).toEqual(["pricing:title"]);
    ed.type(de("pricing:plan.pro"), "Pro (mine)");
    const outcome = undoTurn(turn.journal, ed.actions);
    expect(outcome).toEqual({ restored: 1, kept: [de("pricing:plan.pro")] });
    expect(Object.fromEntries(ed.drafts)).toEqual({ "de::pricing:plan.pro": "Pro (mine)" });
    expect([...ed.viewed]).toEqual(["common:greeting"]);
  });

  it("an answer that changed nothing offers no Undo", () => {
    const ed = editor({ "de::common:greeting": "Hallo" });
    const turn = startChatTurn(ed.live);
    expect(turn.actions.setDraft(write(de("common:greeting"), "Hallo"))).toBeNull();
    expect(turn.journal.hasChanges()).toBe(false);
  });
});
