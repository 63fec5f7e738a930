// The chat's tools read and write plural forms per language, as the grid shows them: German has
// "one" and "other", Russian also "few" and "many"; a group's own key is a cell of its own.
import { describe, expect, it } from "vitest";
import { buildChatContextSummary } from "@/ai/chat/chatSummary";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import { buildLocaleModel } from "@/locale/localeModel";
import type { LocaleFile } from "@/locale/types";
import { dispatchEditorTool } from "./editorTools";
import { fixtureContext, fixtureProject } from "./chatContext.fixture";

type Result = Record<string, unknown>;
const run = (ctx: EditorChatContext, name: string, args?: unknown) => dispatchEditorTool(ctx, name, args) as Promise<Result>;

const file = (language: string, data: Record<string, string>): LocaleFile => ({
  language,
  namespace: "common",
  path: `locales/${language}/common.json`,
  contents: JSON.stringify(data),
  lastModified: "",
});

const project = { ...fixtureProject, plurals: { enabled: true, suffixes: ["_one", "_few", "_many", "_other"] } };
const model = buildLocaleModel(
  [
    file("en", { items_one: "{{count}} item", items_other: "{{count}} items", friend: "Friend", friend_one: "a friend", friend_other: "friends" }),
    file("de", { items_one: "{{count}} Artikel", items_other: "{{count}} Artikel", friend: "Freund", friend_one: "ein Freund", friend_other: "Freunde" }),
    file("ru", { items_one: "{{count}} товар", items_few: "{{count}} товара", items_other: "{{count}} товаров" }),
  ],
  project,
);
const context = (drafts: Record<string, string> = {}) => fixtureContext({ model, drafts, targetLanguage: "de" });

describe("plural forms per language in the chat's tools", () => {
  it("get_keys gives each language only the forms its rules have", async () => {
    const { ctx } = context();
    const result = await run(ctx, "get_keys", { keys: ["common:items"], languages: ["all"] });
    const [record] = result.found as Result[];
    expect(record.variants).toEqual({
      _one: { en: "{{count}} item", de: "{{count}} Artikel", ru: "{{count}} товар" },
      _few: { ru: "{{count}} товара" },
      _many: { ru: "" },
      _other: { en: "{{count}} items", de: "{{count}} Artikel", ru: "{{count}} товаров" },
    });
  });

  it("get_keys reads a group's own key with its draft", async () => {
    const { ctx } = context({ "de::common:friend": "Kumpel" });
    const [record] = (await run(ctx, "get_keys", { keys: ["common:friend"], languages: ["de"] })).found as Result[];
    expect(record.values).toEqual({ de: "Kumpel" });
    expect(record.drafted).toEqual(["de"]);
  });

  it.each<{ language: string; drafts: Record<string, string>; missing: string[] }>([
    { language: "de", drafts: {}, missing: [] },
    { language: "ru", drafts: {}, missing: ["common:friend", "common:items"] },
    { language: "ru", drafts: { "ru::common:items::_many": "{{count}} товаров" }, missing: ["common:friend"] },
    { language: "de", drafts: { "de::common:friend": "" }, missing: ["common:friend"] },
  ])("list_untranslated and the summary count $language as the grid does ($drafts)", async ({ language, drafts, missing }) => {
    const { ctx } = context(drafts);
    const result = await run(ctx, "list_untranslated", { language });
    expect((result.keys as Result[]).map((k) => k.key)).toEqual(missing);
    const summary = buildChatContextSummary({ ...ctx, view: { ...ctx.view, targetLanguage: language } }, null);
    expect(summary.untranslatedCount).toBe(missing.length);
  });

  const writes = [
    { item: { key: "common:items", language: "ru", variant: "_few", value: "x" }, reason: null },
    { item: { key: "common:items", language: "de", variant: "_few", value: "x" }, reason: '"de" has no "_few" form: its plural rules use _one, _other for "common:items".' },
    { item: { key: "common:items", language: "en", variant: "_many", value: "x" }, reason: '"en" has no "_many" form: its plural rules use _one, _other for "common:items".' },
    { item: { key: "common:items", language: "de", value: "x" }, reason: '"common:items" is a plural key. Name the variant to write: _one, _other.' },
    { item: { key: "common:items", language: "de", variant: "_two", value: "x" }, reason: 'Unknown plural variant "_two" for "common:items". Available: _one, _other.' },
    { item: { key: "common:friend", language: "de", value: "Kumpel" }, reason: null },
    { item: { key: "common:friend", language: "de", variant: "_other", value: "Kumpels" }, reason: null },
  ];
  it.each(writes)("set_translations $item.key $item.language $item.variant", async ({ item, reason }) => {
    const { ctx, log } = context();
    const result = await run(ctx, "set_translations", { items: [item] });
    if (reason === null) {
      expect(result.applied).toBe(1);
      expect(log.calls).toEqual([
        ["setDraft", expect.objectContaining({ rowId: item.key, language: item.language, value: item.value, ...(item.variant ? { variantSuffix: item.variant } : {}) })],
      ]);
    } else {
      expect(result.rejected).toEqual([{ key: item.key, language: item.language, reason }]);
      expect(log.calls).toEqual([]);
    }
  });

  it("revert_drafts reverts a group's own key and refuses a form the language lacks", async () => {
    const { ctx } = context({ "de::common:friend": "Kumpel" });
    const result = await run(ctx, "revert_drafts", {
      items: [
        { key: "common:friend", language: "de" },
        { key: "common:items", language: "de", variant: "_many" },
      ],
    });
    expect(result.restored).toEqual([{ key: "common:friend", language: "de", previous: "Kumpel" }]);
    expect((result.rejected as Result[]).map((r) => r.key)).toEqual(["common:items"]);
  });
});
