import { describe, expect, it } from "vitest";
import { fixtureContext } from "@/ai/tools/chatContext.fixture";
import { dispatchEditorTool } from "@/ai/tools/editorTools";
import { WRITE_CAP_REASON } from "@/ai/tools/writeTools";
import { OVERWRITE_CAP_NOTE } from "@/ai/tools/translateTool";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftAuthor } from "@/locale/draftAuthors";
import { buildLocaleModel } from "@/locale/localeModel";
import type { WriteRefusal } from "@/editing/backgroundWrites";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { startChatTurn, undoOutcomeText, undoTurn, type ChatTurn, type KeptReason, type TurnRecord } from "./chatTurn";
import { MAX_CELLS_PER_TURN, type ChatViewNow, type EditorChatActions, type EditorChatContext } from "./editorChatContext";

/**
 * An editor of drafts with their writers, saved values, change marks, viewed marks and a view, with
 * the screen's rules: a late write is refused, a draft write takes the row's viewed mark off, a
 * draft equal to the saved value is no draft, and Save commits every draft.
 */
function editor(initial: Record<string, string> = {}, viewedRows: string[] = [], authors: Record<string, DraftAuthor> = {}) {
  const drafts = new Map(Object.entries(initial));
  const writers = new Map(Object.entries(authors));
  const saved = new Map<string, string>();
  const viewed = new Set(viewedRows);
  const view: ChatViewNow = { targetLanguage: "de", showAllLanguages: false, filterChip: "all", searchQuery: "", namespaces: [] };
  const changed = new Map<string, number>();
  const running: AbortController[] = [];
  let counter = 0;
  const put = (cell: CellRef, value: string | undefined, author: DraftAuthor) => {
    const key = formatCellKey(cell);
    changed.set(key, ++counter);
    if (value === undefined || value === saved.get(key)) {
      drafts.delete(key);
      writers.delete(key);
    } else {
      drafts.set(key, value);
      if (author === "user") writers.delete(key);
      else writers.set(key, author);
    }
  };
  const late = (cell: CellRef, since: number | null | undefined) => since != null && (changed.get(formatCellKey(cell)) ?? 0) > since;
  const draft = (cell: CellRef, value: string, author: DraftAuthor): null => {
    put(cell, value, author);
    viewed.delete(cell.rowId);
    return null;
  };
  const actions: EditorChatActions = {
    setDraft: ({ value, baseline: _b, ...cell }, since) => (late(cell, since) ? "changed" : draft(cell, value, "chat")),
    revertDraft: (cell, since) => (late(cell, since) ? "changed" : (put(cell, undefined, "user"), null)),
    draftOf: (cell) => drafts.get(formatCellKey(cell)),
    authorOf: (cell) => writers.get(formatCellKey(cell)) ?? "user",
    savedOf: (cell) => saved.get(formatCellKey(cell)),
    viewNow: () => ({ ...view, namespaces: [...view.namespaces] }),
    claimCells: (cells) => cells.length,
    startWriter() {
      const controller = new AbortController();
      running.push(controller);
      const cancelled = (): WriteRefusal | null => (controller.signal.aborted ? "cancelled" : null);
      return {
        signal: controller.signal,
        write: (cell, value, seen, author = "chat") => cancelled() ?? (seen && late(cell, seen.mark) ? "changed" : draft(cell, value, author)),
        revert: (cell) => cancelled() ?? (put(cell, undefined, "user"), null),
        writeMany: (answers) => answers.map(({ cell, value, seen }) => cancelled() ?? (seen && late(cell, seen.mark) ? "changed" : draft(cell, value, "chat"))),
        finish: () => undefined,
      };
    },
    mark: () => counter,
    setView: (changes) => Object.assign(view, changes),
    setViewed: (rowIds, on) => rowIds.forEach((id) => (on ? viewed.add(id) : viewed.delete(id))),
    restoreRemoved: (items, since) => items.map((item) => (late(item, since) ? "changed" : (put(item, item.value, "chat"), null))),
    aiSuggestBatch: async () => ({ texts: [] }),
  };
  const base = fixtureContext({ prNumber: 7 }).ctx;
  const live = (): EditorChatContext => ({ ...base, actions, viewedRowIds: new Set(viewed) });
  /** The user's own edit. */
  const type = (cell: CellRef, value: string) => draft(cell, value, "user");
  /** A bulk run's answer. */
  const bulk = (cell: CellRef, value: string) => draft(cell, value, "bulk");
  /** Save: every draft is committed and pushed, and the drafts go. */
  const save = () => {
    for (const [key, text] of drafts) saved.set(key, text);
    drafts.clear();
    writers.clear();
  };
  const discard = () => running.forEach((w) => w.abort());
  // The scope's answers in order, and Undo on one of them as the panel runs it.
  const turns: TurnRecord[] = [];
  const answer = (run: (turn: ChatTurn) => void) => {
    const turn = startChatTurn(live);
    turn.asked();
    run(turn);
    turn.finish();
    turns.push({ journal: turn.journal, undone: false });
    return turn;
  };
  const undo = (turn: ChatTurn) => {
    const outcome = undoTurn(turn.journal, { actions, viewedRowIds: new Set(viewed) }, turns);
    turns.find((t) => t.journal === turn.journal)!.undone = true;
    return outcome;
  };
  return { drafts, writers, saved, viewed, view, live, actions, type, bulk, save, discard, answer, undo };
}

const de = (rowId: string): CellRef => ({ language: "de", rowId });
const write = (cell: CellRef, value: string) => ({ ...cell, value, baseline: "" });

describe("a chat turn's writes", () => {
  it("one Undo brings back the typed draft it reverted, the draft it replaced, and removes what it wrote", () => {
    const before = { "de::common:greeting": "Hallo Welt", "de::pricing:title": "Preise alt" };
    const ed = editor(before, [], { "de::pricing:title": "bulk" });
    const turn = ed.answer((t) => {
      expect(t.actions.revertDraft(de("common:greeting"))).toBeNull();
      expect(t.actions.setDraft(write(de("pricing:title"), "RESET"))).toBeNull();
      expect(t.actions.setDraft(write({ language: "en", rowId: "common:greeting" }, ""))).toBeNull();
      expect(t.actions.restoreRemoved([{ rowId: "common:old", language: "de", value: "Alt" }])).toEqual([null]);
    });
    expect(turn.journal.replacedDrafts()).toEqual([
      { cell: de("common:greeting"), text: "Hallo Welt", author: "user" },
      { cell: de("pricing:title"), text: "Preise alt", author: "bulk" },
    ]);
    expect(ed.undo(turn)).toEqual({ restored: 4, kept: [], viewRestored: 0, viewKept: 0 });
    expect(Object.fromEntries(ed.drafts)).toEqual(before);
    expect(Object.fromEntries(ed.writers)).toEqual({ "de::pricing:title": "bulk" });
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

  it("Undo leaves a cell the user changed after the answer, and brings back the viewed marks the answer changed", () => {
    const ed = editor({}, ["common:greeting"]);
    const turn = ed.answer((t) => {
      t.actions.setDraft(write(de("common:greeting"), "AI"));
      t.actions.setViewed(["pricing:title"], true);
      t.actions.startWriter().write(de("pricing:plan.pro"), "Profi", null);
    });
    expect([...ed.viewed]).toEqual(["pricing:title"]);
    ed.type(de("pricing:plan.pro"), "Pro (mine)");
    expect(ed.undo(turn)).toEqual({ restored: 1, kept: [{ cell: de("pricing:plan.pro"), reason: "changed" }], viewRestored: 0, viewKept: 0 });
    expect(Object.fromEntries(ed.drafts)).toEqual({ "de::pricing:plan.pro": "Pro (mine)" });
    expect([...ed.viewed]).toEqual(["common:greeting"]);
  });

  it("an answer that changed nothing offers no Undo; one that only steered the view does", () => {
    const ed = editor({ "de::common:greeting": "Hallo" });
    const idle = ed.answer((t) => expect(t.actions.setDraft(write(de("common:greeting"), "Hallo"))).toBeNull());
    expect(idle.journal.hasChanges()).toBe(false);
    const steered = ed.answer((t) => t.actions.setView({ searchQuery: "Hallo", filterChip: "all" }));
    expect(steered.journal.hasChanges()).toBe(true);
    expect(ed.undo(steered)).toEqual({ restored: 0, kept: [], viewRestored: 1, viewKept: 0 });
    expect(ed.view.searchQuery).toBe("");
  });
});

const X = de("common:greeting");
const KEY_X = formatCellKey(X);

type Initial = "user" | "bulk" | "none";
type SaveAt = "never" | "between turns" | "before undo";

interface Step {
  restored: number;
  kept: KeptReason[];
}

// What each Undo of the two answers does to the cell, by the order of the Undos and when Save ran.
const steps: Record<SaveAt, Record<"1 then 2" | "2 then 1", [Step, Step]>> = {
  never: {
    "1 then 2": [{ restored: 0, kept: ["later-answer"] }, { restored: 1, kept: [] }],
    "2 then 1": [{ restored: 1, kept: [] }, { restored: 1, kept: [] }],
  },
  "between turns": {
    "1 then 2": [{ restored: 0, kept: ["saved"] }, { restored: 1, kept: [] }],
    "2 then 1": [{ restored: 1, kept: [] }, { restored: 0, kept: ["saved"] }],
  },
  "before undo": {
    "1 then 2": [{ restored: 0, kept: ["saved"] }, { restored: 0, kept: ["saved"] }],
    "2 then 1": [{ restored: 0, kept: ["saved"] }, { restored: 0, kept: ["saved"] }],
  },
};

const initialDrafts: Record<Initial, { text?: string; author: DraftAuthor }> = {
  user: { text: "Hallo (mine)", author: "user" },
  bulk: { text: "Hallo (bulk)", author: "bulk" },
  none: { author: "user" },
};

const cases = (["user", "bulk", "none"] as const).flatMap((initial) =>
  (["1 then 2", "2 then 1"] as const).flatMap((order) =>
    (["never", "between turns", "before undo"] as const).flatMap((saveAt) =>
      [false, true].flatMap((steered) => [false, true].map((marked) => ({ initial, order, saveAt, steered, marked }))),
    ),
  ),
);

describe("Undo of two answers that wrote the same cell", () => {
  it.each(cases)(
    "a $initial draft, Undo $order, Save $saveAt, view steered: $steered, row marked by the user since: $marked",
    ({ initial, order, saveAt, steered, marked }) => {
      const start = initialDrafts[initial];
      const ed = editor(start.text ? { [KEY_X]: start.text } : {}, [], start.text && start.author !== "user" ? { [KEY_X]: start.author } : {});
      const first = ed.answer((t) => {
        expect(t.actions.setDraft(write(X, "Eins"))).toBeNull();
        t.actions.setViewed(["pricing:title"], true);
        if (steered) t.actions.setView({ searchQuery: "eins", filterChip: "modified" });
      });
      if (saveAt === "between turns") ed.save();
      const second = ed.answer((t) => {
        expect(t.actions.setDraft(write(X, "Zwei"))).toBeNull();
        if (steered) t.actions.setView({ searchQuery: "zwei" });
      });
      // Each answer lists the draft it replaced under its real writer.
      expect(first.journal.replacedDrafts()).toEqual(start.text ? [{ cell: X, text: start.text, author: start.author }] : []);
      expect(second.journal.replacedDrafts()).toEqual(saveAt === "between turns" ? [] : [{ cell: X, text: "Eins", author: "chat" }]);
      if (saveAt === "before undo") ed.save();
      if (marked) ed.actions.setViewed(["common:greeting"], true);

      const [a, b] = order === "1 then 2" ? [first, second] : [second, first];
      const outcomes = [ed.undo(a), ed.undo(b)];
      if (order === "2 then 1" && saveAt === "never") {
        // Between the two, the cell holds the first answer's text again, as the chat's.
        expect(outcomes[0]!.restored).toBe(1);
      }
      outcomes.forEach((outcome, i) => {
        const expected = steps[saveAt][order][i]!;
        expect({ restored: outcome.restored, kept: outcome.kept.map((k) => k.reason) }).toEqual(expected);
      });

      // The cell holds what was there before both answers, unless a Save committed an answer's text.
      const committed = saveAt === "never" ? undefined : saveAt === "between turns" ? "Eins" : "Zwei";
      expect(ed.saved.get(KEY_X)).toBe(committed);
      expect(ed.drafts.get(KEY_X)).toBe(committed === undefined ? start.text : undefined);
      expect(ed.actions.authorOf(X)).toBe(committed === undefined ? start.author : "user");
      // The view the answers steered is back; the mark the answer set is gone; the user's mark stays.
      expect({ search: ed.view.searchQuery, chip: ed.view.filterChip }).toEqual({ search: "", chip: "all" });
      expect(outcomes.reduce((n, o) => n + o.viewKept, 0)).toBe(steered && order === "1 then 2" ? 1 : 0);
      expect(ed.viewed.has("pricing:title")).toBe(false);
      expect(ed.viewed.has("common:greeting")).toBe(marked);
    },
  );

  it("between the two Undos in the order 2 then 1 the cell shows the first answer's text as the chat's", () => {
    const ed = editor({ [KEY_X]: "Hallo (mine)" });
    const first = ed.answer((t) => t.actions.setDraft(write(X, "Eins")));
    const second = ed.answer((t) => t.actions.setDraft(write(X, "Zwei")));
    ed.undo(second);
    expect({ text: ed.drafts.get(KEY_X), author: ed.actions.authorOf(X) }).toEqual({ text: "Eins", author: "chat" });
    ed.undo(first);
    expect({ text: ed.drafts.get(KEY_X), author: ed.actions.authorOf(X) }).toEqual({ text: "Hallo (mine)", author: "user" });
  });

  it("a cell the user typed into after both answers is kept by both Undos", () => {
    const ed = editor();
    const first = ed.answer((t) => t.actions.setDraft(write(X, "Eins")));
    const second = ed.answer((t) => t.actions.setDraft(write(X, "Zwei")));
    ed.type(X, "Meins");
    expect(ed.undo(first).kept).toEqual([{ cell: X, reason: "changed" }]);
    expect(ed.undo(second).kept).toEqual([{ cell: X, reason: "changed" }]);
    expect(ed.drafts.get(KEY_X)).toBe("Meins");
  });

  it("a view setting the user changed after the answer stays; the others go back", () => {
    const ed = editor();
    const turn = ed.answer((t) => t.actions.setView({ searchQuery: "eins", filterChip: "untranslated", namespaces: ["pricing"] }));
    ed.actions.setView({ filterChip: "translated" });
    expect(ed.undo(turn)).toMatchObject({ viewRestored: 2, viewKept: 1 });
    expect({ search: ed.view.searchQuery, chip: ed.view.filterChip, namespaces: ed.view.namespaces }).toEqual({ search: "", chip: "translated", namespaces: [] });
  });
});

describe("the cap on one answer's changes", () => {
  const keys = (n: number, from = 1) => Array.from({ length: n }, (_, i) => `k${String(i + from).padStart(2, "0")}`);
  // 40 keys: English all, German the first 35 (to overwrite), French none (gaps).
  const model = buildLocaleModel(
    localeFiles({
      en: Object.fromEntries(keys(40).map((k) => [k, `Key ${k}`])),
      de: Object.fromEntries(keys(35).map((k) => [k, `Alt ${k}`])),
      fr: {},
    }),
    pluralProject,
  );
  const items = (language: string, list: string[]) => list.map((k) => ({ key: `common:${k}`, language, value: `${language} ${k}` }));
  const requested: string[] = [];
  function turnOver() {
    requested.length = 0;
    const { ctx } = fixtureContext({
      model,
      aiSuggestBatch: async (req) => {
        requested.push(...req.items.map((i) => `${req.targetLang}:${i.keyPath}`));
        return { texts: req.items.map((i) => `[${req.targetLang}] ${i.sourceText}`) };
      },
    });
    const turn = startChatTurn(() => ctx);
    turn.asked();
    const snapshot: EditorChatContext = { ...ctx, actions: turn.actions };
    const call = (name: string, args: unknown) => dispatchEditorTool(snapshot, name, args) as Promise<Record<string, unknown>>;
    return { call };
  }
  const capped = (result: Record<string, unknown>) => (result.rejected as { reason: string }[]).filter((r) => r.reason === WRITE_CAP_REASON).length;

  it.each([
    { calls: [15, 15], applied: [15, 10], refused: [0, 5] },
    { calls: [30], applied: [MAX_CELLS_PER_TURN], refused: [5] },
    { calls: [10, 10, 10], applied: [10, 10, 5], refused: [0, 0, 5] },
  ])("set_translations calls of $calls cells in one answer write $applied", async ({ calls, applied, refused }) => {
    const { call } = turnOver();
    let from = 1;
    for (const [i, n] of calls.entries()) {
      const result = await call("set_translations", { items: items("fr", keys(n, from)) });
      from += n;
      expect({ applied: result.applied, refused: capped(result) }).toEqual({ applied: applied[i], refused: refused[i] });
    }
  });

  it("a cell written again takes no more room, reverts take room, and the next answer starts afresh", async () => {
    const first = turnOver();
    expect((await first.call("set_translations", { items: items("fr", keys(20)) })).applied).toBe(20);
    expect((await first.call("set_translations", { items: items("fr", keys(20)) })).applied).toBe(20);
    const reverted = await first.call("revert_drafts", { items: keys(10).map((k) => ({ key: `common:${k}`, language: "de" })) });
    // German cells without a draft are no-ops and take no room.
    expect(reverted).toMatchObject({ reverted: 0 });
    expect((await first.call("set_translations", { items: items("de", keys(10)) })).applied).toBe(5);
    const next = turnOver();
    expect((await next.call("set_translations", { items: items("fr", keys(25)) })).applied).toBe(25);
  });

  it.each([
    { before: 0, args: { languages: ["de"], overwrite: true }, requested: 5 + 25, left: 10, gaps: 5 },
    { before: 20, args: { languages: ["de"], overwrite: true }, requested: 5 + 5, left: 30, gaps: 5 },
    { before: 25, args: { languages: ["de", "fr"], overwrite: true }, requested: 5 + 40, left: 35, gaps: 5 },
    { before: 0, args: { keys: keys(30).map((k) => `common:${k}`), languages: ["de"], overwrite: true }, requested: 25, left: 5, gaps: 0 },
    { before: 25, args: { languages: ["de"] }, requested: 5, left: 0, gaps: 5 },
  ])("ai_translate_keys $args after $before written cells requests $requested cells", async ({ before, args, requested: count, left, gaps }) => {
    const { call } = turnOver();
    if (before > 0) await call("set_translations", { items: items("fr", keys(before, 16)) });
    const result = await call("ai_translate_keys", args);
    expect(requested).toHaveLength(count);
    expect(result.requested).toBe(count);
    expect(result.capped).toBe(left === 0 ? undefined : left);
    expect(result.cappedNote).toBe(left === 0 ? undefined : OVERWRITE_CAP_NOTE);
    // The gaps are always requested: only text already there is held back.
    expect(requested.filter((r) => /^de:k(3[6-9]|40)$/.test(r))).toHaveLength(gaps);
  });
});

describe("what Undo says", () => {
  const kept = (...reasons: KeptReason[]) => reasons.map((reason) => ({ cell: X, reason }));
  it.each([
    { outcome: { restored: 1, kept: [], viewRestored: 0, viewKept: 0 }, cells: true, text: "Undone: 1 cell is back as it was." },
    {
      outcome: { restored: 0, kept: kept("saved", "later-answer", "changed", "changed"), viewRestored: 0, viewKept: 0 },
      cells: true,
      text: "Undone: 0 cells are back as they were. 1 cell was left as it is: it has been saved since. 1 cell was left as it is: a later answer wrote over it. 2 cells were left as they are: they changed after the answer.",
    },
    { outcome: { restored: 2, kept: kept("saved", "saved"), viewRestored: 2, viewKept: 0 }, cells: true, text: "Undone: 2 cells are back as they were. 2 cells were left as they are: they have been saved since. The table's view is back as it was." },
    { outcome: { restored: 0, kept: [], viewRestored: 1, viewKept: 1 }, cells: false, text: "Undone. The table's view is back as it was, except settings changed after the answer." },
    { outcome: { restored: 0, kept: [], viewRestored: 0, viewKept: 1 }, cells: false, text: "Undone. The table's view was left as it is: it changed after the answer." },
  ])("$text", ({ outcome, cells, text }) => {
    expect(undoOutcomeText(outcome, cells)).toBe(text);
  });
});
