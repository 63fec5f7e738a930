import { describe, expect, it } from "vitest";
import {
  computeBaseDiff,
  deletionCells,
  diffFingerprints,
  isPrDiffPending,
  isRestoredIn,
  matchViewedRows,
  removedRowFingerprint,
  restoreCells,
  rowFingerprint,
  viewedScopeKey,
  type BaseDiff,
} from "./baseDiff";
import type { LocaleFile, LocaleProject } from "./types";

const SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"];

function project(over: { nested?: boolean; plurals?: boolean } = {}): LocaleProject {
  return {
    sourceLanguage: "en",
    format: { nested: over.nested ?? false, keySeparator: "." },
    plurals: { enabled: over.plurals ?? true, suffixes: SUFFIXES },
  };
}

function file(language: string, namespace: string, data: unknown, indent = 2): LocaleFile {
  const contents = typeof data === "string" ? data : JSON.stringify(data, null, indent);
  return { language, namespace, path: `locales/${language}/${namespace}.json`, contents, lastModified: "" };
}

/** Files of one side: language → namespace → data, namespace "common" when the data is given directly. */
function side(byLanguage: Record<string, unknown>): LocaleFile[] {
  const out: LocaleFile[] = [];
  for (const [language, data] of Object.entries(byLanguage)) out.push(file(language, "common", data));
  return out;
}

function summary(diff: BaseDiff) {
  const sorted = (s: ReadonlySet<string>) => [...s].sort();
  const texts = (m: ReadonlyMap<string, string>) => Object.fromEntries([...m].sort());
  return {
    changed: Object.fromEntries(
      [...diff.rowMeta].map(([rowId, c]) => [
        rowId,
        {
          added: sorted(c.added),
          modified: sorted(c.modified),
          removed: sorted(c.removed),
          base: texts(c.baseValues),
          current: texts(c.currentValues),
        },
      ]),
    ),
    removed: Object.fromEntries(
      diff.syntheticRows.map((r) => [
        r.rowId,
        { category: r.category, base: texts(r.baseValues), present: sorted(r.presentInCurrentLangs) },
      ]),
    ),
  };
}

describe("computeBaseDiff", () => {
  const cases: {
    name: string;
    base: LocaleFile[];
    current: LocaleFile[];
    project?: LocaleProject;
    expected: ReturnType<typeof summary>;
  }[] = [
    {
      name: "a key new in every language is changed, every language added",
      base: side({ en: { a: "A" }, de: { a: "A-de" } }),
      current: side({ en: { a: "A", b: "B" }, de: { a: "A-de", b: "B-de" } }),
      expected: {
        changed: { "common:b": { added: ["de", "en"], modified: [], removed: [], base: {}, current: { de: "B-de", en: "B" } } },
        removed: {},
      },
    },
    {
      name: "a deleted translation is removed in that language and keeps its old text",
      base: side({ en: { a: "A" }, de: { a: "Alt" } }),
      current: side({ en: { a: "A" }, de: {} }),
      expected: {
        changed: { "common:a": { added: [], modified: [], removed: ["de"], base: { de: "Alt", en: "A" }, current: { en: "A" } } },
        removed: {},
      },
    },
    {
      name: "a key gone from every file is fully removed",
      base: side({ en: { a: "A", k: "K" }, de: { a: "A", k: "K-de" } }),
      current: side({ en: { a: "A" }, de: { a: "A" } }),
      expected: { changed: {}, removed: { "common:k": { category: "fully-removed", base: { de: "K-de", en: "K" }, present: [] } } },
    },
    {
      name: "the source gone while every translation stays",
      base: side({ en: { k: "K" }, de: { k: "K-de" }, fr: { k: "K-fr" } }),
      current: side({ en: {}, de: { k: "K-de" }, fr: { k: "K-fr" } }),
      expected: {
        changed: {},
        removed: {
          "common:k": { category: "source-removed-targets-remain", base: { de: "K-de", en: "K", fr: "K-fr" }, present: ["de", "fr"] },
        },
      },
    },
    {
      name: "the source and one translation gone is hybrid",
      base: side({ en: { k: "K" }, de: { k: "K-de" }, fr: { k: "K-fr" } }),
      current: side({ en: {}, de: { k: "K-de" }, fr: {} }),
      expected: {
        changed: {},
        removed: { "common:k": { category: "hybrid", base: { de: "K-de", en: "K", fr: "K-fr" }, present: ["de"] } },
      },
    },
    {
      name: "a key only in targets at base, gone from all, is fully removed",
      base: side({ en: {}, de: { k: "K-de" } }),
      current: side({ en: {}, de: {} }),
      expected: { changed: {}, removed: { "common:k": { category: "fully-removed", base: { de: "K-de" }, present: [] } } },
    },
    {
      name: "one plural variant changed in German is one changed group row",
      base: side({ en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Dinge" } }),
      current: side({ en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Sachen" } }),
      expected: {
        changed: {
          "common:item": { added: [], modified: ["de"], removed: [], base: { de: "n Dinge", en: "1 item" }, current: { de: "1 Ding", en: "1 item" } },
        },
        removed: {},
      },
    },
    {
      name: "with plurals off every suffixed key is a row of its own",
      base: side({ en: { item_one: "1", item_other: "n" } }),
      current: side({ en: { item_one: "1", item_other: "many" } }),
      project: project({ plurals: false }),
      expected: {
        changed: { "common:item_other": { added: [], modified: ["en"], removed: [], base: { en: "n" }, current: { en: "many" } } },
        removed: {},
      },
    },
    {
      name: "equal texts in another layout and order are no change",
      base: [file("en", "common", { a: "A", b: "B" }, 2)],
      current: [file("en", "common", '{"b":"B",\n\n    "a":"A"}')],
      expected: { changed: {}, removed: {} },
    },
    {
      name: "a number and the same digits as text are equal; whitespace is a change",
      base: side({ en: { n: 1, s: "x" } }),
      current: side({ en: { n: "1", s: "x " } }),
      expected: {
        changed: { "common:s": { added: [], modified: ["en"], removed: [], base: { en: "x" }, current: { en: "x " } } },
        removed: {},
      },
    },
    {
      name: "a working-tree file that stops parsing is left out on both sides",
      base: side({ en: { a: "A", b: "B" }, de: { a: "A-de", b: "B-de" } }),
      current: [file("en", "common", { a: "A", b: "B2" }), file("de", "common", "{ broken")],
      expected: {
        changed: { "common:b": { added: [], modified: ["en"], removed: [], base: { en: "B" }, current: { en: "B2" } } },
        removed: {},
      },
    },
    {
      name: "a base file that does not parse makes its keys look added",
      base: [file("en", "common", { a: "A" }), file("de", "common", "{ broken")],
      current: side({ en: { a: "A" }, de: { a: "A-de" } }),
      expected: {
        changed: { "common:a": { added: ["de"], modified: [], removed: [], base: { en: "A" }, current: { de: "A-de", en: "A" } } },
        removed: {},
      },
    },
    {
      name: "a working-tree file nested too deeply is left out like one that does not parse",
      base: side({ en: { a: "A", b: "B" }, de: { a: "A-de", b: "B-de" } }),
      current: [file("en", "common", { a: "A", b: "B2" }), file("de", "common", '{"a":'.repeat(100_000) + '"x"' + "}".repeat(100_000))],
      expected: {
        changed: { "common:b": { added: [], modified: ["en"], removed: [], base: { en: "B" }, current: { en: "B2" } } },
        removed: {},
      },
    },
    {
      name: "a base file nested too deeply makes its keys look added",
      base: [file("en", "common", { a: "A" }), file("de", "common", '{"a":'.repeat(100_000) + '"x"' + "}".repeat(100_000))],
      current: side({ en: { a: "A" }, de: { a: "A-de" } }),
      expected: {
        changed: { "common:a": { added: ["de"], modified: [], removed: [], base: { en: "A" }, current: { de: "A-de", en: "A" } } },
        removed: {},
      },
    },
    {
      name: "nested values on one side flatten both sides as nested",
      base: side({ en: { "menu.open": "Open" } }),
      current: side({ en: { menu: { open: "Open!" } } }),
      expected: {
        changed: { "common:menu.open": { added: [], modified: ["en"], removed: [], base: { en: "Open" }, current: { en: "Open!" } } },
        removed: {},
      },
    },
    {
      name: "a plain key named like a group's base changes the group's row, as its own key",
      base: side({ en: { item_one: "1", item_other: "n", item: "plain" } }),
      current: side({ en: { item_one: "1", item_other: "n", item: "changed" } }),
      expected: {
        changed: { "common:item": { added: [], modified: ["en"], removed: [], base: { en: "plain" }, current: { en: "changed" } } },
        removed: {},
      },
    },
    {
      name: "a plain key named like a group's base, removed before the group's forms",
      base: side({ en: { item: "plain", item_one: "1", item_other: "n" } }),
      current: side({ en: { item_one: "1", item_other: "n" } }),
      expected: {
        changed: { "common:item": { added: [], modified: [], removed: ["en"], base: { en: "plain" }, current: { en: "1" } } },
        removed: {},
      },
    },
    {
      name: "keys ending in a non-category or without their other form are plain rows",
      base: side({ en: { step_one: "1", step_two: "2", place_ordinal_one: "st", place_ordinal_two: "nd" } }),
      current: side({ en: { step_one: "One", step_two: "2", place_ordinal_one: "st", place_ordinal_two: "2nd" } }),
      expected: {
        changed: {
          "common:place_ordinal_two": { added: [], modified: ["en"], removed: [], base: { en: "nd" }, current: { en: "2nd" } },
          "common:step_one": { added: [], modified: ["en"], removed: [], base: { en: "1" }, current: { en: "One" } },
        },
        removed: {},
      },
    },
    {
      name: "a namespace new in the working tree",
      base: side({ en: { a: "A" } }),
      current: [file("en", "common", { a: "A" }), file("en", "extra", { x: "X" })],
      expected: {
        changed: { "extra:x": { added: ["en"], modified: [], removed: [], base: {}, current: { en: "X" } } },
        removed: {},
      },
    },
  ];

  it.each(cases)("$name", ({ base, current, project: p, expected }) => {
    expect(summary(computeBaseDiff(base, current, p ?? project()))).toEqual(expected);
  });

  it("puts changed row ids and row changes together and lists removed rows apart", () => {
    const diff = computeBaseDiff(
      side({ en: { a: "A", gone: "G" } }),
      side({ en: { a: "A2", fresh: "F" } }),
      project(),
    );
    expect([...diff.changedRowIds]).toEqual(["common:a", "common:fresh"]);
    expect([...diff.rowMeta.keys()]).toEqual(["common:a", "common:fresh"]);
    expect(diff.syntheticRows.map((r) => r.rowId)).toEqual(["common:gone"]);
    expect(diff.changedRowIds.has("common:gone")).toBe(false);
  });

  it("keeps each plural variant's own texts beside the group's", () => {
    const diff = computeBaseDiff(
      side({ en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Dinge" } }),
      side({ en: { item_one: "1 item", item_other: "n items" }, de: { item_other: "n Dinge" } }),
      project(),
    );
    const change = diff.rowMeta.get("common:item")!;
    expect(change.variants?.map((v) => [v.suffix, Object.fromEntries(v.baseValues), Object.fromEntries(v.currentValues)])).toEqual([
      ["_one", { en: "1 item", de: "1 Ding" }, { en: "1 item" }],
      ["_other", { en: "n items", de: "n Dinge" }, { en: "n items", de: "n Dinge" }],
    ]);
    expect(computeBaseDiff(side({ en: { a: "A" } }), side({ en: { a: "B" } }), project()).rowMeta.get("common:a")!.variants).toBe(
      undefined,
    );
  });
});

describe("fingerprints", () => {
  it("writes the changed row's fingerprint byte for byte", () => {
    const diff = computeBaseDiff(side({ en: { k: "New" }, de: { k: "Alt" } }), side({ en: { k: "New" }, de: { k: "Neu" } }), project());
    const change = diff.rowMeta.get("common:k")!;
    expect(rowFingerprint(change, change.currentValues)).toBe(
      '{"kind":"regular","added":[],"modified":["de"],"removed":[],"baseValues":[["de","Alt"],["en","New"]],"currentValues":[["de","Neu"],["en","New"]]}',
    );
  });

  it("writes the removed row's fingerprint in code-unit order", () => {
    const diff = computeBaseDiff(
      side({ en: { k: "K" }, pt_BR: { k: "b" }, "pt-BR": { k: "a" } }),
      side({ en: {}, pt_BR: { k: "b" }, "pt-BR": { k: "a" } }),
      project(),
    );
    expect(removedRowFingerprint(diff.syntheticRows[0])).toBe(
      '{"kind":"synthetic","category":"source-removed-targets-remain","baseValues":[["en","K"],["pt-BR","a"],["pt_BR","b"]],"currentValues":[["pt-BR","a"],["pt_BR","b"]],"presentInCurrentLangs":["pt-BR","pt_BR"]}',
    );
  });

  it("does not depend on the order of files or languages", () => {
    const base = [
      file("en", "common", { item_one: "1", item_other: "n", gone: "G" }),
      file("de", "common", { item_other: "n-de", item_one: "1-de", gone: "G-de" }),
      file("fr", "misc", { x: "X" }),
    ];
    const current = [
      file("en", "common", { item_one: "1", item_other: "N" }),
      file("de", "common", { item_other: "N-de", item_one: "1-de", fresh: "F" }),
      file("fr", "misc", { x: "Y" }),
    ];
    const fingerprints = (b: LocaleFile[], c: LocaleFile[]) =>
      Object.fromEntries(diffFingerprints(computeBaseDiff(b, c, project())).map((f) => [f.rowId, f.fingerprint]));
    const expected = fingerprints(base, current);
    expect(Object.keys(expected).sort()).toEqual(["common:fresh", "common:gone", "common:item", "misc:x"]);
    expect(fingerprints([...base].reverse(), [...current].reverse())).toEqual(expected);
    expect(fingerprints([base[2], base[0], base[1]], [current[1], current[2], current[0]])).toEqual(expected);
  });

  // A new push changes one variant again; the fingerprint must move so the viewed mark goes.
  it.each([
    {
      name: "a changed row: the second variant changes again",
      base: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Dinge" } },
      seen: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Sachen" } },
      now: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Teile" } },
    },
    {
      name: "a changed row: a variant that was untouched changes too",
      base: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Dinge" } },
      seen: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Sachen" } },
      now: { en: { item_one: "1 item", item_other: "n items!" }, de: { item_one: "1 Ding", item_other: "n Sachen" } },
    },
    {
      name: "a removed row: the orphaned second variant changes",
      base: { en: { item_one: "1 item", item_other: "n items" }, de: { item_one: "1 Ding", item_other: "n Dinge" } },
      seen: { en: {}, de: { item_one: "1 Ding", item_other: "n Dinge" } },
      now: { en: {}, de: { item_one: "1 Ding", item_other: "n Teile" } },
    },
  ])("moves when any plural variant changes: $name", ({ base, seen, now }) => {
    const print = (current: Record<string, unknown>) =>
      diffFingerprints(computeBaseDiff(side(base), side(current), project())).find((f) => f.rowId === "common:item")!
        .fingerprint;
    expect(print(now)).not.toBe(print(seen));
    expect(print(seen)).toBe(print(seen));
  });

  it("takes a group's first texts from the variant first in the key set", () => {
    const diff = computeBaseDiff(
      side({ en: { item_other: "n", item_one: "1" } }),
      side({ en: { item_other: "n", item_one: "1" }, de: { item_one: "1-de" } }),
      project(),
    );
    expect(diff.rowMeta.get("common:item")!.currentValues).toEqual(new Map([["en", "n"], ["de", "1-de"]]));
  });
});

describe("viewed scopes and marks", () => {
  it("joins repository, project, branch and merge base", () => {
    expect(viewedScopeKey({ repoPath: "/r", projectId: "web", currentBranch: "feat/x", baseRefSha: "abc" })).toBe(
      "/r::web::feat/x::abc",
    );
  });

  it.each<{ name: string; stored: Record<string, string> | undefined; current: string[][]; expected: string[] }>([
    { name: "equal fingerprints match", stored: { a: "f1", b: "f2" }, current: [["a", "f1"], ["b", "x"]], expected: ["a"] },
    { name: "no current rows, nothing viewed", stored: { a: "f1" }, current: [], expected: [] },
    { name: "no stored scope", stored: undefined, current: [["a", "f1"]], expected: [] },
    { name: "prototype names are not marks", stored: {}, current: [["constructor", Object.prototype.constructor.toString()]], expected: [] },
  ])("$name", ({ stored, current, expected }) => {
    const rows = current.map(([rowId, fingerprint]) => ({ rowId, fingerprint }));
    expect([...matchViewedRows(stored, rows)]).toEqual(expected);
  });

  it.each([
    { diff: undefined, error: null, pending: true },
    { diff: undefined, error: new Error("x"), pending: false },
    { diff: computeBaseDiff([], [], project()), error: null, pending: false },
  ])("pending %#", ({ diff, error, pending }) => {
    expect(isPrDiffPending({ diff, error })).toBe(pending);
  });
});

describe("restoring and deleting", () => {
  const diff = computeBaseDiff(
    side({
      en: { item_one: "1 item", item_other: "n items", plain: "P", gone_one: "g1", gone_other: "gn" },
      de: { item_one: "1 Ding", item_other: "n Dinge", plain: "P-de", gone_one: "g1-de", gone_other: "gn-de" },
    }),
    side({
      en: { item_one: "1 item", item_other: "n items", plain: "P" },
      de: { item_other: "n Dinge" },
    }),
    project(),
  );
  const item = diff.rowMeta.get("common:item")!;
  const plain = diff.rowMeta.get("common:plain")!;
  const gone = diff.syntheticRows.find((r) => r.rowId === "common:gone")!;

  it.each([
    { name: "plain row", row: plain, rowId: "common:plain", suffix: undefined, expected: [["de::common:plain", "P-de"]] },
    { name: "group cell: only the variants gone there", row: item, rowId: "common:item", suffix: undefined, expected: [["de::common:item::_one", "1 Ding"]] },
    { name: "variant cell: that variant", row: item, rowId: "common:item", suffix: "_one", expected: [["de::common:item::_one", "1 Ding"]] },
    { name: "variant cell still present: nothing", row: item, rowId: "common:item", suffix: "_other", expected: [] },
    {
      name: "removed group: every variant with its own text",
      row: gone,
      rowId: "common:gone",
      suffix: undefined,
      expected: [["de::common:gone::_one", "g1-de"], ["de::common:gone::_other", "gn-de"]],
    },
  ])("restore, $name", ({ row, rowId, suffix, expected }) => {
    expect(restoreCells(row, rowId, "de", suffix).map((c) => [c.cellKey, c.value])).toEqual(expected);
  });

  it("deletes every variant present in the working tree, and a plain cell only when present", () => {
    expect(deletionCells(item, "common:item", "de")).toEqual(["de::common:item::_other"]);
    expect(deletionCells(item, "common:item", "en")).toEqual(["en::common:item::_one", "en::common:item::_other"]);
    expect(deletionCells(plain, "common:plain", "de")).toEqual([]);
    expect(deletionCells(plain, "common:plain", "en")).toEqual(["en::common:plain"]);
  });

  it("counts a group as restored once every gone variant has a draft", () => {
    const one = new Map([["de::common:gone::_one", "g1-de"]]);
    expect(isRestoredIn(gone, "common:gone", "de", one)).toBe(false);
    expect(isRestoredIn(gone, "common:gone", "de", new Map([...one, ["de::common:gone::_other", "x"]]))).toBe(true);
    expect(isRestoredIn(gone, "common:gone", "fr", new Map())).toBe(false);
  });
});
