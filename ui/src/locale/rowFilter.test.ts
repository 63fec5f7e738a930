import { describe, expect, it, vi } from "vitest";
import { omitKey, setDraftOrDelete, type DraftMap } from "./drafts";
import { buildLocaleModel, type Row } from "./localeModel";
import { countRows, filterChipValues, filterRows, isAcceptSuggestionKey, type FilterOptions } from "./rowFilter";
import type { LocaleFile, LocaleProject } from "./types";

const project: LocaleProject = {
  sourceLanguage: "en",
  format: { nested: true, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_one", "_other"] },
};

function file(language: string, namespace: string, data: unknown): LocaleFile {
  return { language, namespace, path: `${language}/${namespace}.json`, contents: JSON.stringify(data), lastModified: "" };
}

// de: done translated; half translated in de only; item a plural group with only _one in de;
// hello a row whose English text is "hello world"; todo missing in de and fr.
const model = buildLocaleModel(
  [
    file("en", "common", { done: "Done", half: "Half", hello: "hello world", item_one: "Item", item_other: "Items", todo: "Todo" }),
    file("de", "common", { done: "Fertig", half: "Halb", hello: "Hallo Welt", item_one: "Ding" }),
    file("fr", "common", { done: "Fait", hello: "Bonjour" }),
    file("en", "other", { key: "Value" }),
  ],
  project,
);
const rows = model.rows;
const ids = (list: readonly Row[]) => list.map((r) => r.rowId);
const opts = (over: Partial<FilterOptions> = {}): FilterOptions => ({ filterChip: "all", searchQuery: "", namespaces: [], ...over });

describe("filterRows", () => {
  it.each<{ name: string; options: FilterOptions; drafts?: Map<string, string>; expected: string[] }>([
    { name: "all", options: opts(), expected: ["common:done", "common:half", "common:hello", "common:item", "common:todo", "other:key"] },
    { name: "namespace restriction", options: opts({ namespaces: ["other"] }), expected: ["other:key"] },
    { name: "translated in de", options: opts({ filterChip: "translated" }), expected: ["common:done", "common:half", "common:hello"] },
    {
      name: "translated in de and fr",
      options: opts({ filterChip: "translated", statusLanguages: ["de", "fr"] }),
      expected: ["common:done", "common:hello"],
    },
    { name: "translated with no status languages", options: opts({ filterChip: "translated", statusLanguages: [] }), expected: [] },
    { name: "untranslated in de", options: opts({ filterChip: "untranslated" }), expected: ["common:item", "common:todo", "other:key"] },
    {
      name: "untranslated in de or fr",
      options: opts({ filterChip: "untranslated", statusLanguages: ["de", "fr"] }),
      expected: ["common:half", "common:item", "common:todo", "other:key"],
    },
    { name: "untranslated in a language without cells", options: opts({ filterChip: "untranslated", statusLanguages: ["xx"] }), expected: [] },
    { name: "modified without draft info", options: opts({ filterChip: "modified" }), expected: [] },
    {
      name: "modified with drafts, variant and plain",
      options: opts({ filterChip: "modified" }),
      drafts: new Map([
        ["de::common:item::_other", "Dinge"],
        ["de::common:done", "x"],
        ["fr::common:half", "x"],
      ]),
      expected: ["common:done", "common:item"],
    },
    { name: "query of blanks is no query", options: opts({ searchQuery: "  " }), expected: ["common:done", "common:half", "common:hello", "common:item", "common:todo", "other:key"] },
    { name: "query in the source text, upper case", options: opts({ searchQuery: " HELLO " }), expected: ["common:hello"] },
    { name: "query in the target text", options: opts({ searchQuery: "welt" }), expected: ["common:hello"] },
    { name: "query in a language not searched", options: opts({ searchQuery: "bonjour" }), expected: [] },
    { name: "query in a searched language", options: opts({ searchQuery: "bonjour", searchLanguages: ["fr"] }), expected: ["common:hello"] },
    { name: "query in a variant text", options: opts({ searchQuery: "items" }), expected: ["common:item"] },
    { name: "query in the namespace", options: opts({ searchQuery: "other" }), expected: ["other:key"] },
    { name: "query in the key path", options: opts({ searchQuery: "tod" }), expected: ["common:todo"] },
    {
      name: "query found only in a draft of a searched language",
      options: opts({ searchQuery: "NEU" }),
      drafts: new Map([
        ["de::common:todo", "ganz neu"],
        ["fr::common:half", "neu"],
      ]),
      expected: ["common:todo"],
    },
    {
      name: "query found in a variant draft",
      options: opts({ searchQuery: "dinge" }),
      drafts: new Map([["de::common:item::_other", "Dinge"]]),
      expected: ["common:item"],
    },
    {
      name: "namespace, chip and query together",
      options: opts({ namespaces: ["common"], filterChip: "untranslated", searchQuery: "do" }),
      expected: ["common:todo"],
    },
  ])("$name", ({ options, drafts, expected }) => {
    const draftInfo = drafts ? { drafts, draftLanguages: ["de"] } : undefined;
    expect(ids(filterRows(rows, options, "en", "de", draftInfo))).toEqual(expected);
  });

  it.each([
    { name: "diff not known", diff: undefined, active: true, expected: [] },
    { name: "diff known", diff: { changedRowIds: new Set(["common:half", "other:key"]) }, active: true, expected: ["common:half", "other:key"] },
    { name: "mode off ignores the diff", diff: { changedRowIds: new Set(["common:half"]) }, active: false, expected: ids(rows) },
  ])("pull-request mode: $name", ({ diff, active, expected }) => {
    expect(ids(filterRows(rows, opts({ prModeActive: active }), "en", "de", undefined, { diff }))).toEqual(expected);
    if (active) expect(ids(filterRows(rows, opts({ prModeActive: true }), "en", "de"))).toEqual([]);
  });

  it("rebuilds a cached haystack when the searched languages change", () => {
    expect(ids(filterRows(rows, opts({ searchQuery: "fait" }), "en", "de"))).toEqual([]);
    expect(ids(filterRows(rows, opts({ searchQuery: "fait" }), "en", "fr"))).toEqual(["common:done"]);
    expect(ids(filterRows(rows, opts({ searchQuery: "fait" }), "en", "de"))).toEqual([]);
  });

  // Typing on filters only what the previous query kept; each step must equal a filter from scratch
  // (of a copy of the rows, a list the filter has not seen), all worked out before the steps run.
  type Step = { query: string; target?: string; options?: Partial<FilterOptions>; drafts?: Map<string, string> };
  const typed = new Map([["de::common:todo", "ganz neu"]]);
  it.each<{ name: string; steps: Step[] }>([
    { name: "typing on and back", steps: [{ query: "h" }, { query: "ha" }, { query: "hal" }, { query: "ha" }, { query: "" }, { query: "hallo" }] },
    { name: "another target language on a longer query", steps: [{ query: "fai" }, { query: "fait", target: "fr" }] },
    { name: "another chip on a longer query", steps: [{ query: "d", options: { filterChip: "translated" } }, { query: "do" }] },
    { name: "another namespace on a longer query", steps: [{ query: "e", options: { namespaces: ["other"] } }, { query: "e" }, { query: "ey" }] },
    { name: "another search language on a longer query", steps: [{ query: "bon" }, { query: "bonj", options: { searchLanguages: ["fr"] } }] },
    { name: "a new draft holding a longer query", steps: [{ query: "ne" }, { query: "neu", drafts: typed }, { query: "neu " }] },
    { name: "a draft gone on a longer query", steps: [{ query: "ne", drafts: typed }, { query: "neu" }] },
  ])("typing on: $name", ({ steps }) => {
    const calls = steps.map((step) => ({
      step,
      options: opts({ searchQuery: step.query, ...step.options }),
      draftInfo: step.drafts ? { drafts: step.drafts, draftLanguages: ["de"] } : undefined,
      target: step.target ?? "de",
    }));
    const fresh = calls.map(({ options, draftInfo, target }) => ids(filterRows([...rows], options, "en", target, draftInfo)));
    calls.forEach(({ step, options, draftInfo, target }, i) => {
      expect(ids(filterRows(rows, options, "en", target, draftInfo)), JSON.stringify(step)).toEqual(fresh[i]);
    });
  });

  it("typing on over another list of rows filters that list", () => {
    expect(ids(filterRows(rows.filter((r) => r.namespace === "other"), opts({ searchQuery: "e" }), "en", "de"))).toEqual(["other:key"]);
    expect(ids(filterRows(rows, opts({ searchQuery: "el" }), "en", "de"))).toEqual(["common:hello"]);
  });

  it("typing on in pull-request mode follows a new comparison", () => {
    const before = { changedRowIds: new Set(["common:done"]) };
    const after = { changedRowIds: new Set(["common:done", "common:hello"]) };
    const options = (searchQuery: string) => opts({ searchQuery, prModeActive: true });
    expect(ids(filterRows(rows, options("o"), "en", "de", undefined, { diff: before }))).toEqual(["common:done"]);
    expect(ids(filterRows(rows, options("o"), "en", "de", undefined, { diff: after }))).toEqual(["common:done", "common:hello"]);
    expect(ids(filterRows(rows, options("ol"), "en", "de", undefined, { diff: before }))).toEqual([]);
    expect(ids(filterRows(rows, options("ll"), "en", "de", undefined, { diff: after }))).toEqual(["common:hello"]);
  });

  it("finds the same rows after building the search texts ahead in a big project", () => {
    vi.useFakeTimers();
    try {
      const en: Record<string, string> = {};
      const de: Record<string, string> = {};
      for (let i = 0; i < 2500; i++) {
        en[`k${i}_one`] = `one ${i}`;
        en[`k${i}_other`] = `many ${i}`;
        de[`k${i}_other`] = `viele ${i}`;
      }
      const big = buildLocaleModel([file("en", "n", en), file("de", "n", de)], project).rows;
      expect(filterRows(big, opts(), "en", "de")).toHaveLength(2500);
      vi.runAllTimers();
      expect(ids(filterRows(big, opts({ searchQuery: "viele 2499" }), "en", "de"))).toEqual(["n:k2499"]);
      expect(ids(filterRows(big, opts({ searchQuery: "one 249" }), "en", "de"))).toEqual(ids(filterRows([...big], opts({ searchQuery: "one 249" }), "en", "de")));
    } finally {
      vi.useRealTimers();
    }
  });

  it("does not change its inputs", () => {
    const copy = [...rows];
    filterRows(rows, opts({ filterChip: "translated", searchQuery: "a" }), "en", "de");
    expect(rows).toEqual(copy);
  });
});

describe("countRows", () => {
  it.each([
    { name: "de, no drafts", langs: ["de"], drafts: undefined, counts: { all: 6, translated: 3, untranslated: 3, modified: 0 } },
    {
      name: "de with a draft on a translated row",
      langs: ["de"],
      drafts: new Map([["de::common:done", "x"]]),
      counts: { all: 6, translated: 3, untranslated: 3, modified: 1 },
    },
    {
      name: "de with a draft on a plural variant, one in fr and one of no variant of the row",
      langs: ["de"],
      drafts: new Map([["de::common:item::_one", "x"], ["fr::common:done", "y"], ["de::common:item::_nope", "z"]]),
      counts: { all: 6, translated: 3, untranslated: 3, modified: 1 },
    },
    { name: "no status languages", langs: [], drafts: undefined, counts: { all: 6, translated: 0, untranslated: 0, modified: 0 } },
    { name: "de and fr", langs: ["de", "fr"], drafts: undefined, counts: { all: 6, translated: 2, untranslated: 4, modified: 0 } },
  ])("$name", ({ langs, drafts, counts }) => {
    expect(countRows(rows, langs, drafts ? { drafts, draftLanguages: ["de"] } : undefined)).toEqual(counts);
  });

  it("gives the same counts for a list again after counting others, whatever a caller did to an answer", () => {
    const all = filterRows(rows, opts(), "en", "de");
    expect(all).toBe(rows);
    const first = countRows(all, ["de"]);
    first.translated = 99;
    countRows(filterRows(rows, opts({ searchQuery: "h" }), "en", "de"), ["de"]);
    expect(countRows(filterRows(rows, opts(), "en", "de"), ["de"])).toEqual({ all: 6, translated: 3, untranslated: 3, modified: 0 });
  });

  // Commits one after another, as the editor makes them: each count must equal a full count of a
  // list the counter has not seen.
  it.each([
    { name: "German drafts, one language shown", languages: [["de"]], seed: 1 },
    { name: "drafts in three languages, two shown", languages: [["de", "fr"]], seed: 2 },
    { name: "the shown languages changing on the way", languages: [["de"], ["de", "fr"], ["fr"]], seed: 3 },
  ])("modified count over a run of commits: $name", ({ languages, seed }) => {
    let state = seed;
    const pick = <T,>(items: readonly T[]): T => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return items[state % items.length]!;
    };
    const rowIds = ["common:done", "common:item", "common:todo", "other:key", "common:nope"];
    let drafts: DraftMap = new Map([["de::common:half", "x"]]);
    for (let step = 0; step < 300; step++) {
      const language = pick(["de", "fr", "en"]);
      const rowId = pick(rowIds);
      const suffix = pick(["", "", "_one", "_other", "_few"]);
      const key = suffix ? `${language}::${rowId}::${suffix}` : `${language}::${rowId}`;
      drafts = pick([true, true, false]) ? setDraftOrDelete(drafts, key, `t${step}`, "") : omitKey(drafts, key);
      // A map that did not come from the last one by a commit is counted afresh.
      if (step % 97 === 96) drafts = new Map(drafts);
      const draftInfo = { drafts, draftLanguages: languages[Math.floor(step / 100) % languages.length]! };
      expect(countRows(rows, ["de"], draftInfo), `step ${step}`).toEqual(countRows([...rows], ["de"], draftInfo));
    }
  });

  it("counts a group translated only when every variant is", () => {
    const item = [model.byRowId.get("common:item")!];
    expect(countRows(item, ["en"])).toEqual({ all: 1, translated: 1, untranslated: 0, modified: 0 });
    expect(countRows(item, ["de"])).toEqual({ all: 1, translated: 0, untranslated: 1, modified: 0 });
  });
});

describe("keys and chips", () => {
  it("lists the chips in order", () => {
    expect(filterChipValues).toEqual(["all", "translated", "untranslated", "modified"]);
  });

  it.each([
    ["Tab", true],
    ["ArrowRight", true],
    ["Enter", false],
    ["ArrowLeft", false],
    ["tab", false],
  ])("%s accepts a suggestion: %s", (key, accepted) => {
    expect(isAcceptSuggestionKey(key as string)).toBe(accepted);
  });
});

describe("counts by each language's own plural forms", () => {
  const defaultSuffixes = { ...project, format: { nested: false, keySeparator: "." }, plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] } };
  // An i18next app whose languages each hold exactly the forms of their plural rules.
  const complete = {
    en: { cart_one: "{{count}} item", cart_other: "{{count}} items", rank_ordinal_one: "{{count}}st", rank_ordinal_two: "{{count}}nd", rank_ordinal_few: "{{count}}rd", rank_ordinal_other: "{{count}}th", title: "Cart" },
    de: { cart_one: "{{count}} Artikel", cart_other: "{{count}} Artikel", rank_ordinal_other: "{{count}}.", title: "Warenkorb" },
    ja: { cart_other: "{{count}} 個", rank_ordinal_other: "{{count}}番目", title: "カート" },
    ru: { cart_one: "{{count}} товар", cart_few: "{{count}} товара", cart_many: "{{count}} товаров", cart_other: "{{count}} товара", rank_ordinal_other: "{{count}}-й", title: "Корзина" },
  };
  const counted = (texts: Record<string, Record<string, string>>, language: string) => {
    const m = buildLocaleModel(Object.entries(texts).map(([l, data]) => file(l, "common", data)), defaultSuffixes);
    const { translated, untranslated } = countRows(m.rows, [language]);
    return { translated, untranslated, untranslatedRows: ids(filterRows(m.rows, opts({ filterChip: "untranslated" }), "en", language)) };
  };

  it.each(["en", "de", "ja", "ru"])("a complete %s counts nothing untranslated", (language) => {
    expect(counted(complete, language)).toEqual({ translated: 3, untranslated: 0, untranslatedRows: [] });
  });

  it.each([
    { name: "Russian without its few and many forms", texts: { ...complete, ru: { ...complete.ru, cart_few: undefined, cart_many: undefined } }, language: "ru", rows: ["common:cart"] },
    { name: "an empty form Japanese does not have is not asked for", texts: { ...complete, ja: { ...complete.ja, cart_one: "" } }, language: "ja", rows: [] },
    {
      name: "a plain key beside its plural forms counts as a cell of the row",
      texts: { en: { ...complete.en, friend: "Friend", friend_one: "One friend", friend_other: "Friends" }, de: { ...complete.de, friend_one: "Ein Freund", friend_other: "Freunde" } },
      language: "de",
      rows: ["common:friend"],
    },
  ])("$name", ({ texts, language, rows: expected }) => {
    const cleaned = Object.fromEntries(Object.entries(texts).map(([l, d]) => [l, Object.fromEntries(Object.entries(d).filter(([, v]) => v !== undefined)) as Record<string, string>]));
    expect(counted(cleaned, language).untranslatedRows).toEqual(expected);
  });
});

// A review's comparison comes in parts, namespace after namespace: each part's counts and chips,
// over rows some of which were judged before (under the same languages or others), must equal a
// count of a model built afresh from the same files, whose rows nothing has judged yet.
describe("counts and chips as a comparison's parts come in", () => {
  const languages = ["en", "de", "fr"];
  const namespaces = ["a", "b", "c", "d"];
  // Per namespace and language, a mix of translated, empty and missing keys and a plural group.
  const files = (): LocaleFile[] =>
    namespaces.flatMap((ns, n) =>
      languages.map((language, l) => {
        const data: Record<string, string> = {};
        for (let k = 0; k < 6; k++) {
          const kind = (k + n + l) % 3;
          if (language === "en" || kind === 0) data[`k${k}`] = `${language} ${ns} ${k}`;
          else if (kind === 1) data[`k${k}`] = "";
        }
        data.item_one = `${language} one`;
        if (language !== "fr" || n % 2 === 0) data.item_other = `${language} other`;
        return file(language, ns, data);
      }),
    );
  type Step = [statusLanguages: string[], arrived: string[]];
  const arrivals: { name: string; steps: Step[] }[] = [
    { name: "one language throughout", steps: [[["de"], ["a"]], [["de"], ["a", "b"]], [["de"], ["a", "b", "c", "d"]]] },
    { name: "the languages changing between parts", steps: [[["de"], ["a"]], [["fr"], ["a", "b"]], [["de", "fr"], ["a", "b", "c"]], [["de"], ["a", "b", "c", "d"]]] },
    { name: "all languages, then one", steps: [[["en", "de", "fr"], ["b"]], [["en", "de", "fr"], ["b", "d"]], [["fr"], ["a", "b", "d"]]] },
  ];

  it.each(arrivals)("$name", ({ steps }) => {
    const warm = buildLocaleModel(files(), project);
    for (const [index, [statusLanguages, arrived]] of steps.entries()) {
      const cold = buildLocaleModel(files(), project);
      const changedOf = (m: typeof warm) => new Set(m.rows.filter((r) => arrived.includes(r.namespace)).map((r) => r.rowId));
      const stage = (m: typeof warm, filterChip: FilterOptions["filterChip"]) =>
        filterRows(m.rows, opts({ filterChip, prModeActive: true, statusLanguages }), "en", statusLanguages[0]!, null, {
          diff: { changedRowIds: changedOf(m), rowMeta: new Map(), syntheticRows: [] } as never,
        });
      const label = `part ${index + 1}`;
      expect(countRows(stage(warm, "all"), statusLanguages), label).toEqual(countRows(stage(cold, "all"), statusLanguages));
      for (const chip of ["translated", "untranslated"] as const) {
        expect(ids(stage(warm, chip)), `${label}, ${chip}`).toEqual(ids(stage(cold, chip)));
      }
    }
  });
});
