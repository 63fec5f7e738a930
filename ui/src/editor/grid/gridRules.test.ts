import type { Cell, Row } from "@/locale/localeModel";
import { cellKeyAction } from "./cellKeyAction";
import { omitKey, setDraftOrDelete, type DraftMap } from "@/locale/drafts";
import { groupDraftsByRow, NO_ROW_DRAFTS, regroupDrafts, type DraftGroups } from "./draftsByRow";
import { estimateRowHeight, textHeight } from "./rowHeight";
import { edgeOf, gridRegionLabel, renderRange, translationGridKey } from "./TranslationGrid";

const cell = (value: string): Cell => ({ kind: value ? "translated" : "empty", value });
const values = (entries: Record<string, string>) => new Map(Object.entries(entries).map(([k, v]) => [k, cell(v)]));
const plain = (v: Record<string, string>): Row => ({ rowId: "c:k", namespace: "c", keyPath: "k", isPluralGroup: false, variants: [], values: values(v) });
const plural = (variants: Record<string, Record<string, string>>): Row => ({
  rowId: "c:item",
  namespace: "c",
  keyPath: "item",
  isPluralGroup: true,
  variants: Object.entries(variants).map(([suffix, v]) => ({ suffix, label: suffix.slice(1), values: values(v) })),
  values: values({ en: "x", de: "y" }),
});

describe("textHeight", () => {
  it.each([
    ["an empty text", "", 40],
    ["38 characters", "x".repeat(38), 40],
    ["39 characters", "x".repeat(39), 56],
    ["two line feeds (three empty lines)", "\n\n", 76],
    ["three lines of 80", `${"x".repeat(80)}\n${"x".repeat(80)}\n${"x".repeat(80)}`, 196],
    ["a huge value: its preview of 600 (16 lines) and the note", "x".repeat(1 << 20), 16 * 20 + 16 + 20],
  ])("%s", (_name, text, height) => expect(textHeight(text)).toBe(height));
});

describe("estimateRowHeight", () => {
  const base = { sourceLanguage: "en", expanded: false, collapsed: false };
  it.each([
    ["a short plain row, source and one target, side by side", plain({ en: "Hi", de: "Hallo" }), { columns: ["en", "de"], viewMode: "two" }, 28 + 41],
    ["the same stacked in mode one", plain({ en: "Hi", de: "Hallo" }), { columns: ["en", "de"], viewMode: "one" }, 28 + 82],
    ["responsive counts side by side", plain({ en: "Hi", de: "Hallo" }), { columns: ["en", "de"], viewMode: "responsive" }, 28 + 41],
    ["two targets stacked beside the source", plain({ en: "Hi", de: "a", fr: "b" }), { columns: ["en", "de", "fr"], viewMode: "two" }, 28 + 82],
    ["a long source beside a short target", plain({ en: "x".repeat(39), de: "a" }), { columns: ["en", "de"], viewMode: "two" }, 28 + 57],
    ["only the source visible", plain({ en: "Hi" }), { columns: ["en"], viewMode: "two" }, 28 + 41],
    ["no target: two falls back to stacked", plain({ en: "Hi" }), { columns: ["en"], viewMode: "responsive" }, 69],
  ] as const)("%s", (_name, row, options, height) => {
    expect(estimateRowHeight(row, { ...base, ...options, columns: [...options.columns] })).toBe(height);
  });

  it("an expanded plural group adds a block per variant; a collapsed row is its header", () => {
    const row = plural({ _one: { en: "one", de: "eins" }, _other: { en: "other", de: "andere" } });
    const options = { columns: ["en", "de"], sourceLanguage: "en", viewMode: "two" as const };
    expect(estimateRowHeight(row, { ...options, expanded: true, collapsed: false })).toBe(28 + 2 * (22 + 41 + 1));
    expect(estimateRowHeight(row, { ...options, expanded: false, collapsed: false })).toBe(28 + 41);
    expect(estimateRowHeight(row, { ...options, expanded: true, collapsed: true })).toBe(28);
  });

  it("an expanded group without variants still gets a cell's height when a target shows", () => {
    const row = plural({});
    expect(estimateRowHeight(row, { columns: ["en", "de"], sourceLanguage: "en", viewMode: "two", expanded: true, collapsed: false })).toBe(68);
  });
});

describe("cellKeyAction", () => {
  const key = (k: string, over: Partial<{ ctrlKey: boolean; metaKey: boolean; isComposing: boolean; keyCode: number }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    isComposing: false,
    ...over,
  });
  it.each([
    ["Tab with a ghost in an empty box accepts it", key("Tab"), { hasGhost: true, boxEmpty: true }, "accept-ghost"],
    ["ArrowRight likewise", key("ArrowRight"), { hasGhost: true, boxEmpty: true }, "accept-ghost"],
    ["Tab with a ghost in a box with text moves on", key("Tab"), { hasGhost: true, boxEmpty: false }, "default"],
    ["Tab without a ghost moves on (the blur commits)", key("Tab"), { hasGhost: false, boxEmpty: true }, "default"],
    ["Escape with a ghost clears it", key("Escape"), { hasGhost: true, boxEmpty: true }, "clear-ghost"],
    ["Escape without a ghost resets the box", key("Escape"), { hasGhost: false, boxEmpty: false }, "reset"],
    ["Ctrl+Enter commits", key("Enter", { ctrlKey: true }), { hasGhost: false, boxEmpty: false }, "commit"],
    ["Meta+Enter commits", key("Enter", { metaKey: true }), { hasGhost: false, boxEmpty: false }, "commit"],
    ["plain Enter is a line break", key("Enter"), { hasGhost: false, boxEmpty: false }, "default"],
    ["Escape during composition belongs to the input method", key("Escape", { isComposing: true }), { hasGhost: false, boxEmpty: false }, "default"],
    ["Ctrl+Enter during composition likewise", key("Enter", { ctrlKey: true, isComposing: true }), { hasGhost: false, boxEmpty: false }, "default"],
    ["key code 229 counts as composing", key("Tab", { keyCode: 229 }), { hasGhost: true, boxEmpty: true }, "default"],
  ] as const)("%s", (_name, event, state, action) => expect(cellKeyAction(event, state)).toBe(action));
});

describe("groupDraftsByRow", () => {
  it("groups by row id read with parseCellKey, keeping row ids that hold ::", () => {
    const groups = groupDraftsByRow(
      new Map([
        ["de::c:a::b", "x"],
        ["de::c:item::_one", "y"],
        ["en::c:item", "z"],
        ["nonsense", "w"],
      ]),
      null,
    );
    expect(Object.fromEntries([...groups].map(([k, v]) => [k, { ...v }]))).toEqual({
      "c:a::b": { "de::c:a::b": "x" },
      "c:item": { "de::c:item::_one": "y", "en::c:item": "z" },
    });
  });

  it("keeps the group object of a row whose drafts did not change", () => {
    const first = groupDraftsByRow(new Map([["de::c:a", "1"], ["de::c:b", "2"]]), null);
    const second = groupDraftsByRow(new Map([["de::c:a", "1"], ["de::c:b", "3"]]), first);
    expect(second.get("c:a")).toBe(first.get("c:a"));
    expect(second.get("c:b")).not.toBe(first.get("c:b"));
    expect(Object.isFrozen(NO_ROW_DRAFTS)).toBe(true);
  });
});

describe("regroupDrafts", () => {
  const start = new Map([
    ["de::c:a", "1"],
    ["en::c:a", "2"],
    ["de::c:b", "3"],
    ["de::c:item::_one", "4"],
  ]);
  const plain = (groups: ReadonlyMap<string, object>) => Object.fromEntries([...groups].map(([k, v]) => [k, { ...v }]));

  // Changes made the way the editor commits, so the groups are patched rather than rebuilt.
  type Change = (m: DraftMap) => DraftMap;
  it.each<[string, Change, string[]]>([
    ["a text changed", (m) => setDraftOrDelete(m, "de::c:a", "9", ""), ["c:b", "c:item"]],
    ["a draft added to a row", (m) => setDraftOrDelete(m, "fr::c:b", "9", ""), ["c:a", "c:item"]],
    ["a draft on a new row", (m) => setDraftOrDelete(m, "de::c:new", "9", ""), ["c:a", "c:b", "c:item"]],
    ["one of a row's drafts removed", (m) => omitKey(m, "en::c:a"), ["c:b", "c:item"]],
    ["a row's last draft removed", (m) => omitKey(m, "de::c:b"), ["c:a", "c:item"]],
    ["a variant draft changed", (m) => setDraftOrDelete(m, "de::c:item::_one", "9", ""), ["c:a", "c:b"]],
    ["two commits in a row", (m) => omitKey(setDraftOrDelete(m, "de::c:new", "9", ""), "de::c:b"), ["c:a", "c:item"]],
  ])("%s: the same groups as grouping afresh, untouched rows keep their objects", (_name, change, untouched) => {
    const first = regroupDrafts(start, null);
    const next = change(start);
    const second = regroupDrafts(next, first);
    expect(plain(second.byRow)).toEqual(plain(groupDraftsByRow(next, null)));
    for (const rowId of untouched) expect(second.byRow.get(rowId)).toBe(first.byRow.get(rowId));
    for (const group of second.byRow.values()) expect(Object.isFrozen(group)).toBe(true);
    expect(first.byRow.get("c:a")).toEqual({ "de::c:a": "1", "en::c:a": "2" });
  });

  // A long run of single commits (adds, edits, removals, rows emptied and drafted again), each
  // regrouped from the one before: every grouping agrees with grouping afresh, and an earlier
  // grouping still reads as it did when it was made.
  it.each([
    { name: "few rows, many changes each", rows: 5, commits: 1200 },
    { name: "many rows, spread changes", rows: 2000, commits: 1200 },
  ])("a run of commits: $name", ({ rows, commits }) => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    let drafts: DraftMap = new Map(Array.from({ length: rows }, (_, i) => [`de::c:r${i}`, "0"] as [string, string]));
    let groups = regroupDrafts(drafts, null);
    const kept: Array<[DraftGroups, ReturnType<typeof plain>]> = [];
    const rowIds = new Map<string, string>();
    const rowOf = (k: string) => rowIds.get(k) ?? rowIds.set(k, k.replace(/^\w+::/, "").replace(/::_one$/, "")).get(k)!;
    for (let i = 1; i <= commits; i++) {
      const key = `${next() < 0.5 ? "de" : "fr"}::c:r${Math.floor(next() * rows)}${next() < 0.2 ? "::_one" : ""}`;
      drafts = next() < 0.3 ? omitKey(drafts, key) : setDraftOrDelete(drafts, key, String(i), "");
      groups = regroupDrafts(drafts, groups);
      if (i % 97 === 0) {
        const fresh = groupDraftsByRow(drafts, null);
        expect(plain(groups.byRow)).toEqual(plain(fresh));
        expect(groups.byRow.size).toBe(fresh.size);
        kept.push([groups, plain(groups.byRow)]);
      }
      // The touched row against its drafts picked out directly (grouping the whole map afresh on
      // every commit made this case take most of a minute on a loaded machine).
      const rowId = rowOf(key);
      const own: Record<string, string> = {};
      for (const [k, text] of drafts) if (rowOf(k) === rowId) own[k] = text;
      const drafted = Object.keys(own).length > 0;
      expect(groups.byRow.get(rowId)).toEqual(drafted ? own : undefined);
      expect(groups.byRow.has(rowId)).toBe(drafted);
      expect(groups.byRow.has("c:none")).toBe(false);
    }
    for (const [earlier, seen] of kept) expect(plain(earlier.byRow)).toEqual(seen);
  });

  it("gives back the previous grouping for the same map, and groups afresh a map not made by commits", () => {
    const first = regroupDrafts(start, null);
    expect(regroupDrafts(start, first)).toBe(first);
    const many = new Map(Array.from({ length: 3000 }, (_, i) => [`de::c:k${i}`, String(i)] as [string, string]));
    const second = regroupDrafts(many, first);
    expect(plain(second.byRow)).toEqual(plain(groupDraftsByRow(many, null)));
  });
});

describe("renderRange", () => {
  const items = Array.from({ length: 100 }, (_, i) => ({ start: i * 100, end: i * 100 + 100 }));
  it("before measuring: the visible range and 4 rows each side", () => {
    expect(renderRange({ startIndex: 10, endIndex: 14, overscan: 0, count: 100 }, false, items)).toEqual(
      Array.from({ length: 13 }, (_, i) => 6 + i),
    );
  });
  it("after measuring: rows within 700 px of the visible ones", () => {
    const out = renderRange({ startIndex: 10, endIndex: 14, overscan: 0, count: 100 }, true, items);
    expect(out[0]).toBe(3);
    expect(out.at(-1)).toBe(21);
  });
  it("clamped to the list, and nothing for an empty list", () => {
    expect(renderRange({ startIndex: 0, endIndex: 2, overscan: 0, count: 100 }, true, items)[0]).toBe(0);
    expect(renderRange({ startIndex: 97, endIndex: 99, overscan: 0, count: 100 }, true, items).at(-1)).toBe(99);
    expect(renderRange({ startIndex: 0, endIndex: 0, overscan: 0, count: 0 }, true, [])).toEqual([]);
  });
});

describe("grid texts and keys", () => {
  it.each([
    ["en", ["de", "fr"], "Translations: en → de, fr"],
    ["en", [], "Translations: en → —"],
  ] as const)("region label of %s → %j", (source, targets, label) => expect(gridRegionLabel(source, [...targets])).toBe(label));
  it("keys the grid by mode, source and targets", () => expect(translationGridKey("two", "en", ["de", "fr"])).toBe("two::en::de,fr"));
  it.each([
    [{ added: ["de"], modified: ["fr"], removed: ["it"] }, "removed"],
    [{ added: ["de"], modified: ["fr"], removed: [] }, "modified"],
    [{ added: ["de"], modified: [], removed: [] }, "added"],
    [{ added: [], modified: [], removed: [] }, null],
  ] as const)("edge of %j is %s", (marks, edge) =>
    expect(edgeOf({ added: new Set(marks.added), modified: new Set(marks.modified), removed: new Set(marks.removed) })).toBe(edge),
  );
});
