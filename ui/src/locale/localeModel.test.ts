import { describe, expect, it } from "vitest";
import { translatedValuesByCellKey } from "./cellQueries";
import { EMPTY_SEPARATOR_MESSAGE } from "./formatChecks";
import { buildLocaleModel, matchPluralSuffix, type Cell, type LocaleModel, type Row } from "./localeModel";
import { cells, E, file, project, S, SUFFIXES, T } from "./localeModel.fixture";
import { newKeySeparator } from "./newKeys";
import { countRows } from "./rowFilter";

describe("buildLocaleModel", () => {
  it("gives each cell its state and sorts rows by key", () => {
    const m = buildLocaleModel(
      [file("en", "common", { greeting: "Hello", farewell: "" }), file("de", "common", { greeting: "" })],
      project(),
    );
    expect(m.rows.map((r) => r.rowId)).toEqual(["common:farewell", "common:greeting"]);
    expect(cells(m.byRowId.get("common:farewell"))).toEqual({ de: E, en: E });
    expect(cells(m.byRowId.get("common:greeting"))).toEqual({ de: S, en: T("Hello") });
    expect(m.languages).toEqual(["de", "en"]);
    expect([...m.byRowId.get("common:greeting")!.values.keys()]).toEqual(["de", "en"]);
  });

  it("leaves out a language whose only file fails, and lists the error", () => {
    const m = buildLocaleModel([file("en", "common", { a: "A" }), file("fr", "common", "{ nope")], project());
    expect(m.languages).toEqual(["en"]);
    expect(m.parseErrors).toHaveLength(1);
    expect(m.parseErrors[0].path).toBe("locales/fr/common.json");
    expect(m.parseErrors[0].line).toBe(1);
    expect(m.parseErrors[0].column).not.toBeNull();
  });

  it("adds the source language as a column even without files, and keeps key-less languages", () => {
    const m = buildLocaleModel([file("de", "common", {}), file("fr", "common", [1, 2])], project());
    expect(m.languages).toEqual(["de", "en", "fr"]);
    expect(m.rows).toEqual([]);
    expect(m.parseErrors).toEqual([]);
  });

  it("sorts languages, namespaces and keys by UTF-16 code units", () => {
    const m = buildLocaleModel(
      [file("en", "b", { a: "1" }), file("en", "B", { b: "1", B: "1", "é": "1", z: "1" }), file("pt-BR", "b", {}), file("pt_BR", "b", {})],
      project(),
    );
    expect(m.languages).toEqual(["en", "pt-BR", "pt_BR"]);
    expect(m.rows.map((r) => r.rowId)).toEqual(["B:B", "B:b", "B:z", "B:é", "b:a"]);
  });

  it.each([
    {
      name: "a literal dotted key and the nested path are one key",
      nested: true,
      files: [file("en", "ns", { "a.b": "X" }), file("de", "ns", { a: { b: "Y" } })],
      expected: { "ns:a.b": { en: "X", de: "Y" } },
    },
    {
      name: "a member that is a text in one file and an object in another",
      nested: true,
      files: [file("en", "ns", { a: "T" }), file("de", "ns", { a: { b: "U" } })],
      expected: { "ns:a": { en: "T", de: "" }, "ns:a.b": { en: "", de: "U" } },
    },
    {
      name: "a flat project read as nested keeps the keys of the files read before",
      nested: false,
      files: [file("en", "ns", { x: "1" }), file("de", "ns", { x: "2", g: { h: "3" } }), file("fr", "ns", { x: "4" })],
      expected: { "ns:g.h": { en: "", de: "3", fr: "" }, "ns:x": { en: "1", de: "2", fr: "4" } },
    },
    {
      name: "array members are numbered",
      nested: true,
      files: [file("en", "ns", { list: ["a", { deep: "b" }] })],
      expected: { "ns:list.0": { en: "a" }, "ns:list.1.deep": { en: "b" } },
    },
  ])("key paths: $name", ({ nested, files, expected }) => {
    const m = buildLocaleModel(files, project({ nested, plurals: false }));
    const texts = Object.fromEntries(m.rows.map((r) => [r.rowId, Object.fromEntries([...r.values].map(([l, c]) => [l, c.value]))]));
    expect(texts).toEqual(expected);
  });

  it.each([
    {
      name: "variants in configured order; group cell from variants",
      files: [file("en", "common", { item_other: "Items", item_one: "Item" }), file("de", "common", { item_one: "Ding" })],
      plurals: true,
      rows: ["common:item"],
      variants: ["_one", "_other"],
      labels: ["one", "other"],
      deCell: T("Ding"),
    },
    {
      name: "a lone suffixed key is a plain row",
      files: [file("en", "common", { count_one: "One" })],
      plurals: true,
      rows: ["common:count_one"],
      variants: [],
      labels: [],
      deCell: undefined,
    },
    {
      name: "a plain key equal to a group base is the group's own key",
      files: [file("en", "common", { item: "Plain", item_one: "One", item_other: "Other" })],
      plurals: true,
      rows: ["common:item"],
      variants: ["_one", "_other"],
      labels: ["one", "other"],
      deCell: undefined,
    },
    {
      name: "the plain key keeps its cells also when it comes after the forms",
      files: [file("en", "common", { item_one: "One", item_other: "Other" }), file("de", "common", { item: "Plain" })],
      plurals: true,
      rows: ["common:item"],
      variants: ["_one", "_other"],
      labels: ["one", "other"],
      deCell: T("Plain"),
    },
    {
      name: "plurals disabled gives plain rows",
      files: [file("en", "common", { item_one: "One", item_other: "Other" })],
      plurals: false,
      rows: ["common:item_one", "common:item_other"],
      variants: [],
      labels: [],
      deCell: undefined,
    },
    {
      name: "a sibling form in another language groups the key",
      files: [file("en", "common", { n_one: "One" }), file("de", "common", { n_other: "Viele" })],
      plurals: true,
      rows: ["common:n"],
      variants: ["_one", "_other"],
      labels: ["one", "other"],
      deCell: T("Viele"),
    },
  ])("plural grouping: $name", ({ files, plurals, rows, variants, labels, deCell }) => {
    const m = buildLocaleModel(files, project({ plurals }));
    expect(m.rows.map((r) => r.rowId)).toEqual(rows);
    const row = m.rows[0];
    expect(row.isPluralGroup).toBe(variants.length > 0);
    expect(row.variants.map((v) => v.suffix)).toEqual(variants);
    expect(row.variants.map((v) => v.label)).toEqual(labels);
    if (deCell) expect(row.values.get("de")).toEqual(deCell);
  });

  // An i18next app as shipped: each language holds exactly the forms its plural rules have.
  const i18nextApp = () => [
    file("en", "common", {
      item_one: "{{count}} item",
      item_other: "{{count}} items",
      place_ordinal_one: "{{count}}st",
      place_ordinal_two: "{{count}}nd",
      place_ordinal_few: "{{count}}rd",
      place_ordinal_other: "{{count}}th",
    }),
    file("de", "common", { item_one: "{{count}} Artikel", item_other: "{{count}} Artikel", place_ordinal_other: "{{count}}." }),
    file("ja", "common", { item_other: "{{count}} 件", place_ordinal_other: "{{count}}番目" }),
    file("ru", "common", {
      item_one: "{{count}} товар",
      item_few: "{{count}} товара",
      item_many: "{{count}} товаров",
      item_other: "{{count}} товара",
      place_ordinal_other: "{{count}}-й",
    }),
  ];
  const formsByLanguage = (row: Row | undefined) => {
    const out: Record<string, string[]> = {};
    for (const variant of row?.variants ?? []) for (const language of variant.values.keys()) (out[language] ??= []).push(variant.suffix);
    return out;
  };

  it.each([
    {
      name: "each language has the cardinal forms of its rules",
      files: i18nextApp(),
      rowId: "common:item",
      forms: { de: ["_one", "_other"], en: ["_one", "_other"], ja: ["_other"], ru: ["_one", "_few", "_many", "_other"] },
    },
    {
      name: "ordinal forms follow the ordinal rules",
      files: i18nextApp(),
      rowId: "common:place",
      forms: { de: ["_ordinal_other"], en: ["_ordinal_one", "_ordinal_two", "_ordinal_few", "_ordinal_other"], ja: ["_ordinal_other"], ru: ["_ordinal_other"] },
    },
    {
      name: "a form a language needs and no file has yet is offered",
      files: [file("en", "common", { item_one: "Item", item_other: "Items" }), file("ru", "common", { item_one: "Товар", item_other: "Товара" })],
      rowId: "common:item",
      forms: { en: ["_one", "_other"], ru: ["_one", "_few", "_many", "_other"] },
    },
    {
      name: "a form a file holds beyond its language's rules stays visible",
      files: [file("en", "common", { item_one: "Item", item_other: "Items" }), file("ja", "common", { item_one: "件", item_other: "件" })],
      rowId: "common:item",
      forms: { en: ["_one", "_other"], ja: ["_one", "_other"] },
    },
    {
      name: "a folder named with \"_\" takes the rules of its tag",
      files: [file("en", "common", { item_one: "Item", item_other: "Items" }), file("pt_BR", "common", { item_one: "Item", item_other: "Itens" })],
      rowId: "common:item",
      forms: { en: ["_one", "_other"], pt_BR: ["_one", "_many", "_other"] },
    },
  ])("plural forms per language: $name", ({ files, rowId, forms }) => {
    const m = buildLocaleModel(files, project());
    expect(formsByLanguage(m.byRowId.get(rowId))).toEqual(forms);
  });

  it("takes the tag from the configured mapping", () => {
    const files = [file("en", "common", { item_one: "Item", item_other: "Items" }), file("ua", "common", { item_one: "Річ", item_other: "Речі" })];
    const m = buildLocaleModel(files, { ...project(), languageBcp47: { ua: "uk" } });
    expect(formsByLanguage(m.byRowId.get("common:item")).ua).toEqual(["_one", "_few", "_many", "_other"]);
  });

  it("a missing form takes the source's other text as its source; forms beyond the rules are not counted", () => {
    const m = buildLocaleModel(
      [file("en", "common", { item_one: "Item", item_other: "Items" }), file("ru", "common", { item_one: "Товар", item_other: "Товара" }), file("ja", "common", { item_one: "", item_other: "件" })],
      project(),
    );
    const row = m.byRowId.get("common:item")!;
    const few = row.variants.find((v) => v.suffix === "_few")!;
    expect(few.values.get("ru")).toEqual(S);
    expect(few.values.has("en")).toBe(false);
    const one = row.variants.find((v) => v.suffix === "_one")!;
    expect(one.values.get("ja")).toEqual(S);
    expect([...one.neededBy!].sort()).toEqual(["en", "ru"]);
  });

  it.each([
    {
      name: "context with plural: the plain key is the group's own key",
      data: { friend_male: "A boyfriend", friend_male_one: "{{count}} boyfriend", friend_male_other: "{{count}} boyfriends" },
      rows: { "common:friend_male": { own: T("A boyfriend"), forms: ["_one", "_other"] } },
    },
    {
      name: "a suffix that is no plural category of the project's languages is an ordinary key",
      data: { step_one: "First step", step_two: "Second step" },
      rows: { "common:step_one": { own: T("First step"), forms: [] }, "common:step_two": { own: T("Second step"), forms: [] } },
    },
    {
      name: "forms without their other form are ordinary keys",
      data: { pick_one: "One", pick_few: "Few" },
      rows: { "common:pick_few": { own: T("Few"), forms: [] }, "common:pick_one": { own: T("One"), forms: [] } },
    },
  ])("plain keys named like forms: $name", ({ data, rows }) => {
    const m = buildLocaleModel([file("en", "common", data), file("ru", "common", {})], project());
    const seen = Object.fromEntries(m.rows.map((r) => [r.rowId, { own: r.values.get("en"), forms: r.variants.map((v) => v.suffix) }]));
    expect(Object.keys(seen)).toEqual(Object.keys(rows));
    for (const [rowId, want] of Object.entries(rows)) {
      expect(seen[rowId].own).toEqual(want.own);
      expect(seen[rowId].forms.filter((f) => f === "_one" || f === "_other")).toEqual(want.forms);
    }
  });

  it("words the group cell: translated beats source-only beats empty; value from the first non-empty variant", () => {
    const m = buildLocaleModel(
      [
        file("en", "c", { a_one: "", a_other: "As", b_one: "B", b_other: "Bs" }),
        file("de", "c", { a_one: "", a_other: "", b_other: "Bes" }),
      ],
      project(),
    );
    expect(m.byRowId.get("c:a")!.values.get("en")).toEqual(T("As"));
    expect(m.byRowId.get("c:a")!.values.get("de")).toEqual(S);
    expect(m.byRowId.get("c:b")!.values.get("de")).toEqual(T("Bes"));
    expect(m.byRowId.get("c:b")!.variants[0].values.get("de")).toEqual(S);
  });

  it.each([
    { order: "nested file first", files: [file("en", "c", { menu: { open: "Open" } }), file("de", "c", { "menu.open": "Öffnen" })] },
    { order: "nested file last", files: [file("de", "c", { "menu.open": "Öffnen" }), file("en", "c", { menu: { open: "Open" } })] },
  ])("auto-flattens every file when one flat-configured file is nested: $order", ({ files }) => {
    const p = project({ nested: false });
    const m = buildLocaleModel(files, p);
    expect(m.autoFlattened).toBe(true);
    expect(m.rows.map((r) => r.rowId)).toEqual(["c:menu.open"]);
    expect(cells(m.rows[0])).toEqual({ de: T("Öffnen"), en: T("Open") });
    expect(newKeySeparator(p, m)).toBe(".");
    expect(newKeySeparator(p, null)).toBe("");
    expect(newKeySeparator(p, buildLocaleModel([file("en", "c", { a: "A" })], p))).toBe("");
    expect(newKeySeparator(project({ nested: true, keySeparator: "/" }), buildLocaleModel([], p))).toBe("/");
  });

  // The engine's reader would show 1.0 as 1 and 1e400 as null; a cell shows the number as the file spells it.
  it.each([
    ["1.0", "1.0"],
    ["9.90", "9.90"],
    ["1e3", "1e3"],
    ["1E+2", "1E+2"],
    ["123456789012345678901234", "123456789012345678901234"],
    ["1e400", "1e400"],
    ["-0", "-0"],
    ["42", "42"],
  ])("shows the number %s as spelled", (spelled, shown) => {
    const files = [file("en", "common", `{"n": ${spelled}, "a": {"m": [${spelled}]}, "t": "text"}`)];
    const m = buildLocaleModel(files, project({ nested: true }));
    expect(m.byRowId.get("common:n")!.values.get("en")).toEqual(T(shown));
    expect(m.byRowId.get("common:a.m.0")!.values.get("en")).toEqual(T(shown));
    expect(translatedValuesByCellKey(files, project({ nested: true })).get("en::common:n")).toBe(shown);
  });

  it("treats __proto__ and constructor as ordinary keys and languages like toString as ordinary columns", () => {
    const contents = '{"__proto__": "P", "constructor": "C", "toString": "S"}';
    const m = buildLocaleModel([file("en", "c", contents), file("toString", "c", '{"__proto__": ""}')], project());
    expect(m.rows.map((r) => r.rowId)).toEqual(["c:__proto__", "c:constructor", "c:toString"]);
    expect(m.byRowId.get("c:__proto__")!.values.get("toString")).toEqual(S);
    expect(m.byRowId.get("c:constructor")!.values.get("valueOf")).toBeUndefined();
  });

  it.each([
    { name: "empty separator with nested files", p: project({ nested: true, keySeparator: "" }), data: { a: "A" }, error: EMPTY_SEPARATOR_MESSAGE },
    { name: "empty separator with auto-flattened files", p: project({ keySeparator: "" }), data: { a: { b: "B" } }, error: EMPTY_SEPARATOR_MESSAGE },
    {
      name: "plural suffix without underscore",
      p: project({ suffixes: ["_one", "s"] }),
      data: { a: "A" },
      error: 'Plural suffixes must begin with "_" (found "s"). Change them in the project\'s plural settings.',
    },
    { name: "empty separator with flat files", p: project({ keySeparator: "" }), data: { a: "A" }, error: null },
    { name: "odd suffixes with plurals off", p: project({ plurals: false, suffixes: ["s"] }), data: { a: "A" }, error: null },
  ])("refuses unmappable settings: $name", ({ p, data, error }) => {
    const m = buildLocaleModel([file("en", "c", data)], p);
    expect(m.configError).toBe(error);
    expect(m.rows.length).toBe(error === null ? 1 : 0);
    expect(m.languages).toEqual(["en"]);
  });
});

describe("a file nested too deeply", () => {
  const deep = (levels: number) => '{"a":'.repeat(levels) + '"x"' + "}".repeat(levels);

  it.each([{ nested: true }, { nested: false }])("is that file's parse error and the rest shows (nested: $nested)", ({ nested }) => {
    const m = buildLocaleModel(
      [
        file("en", "common", { greeting: "Hello" }),
        file("de", "common", deep(100_000)),
        file("de", "menu", { open: "Öffnen" }),
        file("en", "menu", { open: "Open" }),
      ],
      project({ nested }),
    );
    expect(m.parseErrors).toEqual([
      { path: "locales/de/common.json", message: "JSON nested deeper than 512 levels at position 2560", line: 1, column: 2561 },
    ]);
    expect(m.rows.map((r) => r.rowId)).toEqual(["common:greeting", "menu:open"]);
    expect(cells(m.byRowId.get("common:greeting"))).toEqual({ de: S, en: T("Hello") });
    expect(cells(m.byRowId.get("menu:open"))).toEqual({ de: T("Öffnen"), en: T("Open") });
  });

  it("reads a file exactly as deep as allowed", () => {
    const m = buildLocaleModel([file("en", "common", deep(512))], project({ nested: true }));
    expect(m.parseErrors).toEqual([]);
    expect(m.rows.map((r) => r.keyPath)).toEqual([Array(512).fill("a").join(".")]);
  });
});

describe("matchPluralSuffix", () => {
  const keys = new Set(["item_one", "item_other", "count_one", "_one", "_other", "a_one_other", "a_one_one", "step_one", "step_two"]);
  it.each([
    { key: "item_one", result: { base: "item", suffix: "_one" } },
    { key: "item_other", result: { base: "item", suffix: "_other" } },
    { key: "count_one", result: null },
    { key: "_one", result: null },
    { key: "a_one_other", result: { base: "a_one", suffix: "_other" } },
    { key: "plain", result: null },
    { key: "step_one", result: null },
  ])("$key", ({ key, result }) => {
    expect(matchPluralSuffix(key, SUFFIXES, keys)).toEqual(result);
  });
});

describe("namespaces", () => {
  it("lists every namespace of the files read, one without keys too, but not one whose only file is broken", () => {
    const m = buildLocaleModel([file("en", "common", {}), file("de", "admin", { a: "A" }), file("en", "broken", "{")], project());
    expect(m.rows.map((r) => r.rowId)).toEqual(["admin:a"]);
    expect(m.namespaces).toEqual(["admin", "common"]);
  });
});

describe("model purity", () => {
  it("builds equal models from the same input and new row objects each time", () => {
    const files = [file("en", "c", { a: "A" })];
    const a: LocaleModel = buildLocaleModel(files, project());
    const b = buildLocaleModel(files, project());
    expect(a).toEqual(b);
    expect(a.rows[0]).not.toBe(b.rows[0]);
  });
});

// One file holds a key as a single text, another holds a list or keys below it: the cells that
// cannot be saved are read-only with the reason, and count as neither translated nor untranslated.
describe("keys held as a text in one language and as a list or object in another", () => {
  const B = (reason: string): Cell => ({ kind: "blocked", value: "", reason });
  const EN = "locales/en/countries.json";
  const AR = "locales/ar/countries.json";
  it.each<{ name: string; en: unknown; ar: unknown; rows: Record<string, Record<string, Cell>>; untranslated: number }>([
    {
      name: "the source holds a list, the translation a text",
      en: { countries: { CN: ["China", "PRC"], DE: "Germany" } },
      ar: { countries: { CN: "الصين", DE: "" } },
      rows: {
        "countries:countries.CN": { ar: T("الصين"), en: B(`${EN} holds countries.CN as a list, so it has no place for a single text there.`) },
        "countries:countries.CN.0": { ar: B(`${AR} holds countries.CN as a single text, so it has no place for countries.CN.0.`), en: T("China") },
        "countries:countries.CN.1": { ar: B(`${AR} holds countries.CN as a single text, so it has no place for countries.CN.1.`), en: T("PRC") },
        "countries:countries.DE": { ar: S, en: T("Germany") },
      },
      untranslated: 1,
    },
    {
      name: "the translation holds keys below a source text, in any file order",
      en: { a: "A" },
      ar: { a: { b: "B" } },
      rows: {
        "countries:a": { ar: B(`${AR} holds a as a group of keys, so it has no place for a single text there.`), en: T("A") },
        "countries:a.b": { ar: T("B"), en: B(`${EN} holds a as a single text, so it has no place for a.b.`) },
      },
      untranslated: 0,
    },
    {
      name: "an empty list holds no text either",
      en: { a: "A" },
      ar: { a: [] },
      rows: { "countries:a": { ar: B(`${AR} holds a as a list, so it has no place for a single text there.`), en: T("A") } },
      untranslated: 0,
    },
    {
      name: "lists of different lengths are no conflict",
      en: { a: ["x", "y"] },
      ar: { a: ["س"] },
      rows: { "countries:a.0": { ar: T("س"), en: T("x") }, "countries:a.1": { ar: S, en: T("y") } },
      untranslated: 1,
    },
  ])("$name", ({ en, ar, rows, untranslated }) => {
    for (const files of [[file("en", "countries", en), file("ar", "countries", ar)], [file("ar", "countries", ar), file("en", "countries", en)]]) {
      const model = buildLocaleModel(files, project({ nested: true }));
      expect(Object.fromEntries(model.rows.map((row) => [row.rowId, cells(row)]))).toEqual(rows);
      expect(countRows(model.rows, ["ar"]).untranslated).toBe(untranslated);
    }
  });
});
