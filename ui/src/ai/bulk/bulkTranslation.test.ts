import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import { buildLocaleModel } from "@/locale/localeModel";
import { localeFile, pluralProject } from "@/test-support/localeFiles";
import { refusalText, type WriteRefusal } from "@/editing/backgroundWrites";
import { bulkCellRef, collectBulkCells, runBulkTranslation, type BulkCell, type BulkProgress } from "./bulkTranslation";

const project = { ...pluralProject, name: "app", languageBcp47: {} };

const model = buildLocaleModel(
  [
    localeFile("en", { a: "Apple", b: "Banana", c: "", d: "Date", n_one: "", n_other: "{{count}} nuts" }),
    localeFile("fr", { a: "Pomme", d: " " }),
    localeFile("de", {}),
  ],
  project,
);

const ids = (cells: BulkCell[]) => cells.map((c) => `${c.language}::${c.rowId}${c.variantSuffix ?? ""}|${c.sourceText}|${c.currentTargetText}|${c.baseline}`);

describe("collectBulkCells", () => {
  it.each([
    {
      name: "empty cells only, rows in order, languages as given, source skipped",
      languages: ["fr", "en", "de"],
      drafts: {},
      overwrite: false,
      expected: ["de::common:a|Apple||", "fr::common:b|Banana||", "de::common:b|Banana||", "de::common:d|Date||", "fr::common:n_other|{{count}} nuts||", "de::common:n_other|{{count}} nuts||"],
    },
    {
      name: "a draft of one space counts as text; a source draft replaces the saved source",
      languages: ["fr"],
      drafts: { "fr::common:b": " ", "en::common:c": "Cherry" },
      overwrite: false,
      expected: ["fr::common:c|Cherry||", "fr::common:n_other|{{count}} nuts||"],
    },
    {
      name: "an empty source draft drops the row",
      languages: ["de"],
      drafts: { "en::common:a": "" },
      overwrite: false,
      expected: ["de::common:b|Banana||", "de::common:d|Date||", "de::common:n_other|{{count}} nuts||"],
    },
    {
      name: "overwrite takes every cell and carries its current text",
      languages: ["fr"],
      drafts: { "fr::common:b": "Banane" },
      overwrite: true,
      expected: ["fr::common:a|Apple|Pomme|Pomme", "fr::common:b|Banana|Banane|", "fr::common:d|Date| | ", "fr::common:n_other|{{count}} nuts||"],
    },
  ])("$name", ({ languages, drafts, overwrite, expected }) => {
    const cells = collectBulkCells({ rows: model.rows, sourceLanguage: "en", selectedLanguages: languages, drafts: new Map(Object.entries(drafts)), overwrite });
    expect(ids(cells)).toEqual(expected);
  });

  it("leaves out cells whose file holds a list or a text on the key's path, in every mode", () => {
    const countries = { ...project, format: { nested: true, keySeparator: "." } };
    const mixed = buildLocaleModel([localeFile("en", { CN: ["China", "PRC"], DE: "Germany" } as never), localeFile("ar", { CN: "الصين" })], countries);
    for (const overwrite of [false, true]) {
      const cells = collectBulkCells({ rows: mixed.rows, sourceLanguage: "en", selectedLanguages: ["ar"], drafts: new Map(), overwrite });
      expect(ids(cells)).toEqual(["ar::common:DE|Germany||"]);
    }
  });

  it("translates a plural form from the source's draft of it", () => {
    const cells = collectBulkCells({ rows: model.rows, sourceLanguage: "en", selectedLanguages: ["fr"], drafts: new Map([["en::common:n::_one", "One nut"]]), overwrite: false });
    expect(ids(cells.filter((c) => c.rowId === "common:n"))).toEqual(["fr::common:n_one|One nut||", "fr::common:n_other|{{count}} nuts||"]);
  });

  // Each language is asked for its own plural forms only; one the source lacks is made from its "other".
  it.each([
    { language: "ja", expected: ["ja::common:n_other|{{count}} nuts||"] },
    { language: "de", expected: ["de::common:n_one|One nut||", "de::common:n_other|{{count}} nuts||"] },
    {
      language: "ru",
      expected: ["ru::common:n_one|One nut||", "ru::common:n_few|{{count}} nuts||", "ru::common:n_many|{{count}} nuts||", "ru::common:n_other|{{count}} nuts||"],
    },
  ])("fills $language's own plural forms", ({ language, expected }) => {
    const plurals = buildLocaleModel(
      [
        localeFile("en", { n_one: "One nut", n_other: "{{count}} nuts" }),
        localeFile("ja", { n_one: "" }),
        localeFile("de", {}),
        localeFile("ru", {}),
      ],
      { ...project, plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] } },
    );
    const cells = collectBulkCells({ rows: plurals.rows, sourceLanguage: "en", selectedLanguages: [language], drafts: new Map(), overwrite: false });
    expect(ids(cells)).toEqual(expected);
  });
});

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function cell(rowId: string, language: string, extra: Partial<BulkCell> = {}): BulkCell {
  return { rowId, language, sourceText: `src ${rowId}`, currentTargetText: "", baseline: "", keyPath: rowId.split(":")[1], namespace: "common", ...extra };
}

function start(cells: BulkCell[], answer: (req: BatchSuggestRequest) => Promise<{ texts: string[] }>, extra: { refuse?: (c: BulkCell) => WriteRefusal | null; signal?: AbortSignal } = {}) {
  const requests: BatchSuggestRequest[] = [];
  const drafts: unknown[] = [];
  const progress: BulkProgress[] = [];
  const writes: number[] = [];
  const run = runBulkTranslation(
    { cells, project, sourceLang: "en", prompts: { systemPrompt: "Be brief", languagePrompts: { fr: "Vouvoyer" } } },
    {
      aiSuggestBatch: (req) => {
        requests.push(req);
        return answer(req);
      },
      writeMany: (answers) => {
        writes.push(answers.length);
        return answers.map(({ cell: c, value }) => {
          const refused = extra.refuse?.(c) ?? null;
          if (refused === null) drafts.push({ ...bulkCellRef(c), value, baseline: c.baseline });
          return refused;
        });
      },
      onProgress: (p) => progress.push(p),
      ...(extra.signal ? { signal: extra.signal } : {}),
    },
  );
  return { run, requests, drafts, progress, writes };
}

const echo = (req: BatchSuggestRequest) => new Promise<{ texts: string[] }>((resolve) => setTimeout(() => resolve({ texts: req.items.map((i) => `T(${i.sourceText})`) }), 100));

describe("runBulkTranslation", () => {
  it("sends each language's batch with its prompt context and writes each answer as a draft", async () => {
    const s = start([cell("common:a", "fr", { currentTargetText: "Pomme", baseline: "Pomme" }), cell("common:n", "fr", { variantSuffix: "_one" })], echo);
    await vi.runAllTimersAsync();
    const final = await s.run.promise;
    expect(s.requests).toEqual([
      {
        provider: "gemini",
        sourceLang: "en",
        targetLang: "fr",
        systemPrompt: "Be brief",
        languagePrompt: "Vouvoyer",
        sourceLangName: expect.any(String),
        targetLangName: expect.any(String),
        items: [
          { sourceText: "src common:a", currentTargetText: "Pomme", keyPath: "a", namespace: "common" },
          { sourceText: "src common:n", keyPath: "n", namespace: "common", variantSuffix: "_one" },
        ],
      },
    ]);
    expect(s.drafts).toEqual([
      { language: "fr", rowId: "common:a", value: "T(src common:a)", baseline: "Pomme" },
      { language: "fr", rowId: "common:n", variantSuffix: "_one", value: "T(src common:n)", baseline: "" },
    ]);
    expect(final).toMatchObject({ done: 2, failed: 0, errors: [] });
  });

  it("lists failed cells by row and language", async () => {
    const s = start([cell("common:a", "de")], () => Promise.reject({ kind: "unexpected", message: "Gemini returned an unexpected response." }));
    await vi.runAllTimersAsync();
    const final = await s.run.promise;
    expect(final.errors).toEqual([{ rowId: "common:a", language: "de", message: "Gemini returned an unexpected response." }]);
    expect(s.progress.at(-1)?.errors).toEqual(final.errors);
    expect(s.drafts).toEqual([]);
  });

  it.each<WriteRefusal>(["changed", "editing", "source-changed", "deletion", "cancelled"])("an answer the editor refuses (%s) is a failed cell with the reason", async (refusal) => {
    const s = start([cell("common:a", "fr"), cell("common:b", "fr")], echo, { refuse: (c) => (c.rowId === "common:b" ? refusal : null) });
    await vi.runAllTimersAsync();
    const final = await s.run.promise;
    expect(s.drafts).toEqual([{ language: "fr", rowId: "common:a", value: "T(src common:a)", baseline: "" }]);
    expect(final).toMatchObject({ done: 1, failed: 1, errors: [{ rowId: "common:b", language: "fr", message: refusalText[refusal] }] });
  });

  it("writes answers together, a few times a second, not once per cell", async () => {
    const cells = Array.from({ length: 60 }, (_, i) => cell(`common:k${i}`, i % 2 === 0 ? "fr" : "de"));
    const s = start(cells, echo);
    await vi.runAllTimersAsync();
    const final = await s.run.promise;
    expect(final).toMatchObject({ done: 60, failed: 0 });
    expect(s.drafts).toHaveLength(60);
    expect(s.writes.reduce((a, b) => a + b, 0)).toBe(60);
    expect(s.writes.length).toBeLessThan(s.requests.length);
    expect(Math.max(...s.writes)).toBeGreaterThan(3);
  });

  it("cancels through the signal: the batch in flight lands, nothing more is sent", async () => {
    const controller = new AbortController();
    const cells = Array.from({ length: 20 }, (_, i) => cell(`common:k${i}`, "fr"));
    const s = start(cells, echo, { signal: controller.signal });
    await vi.advanceTimersByTimeAsync(10);
    controller.abort();
    await vi.runAllTimersAsync();
    const final = await s.run.promise;
    const sent = s.requests.reduce((n, r) => n + r.items.length, 0);
    expect(s.requests.length).toBe(3);
    expect(final).toMatchObject({ cancelled: true, done: sent, failed: 0 });
    expect(s.drafts.length).toBe(sent);
  });
});
