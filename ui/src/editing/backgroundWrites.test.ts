import { describe, expect, it, vi } from "vitest";
import type { CellRef } from "@/locale/cellKeys";
import { cancelScopeWriters, cancelWritersUnder, createScopeWrites, isCellBeingEdited, noteCellFocus, type CellTexts, type WriteRefusal } from "./backgroundWrites";

const cell: CellRef = { language: "fr", rowId: "common:a" };
const KEY = "fr::common:a";
const SEEN = { current: "", baseline: "", sourceText: "Apple", mark: 5 };

interface World {
  texts: CellTexts | null;
  deletionRows: string[];
  changedAfter: number;
}

function setup(world: Partial<World> = {}, scope = "/r::main::web") {
  const w: World = { texts: { current: "", baseline: "", sourceText: "Apple" }, deletionRows: [], changedAfter: 0, ...world };
  const setDraft = vi.fn();
  const revertDraft = vi.fn();
  const writes = createScopeWrites({
    scope,
    read: () => w.texts,
    hasDeletionOnRow: (rowId) => w.deletionRows.includes(rowId),
    mark: () => 7,
    changedSince: (_key, mark) => w.changedAfter > mark,
    setDraft,
    setDrafts: (list) => list.forEach(({ cell, value, baseline }) => setDraft(cell, value, baseline)),
    revertDraft,
  });
  return { writes, setDraft, revertDraft, w };
}

const depsOf = () => ({
  scope: "/r::main::web",
  read: () => ({ current: "", baseline: "", sourceText: "Apple" }),
  hasDeletionOnRow: () => false,
  mark: () => 7,
  changedSince: () => false,
  setDraft: vi.fn(),
  setDrafts: vi.fn(),
  revertDraft: vi.fn(),
});

describe("a background writer's answer", () => {
  // What happened between the question and the answer, and what the editor does with the answer.
  it.each<[string, Partial<World>, WriteRefusal | null]>([
    ["nothing", {}, null],
    ["the user drafted the cell", { texts: { current: "Pomme", baseline: "", sourceText: "Apple" } }, "changed"],
    ["a save or reload brought another saved value", { texts: { current: "Pomme", baseline: "Pomme", sourceText: "Apple" } }, "changed"],
    ["the user saved the same text the cell had (its draft was ended)", { changedAfter: 6 }, "changed"],
    ["the source text was corrected", { texts: { current: "", baseline: "", sourceText: "Apples" } }, "source-changed"],
    ["the row was marked for deletion", { deletionRows: ["common:a"] }, "deletion"],
    ["the cell left the editor", { texts: null }, "changed"],
  ])("%s → %s", (_name, world, refusal) => {
    const { writes, setDraft } = setup(world);
    expect(writes.start().write(cell, "Pomme IA", SEEN)).toBe(refusal);
    expect(setDraft.mock.calls).toEqual(refusal === null ? [[cell, "Pomme IA", world.texts?.baseline ?? "", "user"]] : []);
  });

  it.each([
    { started: undefined, given: undefined, stored: "user" },
    { started: "bulk", given: undefined, stored: "bulk" },
    { started: "chat", given: undefined, stored: "chat" },
    { started: "chat", given: "user", stored: "user" },
  ] as const)("a writer started as $started writing as $given stores the draft as the $stored's", ({ started, given, stored }) => {
    const { writes, setDraft } = setup();
    const drafts = vi.fn();
    expect(writes.start(started).write(cell, "Pomme IA", null, given)).toBeNull();
    expect(setDraft.mock.calls).toEqual([[cell, "Pomme IA", "", stored]]);
    const many = createScopeWrites({ ...depsOf(), setDrafts: drafts });
    many.start(started).writeMany([{ cell, value: "Pomme", seen: null }]);
    expect(drafts.mock.calls[0]?.[1]).toBe(started ?? "user");
  });

  it("is not written into a focused cell holding typed text; once the box is left, writes go through", () => {
    const { writes, setDraft } = setup();
    let typed = false;
    const release = noteCellFocus(KEY, () => typed);
    expect(isCellBeingEdited(KEY)).toBe(false);
    typed = true;
    expect(isCellBeingEdited(KEY)).toBe(true);
    expect(writes.start().write(cell, "IA", null)).toBe("editing");
    expect(writes.start().revert(cell)).toBe("editing");
    release();
    expect(isCellBeingEdited(KEY)).toBe(false);
    expect(writes.start().write(cell, "IA", null)).toBeNull();
    expect(setDraft).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (w: ReturnType<typeof setup>) => void]>([
    ["leaving the scope", ({ writes }) => writes.close()],
    ["Discard of the scope", () => cancelScopeWriters("/r::main::web")],
    ["Discard drafts of the branch", () => cancelWritersUnder("/r::main::")],
  ])("is dropped after %s, and the writer's signal is aborted", (_name, cancel) => {
    const world = setup();
    const writer = world.writes.start();
    cancel(world);
    expect(writer.signal.aborted).toBe(true);
    expect(writer.write(cell, "IA", SEEN)).toBe("cancelled");
    expect(world.setDraft).not.toHaveBeenCalled();
  });

  it("cancelling one scope leaves the writers of another, even one whose key extends it", () => {
    const web = setup({}, "/r::main::web");
    const web2 = setup({}, "/r::main::web2");
    const dev = setup({}, "/r::dev::web");
    const [a, b, c] = [web.writes.start(), web2.writes.start(), dev.writes.start()];
    cancelScopeWriters("/r::main::web");
    expect([a.signal.aborted, b.signal.aborted, c.signal.aborted]).toEqual([true, false, false]);
    cancelWritersUnder("/r::main::");
    expect([b.signal.aborted, c.signal.aborted]).toEqual([true, false]);
  });

  it("a closed scope refuses new writers until it is opened again (a remount)", () => {
    const { writes } = setup();
    writes.close();
    expect(writes.start().write(cell, "IA", null)).toBe("cancelled");
    writes.open();
    expect(writes.start().write(cell, "IA", null)).toBeNull();
  });

  it("a finished writer is no longer cancelled by Discard", () => {
    const { writes } = setup();
    const writer = writes.start();
    writer.finish();
    cancelScopeWriters("/r::main::web");
    expect(writer.signal.aborted).toBe(false);
  });
});
