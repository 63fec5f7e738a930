import { describe, expect, it } from "vitest";
import { withRestoredDrafts, type ScopeChanges } from "./restoredDrafts";

const scope = (drafts: [string, string][], deletions: string[] = [], bases: [string, string][] = []): ScopeChanges => ({
  drafts: new Map(drafts),
  deletions: new Set(deletions),
  draftBases: new Map(bases),
});

describe("withRestoredDrafts", () => {
  it.each([
    {
      name: "a draft comes back with the value it started from",
      before: scope([]),
      restored: [{ key: "de::c:a", text: "Servus", base: "Hallo" }],
      deletions: [],
      want: scope([["de::c:a", "Servus"]], [], [["de::c:a", "Hallo"]]),
    },
    {
      name: "the user's own draft and deletion win",
      before: scope([["de::c:a", "Moin"]], ["de::c:b"], [["de::c:a", "Hallo"]]),
      restored: [
        { key: "de::c:a", text: "Servus", base: "Hallo" },
        { key: "de::c:b", text: "Tschau", base: "" },
      ],
      deletions: ["de::c:a"],
      want: scope([["de::c:a", "Moin"]], ["de::c:b"], [["de::c:a", "Hallo"]]),
    },
    {
      name: "a deletion comes back; an emptied value stays an empty draft",
      before: scope([]),
      restored: [{ key: "de::c:e", text: "", base: "Alt" }],
      deletions: ["de::c:gone"],
      want: scope([["de::c:e", ""]], ["de::c:gone"], [["de::c:e", "Alt"]]),
    },
  ])("$name", ({ before, restored, deletions, want }) => {
    expect(withRestoredDrafts(before, restored, deletions)).toEqual(want);
  });

  it("nothing to add gives the very same object", () => {
    const before = scope([["de::c:a", "Moin"]]);
    expect(withRestoredDrafts(before, [{ key: "de::c:a", text: "x", base: "" }], [])).toBe(before);
    expect(withRestoredDrafts(before, [], [])).toBe(before);
  });
});
