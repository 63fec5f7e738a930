import { describe, expect, it } from "vitest";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import { buildLocaleModel } from "@/locale/localeModel";
import type { LocaleFile } from "@/locale/types";
import { dispatchEditorTool } from "./editorTools";
import { fixtureContext, fixtureFiles, fixtureProject } from "./chatContext.fixture";
import { resolveLimit } from "./toolShared";

type Result = Record<string, unknown>;
const run = (ctx: EditorChatContext, name: string, args?: unknown) => dispatchEditorTool(ctx, name, args) as Promise<Result>;

/** A project of `count` keys in one namespace, en and de. */
function bigContext(count: number) {
  const data = Object.fromEntries(Array.from({ length: count }, (_, i) => [`k${String(i).padStart(3, "0")}`, `text ${i}`]));
  const model = buildLocaleModel(
    [{ language: "en", namespace: "big", path: "en/big.json", contents: JSON.stringify(data), lastModified: "" }],
    fixtureProject,
  );
  const { ctx } = fixtureContext();
  return { ...ctx, model, rows: model.rows, filteredRows: model.rows, view: { ...ctx.view, targetLanguage: "en" } };
}

describe("limits", () => {
  it.each([
    [0, 1],
    [250, 100],
    [2.9, 2],
    [undefined, 25],
    [Number.NaN, 25],
    [-3, 1],
  ])("limit %s gives %s entries and the full total", async (limit, expected) => {
    expect(resolveLimit(limit)).toBe(expected);
    const result = await run(bigContext(130), "search_keys", { query: "", ...(limit !== undefined ? { limit } : {}) });
    if (Number.isNaN(limit)) return; // JSON has no NaN; the rule above covers it
    expect(result.returned).toBe(expected);
    expect((result.matches as unknown[]).length).toBe(expected);
    expect(result.totalMatches).toBe(130);
    expect(result.limit).toBe(expected);
  });
});

describe("languages", () => {
  it.each([
    ["absent", undefined, ["en", "de"]],
    ["empty", [], ["en", "de"]],
    ["all", ["all"], ["de", "en", "fr"]],
    ["unknown only", ["xx"], []],
    ["given order, unknown dropped", ["fr", "xx", "en"], ["fr", "en"]],
  ])("search_keys with %s languages", async (_name, languages, expected) => {
    const { ctx } = fixtureContext();
    const result = await run(ctx, "search_keys", { query: "", ...(languages ? { languages } : {}) });
    expect(result.languages).toEqual(expected);
  });

  it.each([
    ["all-languages mode", { showAllLanguages: true }, ["de", "en", "fr"]],
    ["target is the source", { targetLanguage: "en" }, ["en"]],
    ["target fr", { targetLanguage: "fr" }, ["en", "fr"]],
  ])("default languages in %s", async (_name, options, expected) => {
    const { ctx } = fixtureContext(options);
    expect((await run(ctx, "search_keys", { query: "" })).languages).toEqual(expected);
  });

  it("get_keys without languages reads every language, with an empty list the default ones", async () => {
    const { ctx } = fixtureContext();
    expect((await run(ctx, "get_keys", { keys: ["common:greeting"] })).languages).toEqual(["de", "en", "fr"]);
    expect((await run(ctx, "get_keys", { keys: ["common:greeting"], languages: [] })).languages).toEqual(["en", "de"]);
  });

  it("search_keys matches values only in the resolved languages", async () => {
    const { ctx } = fixtureContext();
    const count = async (languages?: string[]) =>
      (await run(ctx, "search_keys", { query: "bonjour", ...(languages ? { languages } : {}) })).totalMatches;
    expect(await count()).toBe(0);
    expect(await count(["all"])).toBe(1);
    expect(await count(["xx"])).toBe(0);
    // Ids and namespaces match whatever the languages.
    expect((await run(ctx, "search_keys", { query: "PRICING", languages: ["xx"] })).totalMatches).toBe(2);
  });
});

describe("dispatchEditorTool", () => {
  it.each([
    ["an unknown tool", "delete_everything", {}, 'Unknown tool "delete_everything".'],
    ["a missing required member", "search_keys", {}, "Invalid arguments for search_keys: query Required"],
    ["a non-object", "get_keys", "x", "Invalid arguments for get_keys: (root) Expected object, received string"],
    [
      "several problems",
      "set_translations",
      { items: [{ key: 1, language: "de" }] },
      "Invalid arguments for set_translations: items.0.key Expected string, received number; items.0.value Required",
    ],
    ["a wrong limit type", "list_filtered_keys", { limit: "5" }, "Invalid arguments for list_filtered_keys: limit Expected number, received string"],
  ])("reports %s", async (_name, tool, args, error) => {
    const { ctx, log } = fixtureContext();
    expect(await run(ctx, tool, args)).toEqual({ error });
    expect(log.calls).toEqual([]);
  });

  it("takes absent arguments as an empty object and drops members it does not know", async () => {
    const { ctx } = fixtureContext();
    expect((await run(ctx, "get_project_overview", undefined)).project).toBe("web");
    expect((await run(ctx, "get_project_overview", { anything: [1] })).project).toBe("web");
    const result = await run(ctx, "get_translation_prompts", { language: "de", extra: true });
    expect(result.language).toEqual({ code: "de", name: "German", prompt: null });
  });
});

describe("get_project_overview", () => {
  it("reports counts, the viewport as unknown before the grid reports, and no PR fields outside PR mode", async () => {
    const { ctx } = fixtureContext({ drafts: { "de::common:greeting": "Hallo" }, filteredRowIds: ["common:greeting"] });
    const result = await run(ctx, "get_project_overview");
    expect(result).toMatchObject({
      repo: "hello",
      prNumber: null,
      sourceLanguage: "en",
      targetLanguages: ["de", "fr"],
      namespaces: ["common", "pricing"],
      keyCount: 5,
      filteredKeyCount: 1,
      onScreenKeyCount: "unknown",
      draftCount: 1,
      deletionCount: 0,
      selectedCell: null,
      parseErrorCount: 0,
      hasRepoSystemPrompt: false,
      languagesWithPrompt: [],
    });
    expect(result).not.toHaveProperty("prChangedKeyCount");
    expect(result.view).toEqual({ targetLanguage: "de", showAllLanguages: false, filter: "all", searchQuery: "", namespaces: [] });
  });

  it("adds the PR counts and the narrowing note in PR mode", async () => {
    const { ctx } = fixtureContext({
      prNumber: 7,
      prChangedRowIds: ["common:greeting", "common:cta.label"],
      viewedRowIds: ["common:greeting"],
      removedRows: [{ rowId: "common:old", baseValues: [["en", "Old"]] }],
      viewportRowIds: ["common:greeting"],
      prompts: { systemPrompt: " Be brief ", languagePrompts: { fr: "x", de: "y" } },
    });
    const result = await run(ctx, "get_project_overview");
    expect(result).toMatchObject({
      onScreenKeyCount: 1,
      prChangedKeyCount: 2,
      prRemovedKeyCount: 1,
      viewedKeyCount: 1,
      hasRepoSystemPrompt: true,
      languagesWithPrompt: ["de", "fr"],
    });
    expect((result.view as Result).narrowedToPr).toBe("PR #7 — the table shows only the keys it changed");
  });
});

describe("ask_user", () => {
  const options = (labels: string[]) => labels.map((label) => ({ label }));

  it.each([
    ["eight options", options(["a", "b", "c", "d", "e", "f", "g", "h"]), ["a", "b", "c", "d", "e", "f"], 2],
    ["blank labels", options(["a", "  ", "b", ""]), ["a", "b"], 2],
    ["values and trimming", [{ label: " Spanish ", value: " es " }, { label: "German" }], ["es", "German"], undefined],
  ])("keeps usable options: %s", async (_name, given, texts, dropped) => {
    const { ctx } = fixtureContext();
    const result = await run(ctx, "ask_user", { question: "  Which one?  ", options: given });
    expect(result.asked).toBe(true);
    expect(result.question).toBe("Which one?");
    expect(result.options).toEqual(texts.map((text, i) => ({ number: i + 1, text })));
    expect(result.droppedOptions).toBe(dropped);
  });

  it("refuses a blank question", async () => {
    const { ctx } = fixtureContext();
    expect(await run(ctx, "ask_user", { question: "   " })).toEqual({ error: "ask_user needs a question. Ask one, or answer without asking." });
  });
});

describe("get_translation_prompts", () => {
  it.each([
    ["no language", {}, null],
    ["exact match", { language: "fr" }, { code: "fr", name: "French", prompt: "Vouvoiement." }],
    ["case-insensitive match", { language: "FR" }, { code: "FR", name: "French", prompt: "Vouvoiement." }],
    ["empty prompt counts as none", { language: "de" }, { code: "de", name: "German", prompt: null }],
    ["unchecked language", { language: "qq" }, { code: "qq", name: null, prompt: null }],
  ])("%s", async (_name, args, language) => {
    const { ctx } = fixtureContext({ prompts: { systemPrompt: "  Keep it short.  ", languagePrompts: { fr: " Vouvoiement. ", de: "  " } } });
    expect(await run(ctx, "get_translation_prompts", args)).toEqual({
      repoSystemPrompt: "Keep it short.",
      languagesWithPrompt: ["de", "fr"],
      language,
    });
  });
});

describe("list_changed_translations", () => {
  it("lists drafts then deletions sorted by key and language, new keys without a baseline", async () => {
    const { ctx } = fixtureContext({
      drafts: { "fr::common:greeting": "Salut", "de::common:greeting": "Hallo", "en::common:newKey": "New", "de::common:items::_other": "{{count}} Artikel" },
      deletions: ["de::pricing:title", "en::pricing:title"],
    });
    const result = await run(ctx, "list_changed_translations");
    expect(result.totalDrafts).toBe(4);
    expect(result.totalDeletions).toBe(2);
    expect(result.changes).toEqual([
      { kind: "draft", key: "common:greeting", keyPath: "greeting", namespace: "common", language: "de", baseline: "", value: "Hallo" },
      { kind: "draft", key: "common:greeting", keyPath: "greeting", namespace: "common", language: "fr", baseline: "Bonjour", value: "Salut" },
      { kind: "draft", key: "common:items", keyPath: "items", namespace: "common", language: "de", variant: "_other", baseline: "", value: "{{count}} Artikel" },
      { kind: "draft", key: "common:newKey", keyPath: "newKey", namespace: "common", language: "en", baseline: null, value: "New" },
      { kind: "deletion", key: "pricing:title", keyPath: "title", namespace: "pricing", language: "de", baseline: "Preise", value: null },
      { kind: "deletion", key: "pricing:title", keyPath: "title", namespace: "pricing", language: "en", baseline: "Pricing", value: null },
    ]);
    const de = await run(ctx, "list_changed_translations", { language: "de", limit: 1 });
    expect([de.totalDrafts, de.totalDeletions, de.returned]).toEqual([2, 1, 1]);
  });

  it("reads the namespace and key of a new key in a namespace whose file name holds a colon", async () => {
    const colonFile: LocaleFile = { language: "en", namespace: "app:home", path: "locales/en/app:home.json", contents: '{"title": "Home"}', lastModified: "" };
    const model = buildLocaleModel([...fixtureFiles, colonFile], fixtureProject);
    const { ctx } = fixtureContext({ drafts: { "de::app:home:title": "Start", "en::app:home:new.key": "New" }, deletions: ["de::app:home:gone"] });
    const result = await run({ ...ctx, model }, "list_changed_translations");
    expect(result.changes).toEqual([
      { kind: "deletion", key: "app:home:gone", keyPath: "gone", namespace: "app:home", language: "de", baseline: null, value: null },
      { kind: "draft", key: "app:home:new.key", keyPath: "new.key", namespace: "app:home", language: "en", baseline: null, value: "New" },
      { kind: "draft", key: "app:home:title", keyPath: "title", namespace: "app:home", language: "de", baseline: "", value: "Start" },
    ]);
  });
});

describe("get_keys", () => {
  it("breaks plural variants out, reports saved values of drafted languages and unknown keys", async () => {
    const { ctx } = fixtureContext({ drafts: { "de::common:items::_other": "{{count}} Artikel", "de::common:greeting": "Hallo" } });
    const result = await run(ctx, "get_keys", { keys: ["common:items", "nope:x", "common:greeting"], languages: ["all"] });
    expect(result.notFound).toEqual(["nope:x"]);
    expect(result.found).toEqual([
      {
        key: "common:items",
        keyPath: "items",
        namespace: "common",
        isPlural: true,
        values: { de: "{{count}} Artikel", en: "{{count}} item", fr: "" },
        variants: {
          _one: { de: "{{count}} Artikel", en: "{{count}} item", fr: "" },
          _other: { de: "{{count}} Artikel", en: "{{count}} items", fr: "" },
        },
        drafted: ["de"],
        saved: { de: "{{count}} Artikel" },
      },
      {
        key: "common:greeting",
        keyPath: "greeting",
        namespace: "common",
        isPlural: false,
        values: { de: "Hallo", en: "Hello", fr: "Bonjour" },
        drafted: ["de"],
        saved: { de: "" },
      },
    ]);
  });
});

describe("list_filtered_keys", () => {
  it("carries a note and no onScreen flags before the grid reports", async () => {
    const { ctx } = fixtureContext({ filteredRowIds: ["common:greeting", "pricing:title"], drafts: { "en::common:greeting": "Hi" } });
    const result = await run(ctx, "list_filtered_keys");
    expect(result).toEqual({
      totalFiltered: 2,
      returned: 2,
      limit: 25,
      onScreenNote: "The table has not reported its scroll position yet.",
      keys: [
        { key: "common:greeting", keyPath: "greeting", namespace: "common", isPlural: false, sourceText: "Hi" },
        { key: "pricing:title", keyPath: "title", namespace: "pricing", isPlural: false, sourceText: "Pricing" },
      ],
    });
  });

  it("flags rows in view once the grid has reported, and notes PR narrowing", async () => {
    const { ctx } = fixtureContext({
      filteredRowIds: ["common:greeting", "pricing:title"],
      viewportRowIds: ["pricing:title"],
      prNumber: 3,
      prChangedRowIds: ["common:greeting", "pricing:title"],
    });
    const result = await run(ctx, "list_filtered_keys", { limit: 5 });
    expect(result.totalOnScreen).toBe(1);
    expect(result).not.toHaveProperty("onScreenNote");
    expect(result.note).toBe("PR mode: the table is narrowed to the 2 keys this PR changed.");
    expect((result.keys as Result[]).map((k) => k.onScreen)).toEqual([false, true]);
  });
});

describe("list_untranslated", () => {
  it("names the project's languages for an unknown one", async () => {
    const { ctx } = fixtureContext();
    expect(await run(ctx, "list_untranslated", { language: "it" })).toEqual({ error: 'Unknown language "it". This project has: de, en, fr.' });
  });

  it("counts empty cells with drafts applied and plural rows with any variant missing", async () => {
    const { ctx } = fixtureContext({ drafts: { "de::common:greeting": "Hallo", "de::common:cta.label": "" } });
    const result = await run(ctx, "list_untranslated", { language: "de" });
    expect((result.keys as Result[]).map((k) => k.key)).toEqual(["common:cta.label", "common:items", "pricing:plan.pro"]);
    expect(result.totalMissing).toBe(3);
    const common = await run(ctx, "list_untranslated", { language: "de", namespace: "pricing" });
    expect(common.totalMissing).toBe(1);
  });
});

describe("list_removed_keys", () => {
  it("is only a note outside PR mode", async () => {
    const { ctx } = fixtureContext();
    expect(await run(ctx, "list_removed_keys")).toEqual({ prMode: false, note: "PR mode is not active, so nothing has been removed by a PR." });
  });

  it("lists removed keys with their former values and whether a restore is drafted", async () => {
    const { ctx } = fixtureContext({
      prNumber: 4,
      removedRows: [{ rowId: "common:old", baseValues: [["en", "Old"], ["de", "Alt"]] }],
      drafts: { "de::common:old": "Alt" },
    });
    expect(await run(ctx, "list_removed_keys")).toEqual({
      prMode: true,
      totalRemoved: 1,
      returned: 1,
      keys: [{ key: "common:old", languages: [{ language: "en", wasValue: "Old", restored: false }, { language: "de", wasValue: "Alt", restored: true }] }],
    });
  });

  it("counts a removed plural group restored in a language once each of its forms there has a draft", async () => {
    const forms = (en: string, de?: string) => new Map(de === undefined ? [["en", en]] : [["en", en], ["de", de]]);
    const group = {
      rowId: "common:item",
      baseValues: forms("One item", "Ein Artikel"),
      variants: [
        { suffix: "_one", baseValues: forms("One item", "Ein Artikel"), currentValues: new Map() },
        { suffix: "_other", baseValues: forms("{{count}} items"), currentValues: new Map() },
      ],
    };
    const { ctx } = fixtureContext({
      prNumber: 4,
      drafts: { "en::common:item::_one": "One item", "en::common:item::_other": "{{count}} items" },
    });
    const result = await run({ ...ctx, removedRows: [group] }, "list_removed_keys");
    expect(result.keys).toEqual([
      {
        key: "common:item",
        languages: [
          { language: "en", wasValue: "One item", restored: true },
          { language: "de", wasValue: "Ein Artikel", restored: false },
        ],
      },
    ]);
  });
});
