import { afterEach, describe, expect, it, vi } from "vitest";
import { buildLocaleModel, type Row } from "./localeModel";
import { pluralCategories } from "./pluralForms";
import { countRows } from "./rowFilter";
import type { LocaleFile, LocaleProject } from "./types";

const SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"];

function project(over: Partial<LocaleProject> & { suffixes?: string[] } = {}): LocaleProject {
  return {
    sourceLanguage: over.sourceLanguage ?? "en",
    format: { nested: false, keySeparator: "." },
    plurals: { enabled: true, suffixes: over.suffixes ?? SUFFIXES },
    ...(over.languageBcp47 ? { languageBcp47: over.languageBcp47 } : {}),
  };
}

function file(language: string, data: unknown): LocaleFile {
  return { language, namespace: "common", path: `locales/${language}/common.json`, contents: JSON.stringify(data), lastModified: "" };
}

/** Per language, the variant suffixes that have a cell, and those the language is asked for. */
function formsOf(row: Row | undefined) {
  const cells: Record<string, string[]> = {};
  const needed: Record<string, string[]> = {};
  for (const variant of row?.variants ?? []) {
    for (const language of variant.values.keys()) (cells[language] ??= []).push(variant.suffix);
    for (const language of variant.neededBy ?? []) (needed[language] ??= []).push(variant.suffix);
  }
  return { cells, needed };
}

const untranslated = (files: LocaleFile[], p: LocaleProject, language: string) => {
  const m = buildLocaleModel(files, p);
  return countRows(m.rows, [language]).untranslated;
};

// The web view's engine takes a tag it does not know as its default locale, the desktop's; this
// stands in for it with a Russian desktop.
function russianDesktop() {
  const Real = Intl.PluralRules;
  const Fake = function (this: unknown, tag?: string | string[], options?: Intl.PluralRulesOptions) {
    const known = tag !== undefined && Real.supportedLocalesOf(tag).length > 0;
    return new Real(known ? tag : "ru", options);
  } as unknown as typeof Intl.PluralRules;
  Object.assign(Fake, { supportedLocalesOf: Real.supportedLocalesOf.bind(Real) });
  vi.stubGlobal("Intl", { ...Intl, PluralRules: Fake });
}

describe("plural categories never depend on the desktop", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    { tag: "klingon-like tlh", value: "tlh", cardinal: ["other"] },
    { tag: "an unassigned language", value: "qaa", cardinal: ["other"] },
    { tag: "a folder named english", value: "english", cardinal: ["other"] },
    { tag: "a region the engine does not list", value: "ru-XX", cardinal: ["one", "few", "many", "other"] },
    { tag: "a known language", value: "uk", cardinal: ["one", "few", "many", "other"] },
    { tag: "a folder with an underscore", value: "pl_PL", cardinal: ["one", "few", "many", "other"] },
  ])("on a Russian desktop: $tag", ({ value, cardinal }) => {
    russianDesktop();
    expect(pluralCategories(value, "cardinal")).toEqual(cardinal);
  });

  it("an unknown tag whose file holds complete one and other forms counts nothing untranslated", () => {
    russianDesktop();
    const files = [file("en", { cart_one: "item", cart_other: "items" }), file("qya", { cart_one: "a", cart_other: "b" })];
    const m = buildLocaleModel(files, project());
    expect(formsOf(m.byRowId.get("common:cart")).cells.qya).toEqual(["_one", "_other"]);
    expect(untranslated(files, project(), "qya")).toBe(0);
  });
});

describe("configured suffixes that are no plural category", () => {
  const custom = ["_plural", "_0", "_1", "_2"];
  it.each([
    {
      name: "sibling forms make one row, every language asked for each",
      suffixes: custom,
      en: { key_0: "none", key_1: "one", key_2: "two" },
      ru: { key_0: "ноль" },
      rows: ["common:key"],
      forms: { en: ["_0", "_1", "_2"], ru: ["_0", "_1", "_2"] },
      ruUntranslated: 1,
    },
    {
      name: "a suffix without a sibling is a key of its own",
      suffixes: custom,
      en: { alone_plural: "things", word: "w" },
      ru: { alone_plural: "вещи", word: "с" },
      rows: ["common:alone_plural", "common:word"],
      forms: {},
      ruUntranslated: 0,
    },
    {
      name: "beside category forms, each kind keeps its own rule",
      suffixes: ["_one", "_few", "_many", "_other", "_plural"],
      en: { item_one: "item", item_other: "items", thing: "thing", thing_plural: "things", x_plural: "x", x_one: "y" },
      ru: { item_one: "а", item_few: "б", item_many: "в", item_other: "г" },
      rows: ["common:item", "common:thing", "common:thing_plural", "common:x_one", "common:x_plural"],
      forms: { en: ["_one", "_other"], ru: ["_one", "_few", "_many", "_other"] },
      ruUntranslated: 4,
    },
  ])("$name", ({ suffixes, en, ru, rows, forms, ruUntranslated }) => {
    const p = project({ suffixes });
    const files = [file("en", en), file("ru", ru)];
    const m = buildLocaleModel(files, p);
    expect(m.rows.map((r) => r.rowId)).toEqual(rows);
    expect(formsOf(m.byRowId.get(rows[0])).cells).toEqual(forms);
    if (Object.keys(forms).length > 0) expect(formsOf(m.byRowId.get(rows[0])).needed).toEqual(forms);
    expect(untranslated(files, p, "ru")).toBe(ruUntranslated);
  });
});

describe("the _zero form and a source with only _other", () => {
  const en = { item_zero: "No items", item_one: "One item", item_other: "{{count}} items" };
  it.each([
    {
      name: "en and de: the source's _zero is a cell German is asked for",
      files: [file("en", en), file("de", {})],
      cells: { de: ["_zero", "_one", "_other"], en: ["_zero", "_one", "_other"] },
      needed: { de: ["_zero", "_one", "_other"], en: ["_zero", "_one", "_other"] },
    },
    {
      name: "an empty Arabic folder takes nothing from German",
      files: [file("en", en), file("de", {}), file("ar", {})],
      cells: {
        ar: ["_zero", "_one", "_two", "_few", "_many", "_other"],
        de: ["_zero", "_one", "_other"],
        en: ["_zero", "_one", "_other"],
      },
      needed: {
        ar: ["_zero", "_one", "_two", "_few", "_many", "_other"],
        de: ["_zero", "_one", "_other"],
        en: ["_zero", "_one", "_other"],
      },
    },
    {
      name: "a source without _zero asks it only of languages whose rules have it",
      files: [file("en", { item_one: "One item", item_other: "items" }), file("de", {}), file("ar", {})],
      cells: { ar: ["_zero", "_one", "_two", "_few", "_many", "_other"], de: ["_one", "_other"], en: ["_one", "_other"] },
      needed: { ar: ["_zero", "_one", "_two", "_few", "_many", "_other"], de: ["_one", "_other"], en: ["_one", "_other"] },
    },
    {
      name: "_zero and _other only, in en and de",
      files: [file("en", { item_zero: "none", item_other: "items" }), file("de", { item_zero: "keine" })],
      cells: { de: ["_zero", "_one", "_other"], en: ["_zero", "_one", "_other"] },
      needed: { de: ["_zero", "_one", "_other"], en: ["_zero", "_one", "_other"] },
    },
  ])("$name", ({ files, cells, needed }) => {
    const m = buildLocaleModel(files, project());
    const seen = formsOf(m.byRowId.get("common:item"));
    expect(seen.cells).toEqual(cells);
    expect(seen.needed).toEqual(needed);
  });

  it("a Japanese source with only _other offers each target its own forms", () => {
    const files = [
      file("ja", { item_other: "{{count}} 個", place_ordinal_other: "{{count}} 位" }),
      file("de", {}),
      file("ru", { item_one: "товар" }),
      file("en", {}),
    ];
    const p = project({ sourceLanguage: "ja" });
    const m = buildLocaleModel(files, p);
    expect(m.rows.map((r) => r.rowId)).toEqual(["common:item", "common:place"]);
    expect(formsOf(m.byRowId.get("common:item")).cells).toEqual({
      de: ["_one", "_other"],
      en: ["_one", "_other"],
      ja: ["_other"],
      ru: ["_one", "_few", "_many", "_other"],
    });
    expect(formsOf(m.byRowId.get("common:place")).cells.en).toEqual(["_ordinal_one", "_ordinal_two", "_ordinal_few", "_ordinal_other"]);
    // The forms a target lacks are made from the source's other text.
    expect(m.byRowId.get("common:item")!.variants.find((v) => v.suffix === "_one")!.values.get("de")).toEqual({ kind: "source-only", value: "" });
    expect(untranslated(files, p, "ja")).toBe(0);
  });

  it("a source whose rules have more than other keeps a lone _other an ordinary key", () => {
    const m = buildLocaleModel([file("en", { show_other: "Show others" }), file("de", {})], project());
    expect(m.rows.map((r) => [r.rowId, r.isPluralGroup])).toEqual([["common:show_other", false]]);
  });
});
