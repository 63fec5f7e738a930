import { describe, expect, it } from "vitest";
import {
  addDeletion,
  addDeletions,
  changedDraftKeys,
  countEntries,
  deletionCount,
  draftsFromObject,
  draftsToObject,
  hasDeletion,
  hasDraftForRow,
  omitKey,
  pruneDraftsMatching,
  removeDeletion,
  removeDeletions,
  setDraftOrDelete,
  setDraftsOrDelete,
} from "./drafts";

describe("changedDraftKeys", () => {
  it("follows one-key commits back to the map they came from", () => {
    const start = new Map([["de::c:a", "1"]]);
    const one = setDraftOrDelete(start, "de::c:b", "2", "");
    const two = omitKey(one, "de::c:a");
    expect(changedDraftKeys(start, start)).toEqual([]);
    expect(changedDraftKeys(start, two)).toEqual(["de::c:a", "de::c:b"]);
    expect(changedDraftKeys(one, two)).toEqual(["de::c:a"]);
  });

  it("answers null for maps not made from each other, or made in more steps than allowed", () => {
    const start = new Map([["de::c:a", "1"]]);
    expect(changedDraftKeys(start, new Map(start))).toBeNull();
    expect(changedDraftKeys(setDraftOrDelete(start, "x", "1", ""), start)).toBeNull();
    let far: ReadonlyMap<string, string> = start;
    for (let i = 0; i < 5; i++) far = setDraftOrDelete(far, `de::c:k${i}`, "v", "");
    expect(changedDraftKeys(start, far, 4)).toBeNull();
    expect(changedDraftKeys(start, far, 5)).toHaveLength(5);
  });
});

describe("setDraftsOrDelete", () => {
  const start = new Map([
    ["de::c:a", "1"],
    ["de::c:b", "2"],
  ]);
  it.each([
    ["sets, replaces and removes in one copy", [{ key: "de::c:c", value: "3", baseline: "" }, { key: "de::c:a", value: "one", baseline: "" }, { key: "de::c:b", value: "B", baseline: "B" }], { "de::c:a": "one", "de::c:c": "3" }, ["de::c:b", "de::c:a", "de::c:c"]],
    ["a later write of the same cell wins", [{ key: "de::c:c", value: "x", baseline: "" }, { key: "de::c:c", value: "y", baseline: "" }], { "de::c:a": "1", "de::c:b": "2", "de::c:c": "y" }, ["de::c:c", "de::c:c"]],
  ])("%s, and readers see every key it changed", (_name, writes, expected, changed) => {
    const after = setDraftsOrDelete(start, writes);
    expect(Object.fromEntries(after)).toEqual(expected);
    expect(changedDraftKeys(start, after)).toEqual(changed);
    expect(Object.fromEntries(start)).toEqual({ "de::c:a": "1", "de::c:b": "2" });
  });

  it("writes that change nothing give the same map", () => {
    expect(setDraftsOrDelete(start, [{ key: "de::c:a", value: "1", baseline: "" }, { key: "de::c:z", value: "Z", baseline: "Z" }])).toBe(start);
    expect(setDraftsOrDelete(start, [])).toBe(start);
  });

  it("a batch counts each of its keys against the limit of steps", () => {
    const writes = Array.from({ length: 5 }, (_, i) => ({ key: `de::c:k${i}`, value: "v", baseline: "" }));
    const after = setDraftsOrDelete(start, writes);
    expect(changedDraftKeys(start, after, 4)).toBeNull();
    expect(changedDraftKeys(start, after, 5)).toHaveLength(5);
  });
});

describe("draft maps", () => {
  const base = new Map([["en::c:a", "A2"]]);

  it.each([
    { name: "equal to baseline, no entry", key: "en::c:b", value: "B", baseline: "B", same: true, result: [["en::c:a", "A2"]] },
    { name: "equal to baseline, entry removed", key: "en::c:a", value: "A", baseline: "A", same: false, result: [] },
    { name: "same value already stored", key: "en::c:a", value: "A2", baseline: "A", same: false, result: [["en::c:a", "A2"]] },
    { name: "new entry appended", key: "de::c:a", value: "x", baseline: "", same: false, result: [["en::c:a", "A2"], ["de::c:a", "x"]] },
  ])("setDraftOrDelete: $name", ({ key, value, baseline, same, result }) => {
    const next = setDraftOrDelete(base, key, value, baseline);
    expect(next === base).toBe(same);
    expect([...next]).toEqual(result);
    expect([...base]).toEqual([["en::c:a", "A2"]]);
  });

  it("keeps a re-set entry at its first position", () => {
    let d = setDraftOrDelete(new Map(), "b", "1", "");
    d = setDraftOrDelete(d, "a", "1", "");
    d = setDraftOrDelete(d, "b", "2", "");
    expect([...d.keys()]).toEqual(["b", "a"]);
  });

  it("omitKey and countEntries", () => {
    expect(omitKey(base, "nope")).toBe(base);
    const next = omitKey(base, "en::c:a");
    expect(next).not.toBe(base);
    expect(countEntries(next)).toBe(0);
    expect(countEntries(base)).toBe(1);
  });

  it("pruneDraftsMatching drops only drafts equal to the lookup", () => {
    const drafts = new Map([
      ["en::c:a", "Saved"],
      ["en::c:new", "x"],
      ["de::c:a", "Changed"],
    ]);
    const saved = new Map([
      ["en::c:a", "Saved"],
      ["de::c:a", "Alt"],
    ]);
    expect([...pruneDraftsMatching(drafts, (k) => saved.get(k)).keys()]).toEqual(["en::c:new", "de::c:a"]);
    expect(pruneDraftsMatching(drafts, () => undefined)).toBe(drafts);
  });

  it.each([
    { name: "plain key in a listed language", langs: ["de"], suffixes: undefined, rowId: "c:a", hit: true },
    { name: "plain key in an unlisted language", langs: ["fr"], suffixes: undefined, rowId: "c:a", hit: false },
    { name: "variant without suffixes given", langs: ["de"], suffixes: undefined, rowId: "c:item", hit: false },
    { name: "variant with suffixes given", langs: ["de"], suffixes: ["_one", "_other"], rowId: "c:item", hit: true },
    { name: "plain key of a group", langs: ["en"], suffixes: ["_one"], rowId: "c:g", hit: true },
    { name: "no languages", langs: [], suffixes: ["_one"], rowId: "c:a", hit: false },
  ])("hasDraftForRow: $name", ({ langs, suffixes, rowId, hit }) => {
    const drafts = new Map([
      ["de::c:a", "x"],
      ["de::c:item::_other", "x"],
      ["en::c:g", "x"],
    ]);
    expect(hasDraftForRow(drafts, rowId, langs, suffixes)).toBe(hit);
  });
});

describe("stored drafts", () => {
  it("round-trips through the stored object, prototype names included", () => {
    const stored = JSON.parse('{"en::c:a": "A", "__proto__": "P", "en::c:constructor": "C", "bad": 1}');
    const drafts = draftsFromObject(stored);
    expect([...drafts]).toEqual([["en::c:a", "A"], ["__proto__", "P"], ["en::c:constructor", "C"]]);
    const back = draftsToObject(drafts);
    expect(Object.getPrototypeOf(back)).toBe(Object.prototype);
    expect(JSON.parse(JSON.stringify(back))).toEqual(JSON.parse('{"en::c:a": "A", "__proto__": "P", "en::c:constructor": "C"}'));
  });

  // Each step: [key, value, baseline]; a value equal to its baseline removes the draft.
  it.each([
    { name: "appends and edits", steps: [["en::c:a", "A", ""], ["de::c:b", "B", ""], ["en::c:a", "A2", ""]] },
    { name: "removal and re-add moves the key last", steps: [["en::c:a", "A", ""], ["en::c:b", "B", ""], ["en::c:a", "", ""], ["en::c:a", "A3", ""]] },
    { name: "prototype names and index-like keys", steps: [["en::c:toString", "T", ""], ["__proto__", "P", ""], ["7", "N", ""], ["en::c:x", "X", ""], ["__proto__", "P2", ""]] },
    { name: "text with quotes and line breaks", steps: [["en::c:q", 'say "hi"\n', ""], ["en::c:q", "", ""]] },
  ])("stores the same object as one built from the map's entries after each commit: $name", ({ steps }) => {
    let drafts: ReadonlyMap<string, string> = new Map();
    for (const [key, value, baseline] of steps) {
      drafts = setDraftOrDelete(drafts, key!, value!, baseline!);
      const stored = draftsToObject(drafts);
      const reference: Record<string, string> = Object.fromEntries(drafts);
      expect(Object.getPrototypeOf(stored)).toBe(Object.prototype);
      expect(Object.entries(stored)).toEqual(Object.entries(reference));
      expect(JSON.stringify(stored)).toBe(JSON.stringify(reference));
    }
  });

  it.each([null, "text", [["a", "b"]], 5])("reads %j as no drafts", (stored) => {
    expect(draftsFromObject(stored).size).toBe(0);
  });
});

describe("pending deletions", () => {
  const set: ReadonlySet<string> = new Set(["en::c:a"]);

  it.each([
    { name: "add present", op: () => addDeletion(set, "en::c:a"), same: true, size: 1 },
    { name: "add new", op: () => addDeletion(set, "en::c:b"), same: false, size: 2 },
    { name: "remove absent", op: () => removeDeletion(set, "en::c:b"), same: true, size: 1 },
    { name: "remove present", op: () => removeDeletion(set, "en::c:a"), same: false, size: 0 },
    { name: "add many, all present", op: () => addDeletions(set, ["en::c:a"]), same: true, size: 1 },
    { name: "add many, some new", op: () => addDeletions(set, ["en::c:a", "x", "x"]), same: false, size: 2 },
    { name: "remove many, none present", op: () => removeDeletions(set, ["x", "y"]), same: true, size: 1 },
    { name: "remove many, some present", op: () => removeDeletions(set, ["x", "en::c:a"]), same: false, size: 0 },
  ])("$name", ({ op, same, size }) => {
    const next = op();
    expect(next === set).toBe(same);
    expect(deletionCount(next)).toBe(size);
    expect(hasDeletion(set, "en::c:a")).toBe(true);
    expect(deletionCount(set)).toBe(1);
  });
});
