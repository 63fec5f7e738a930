import { describe, expect, it } from "vitest";
import { baseAfterDraft, basesFromObject, basesOfDrafts, draftConflicts, keepDraftOver, NO_BASES } from "./draftBases";

const key = "de::common:greeting";
const other = "de::common:bye";

describe("baseAfterDraft", () => {
  it.each([
    { name: "a new draft starts from the saved value", bases: NO_BASES, drafts: [[key, "Servus"]], want: [[key, "Hallo"]] },
    { name: "a changed draft keeps the value it started from", bases: new Map([[key, "Moin"]]), drafts: [[key, "Servus"]], want: [[key, "Moin"]] },
    { name: "a reverted draft has no base", bases: new Map([[key, "Hallo"]]), drafts: [], want: [] },
    { name: "other cells' bases stay", bases: new Map([[other, "Tschüss"]]), drafts: [[key, "Servus"]], want: [[other, "Tschüss"], [key, "Hallo"]] },
  ] as const)("$name", ({ bases, drafts, want }) => {
    expect([...baseAfterDraft(bases, new Map(drafts), key, "Hallo")]).toEqual(want);
  });

  it("returns the same map when nothing changes", () => {
    const bases = new Map([[key, "Hallo"]]);
    expect(baseAfterDraft(bases, new Map([[key, "x"]]), key, "other")).toBe(bases);
    expect(baseAfterDraft(NO_BASES, new Map(), key, "Hallo")).toBe(NO_BASES);
  });
});

describe("draftConflicts", () => {
  const drafts = new Map([
    [key, "Servus"],
    [other, "Ciao"],
  ]);
  it.each([
    { name: "saved value unchanged: none", bases: [[key, "Hallo"]], saved: { [key]: "Hallo" }, want: [] },
    { name: "a colleague changed the cell", bases: [[key, "Hallo"]], saved: { [key]: "Grüß Gott" }, want: [{ key, draft: "Servus", base: "Hallo", saved: "Grüß Gott" }] },
    { name: "the key is gone from origin", bases: [[key, "Hallo"]], saved: {}, want: [{ key, draft: "Servus", base: "Hallo", saved: undefined }] },
    { name: "a new key origin now has with another value", bases: [[key, ""]], saved: { [key]: "Hi" }, want: [{ key, draft: "Servus", base: "", saved: "Hi" }] },
    { name: "a new key origin still lacks: none", bases: [[key, ""]], saved: {}, want: [] },
    { name: "origin now holds the draft's text: none", bases: [[key, "Hallo"]], saved: { [key]: "Servus" }, want: [] },
    { name: "a draft without a base (an older build's): none", bases: [], saved: { [key]: "Grüß Gott", [other]: "x" }, want: [] },
    {
      name: "several, in draft order",
      bases: [[other, "Tschüss"], [key, "Hallo"]],
      saved: { [key]: "Grüß Gott", [other]: "Pfiat di" },
      want: [
        { key, draft: "Servus", base: "Hallo", saved: "Grüß Gott" },
        { key: other, draft: "Ciao", base: "Tschüss", saved: "Pfiat di" },
      ],
    },
  ] as const)("$name", ({ bases, saved, want }) => {
    const lookup = (k: string) => (saved as Record<string, string>)[k];
    expect(draftConflicts(drafts, new Map(bases), lookup)).toEqual(want);
  });
});

describe("keeping a draft and the stored form", () => {
  it("keeping the draft makes it start from the new value, which ends the conflict", () => {
    const bases = keepDraftOver(new Map([[key, "Hallo"]]), key, "Grüß Gott");
    expect(bases.get(key)).toBe("Grüß Gott");
    expect(draftConflicts(new Map([[key, "Servus"]]), bases, () => "Grüß Gott")).toEqual([]);
    // Over a key gone from origin: the draft adds it back, knowingly.
    expect(keepDraftOver(bases, key, undefined).get(key)).toBe("");
    expect(keepDraftOver(bases, key, "Grüß Gott")).toBe(bases);
  });

  it("bases of cells without a draft go", () => {
    const bases = new Map([
      [key, "Hallo"],
      [other, "Tschüss"],
    ]);
    expect([...basesOfDrafts(bases, new Map([[key, "Servus"]]))]).toEqual([[key, "Hallo"]]);
    expect(basesOfDrafts(bases, new Map([[key, "a"], [other, "b"]]))).toBe(bases);
  });

  it.each([
    { stored: { [key]: "Hallo", bad: 3 }, want: [[key, "Hallo"]] },
    { stored: ["x"], want: [] },
    { stored: null, want: [] },
    { stored: undefined, want: [] },
  ])("reads $stored", ({ stored, want }) => {
    expect([...basesFromObject(stored)]).toEqual(want);
  });
});
