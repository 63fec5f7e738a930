import { describe, expect, it } from "vitest";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import { computeBaseDiff } from "@/locale/baseDiff";
import { formatCellKey } from "@/locale/cellKeys";
import type { LocaleFile } from "@/locale/types";
import { planSave } from "@/save/savePlan";
import { noteCellFocus } from "@/editing/backgroundWrites";
import { buildLocaleModel } from "@/locale/localeModel";
import { dispatchEditorTool } from "./editorTools";
import { fixtureContext, fixtureProject } from "./chatContext.fixture";

type Result = Record<string, unknown>;
const run = (ctx: EditorChatContext, name: string, args?: unknown) => dispatchEditorTool(ctx, name, args) as Promise<Result>;

describe("the write target check", () => {
  it.each([
    ["an unknown key", { key: "common:nope", language: "de" }, 'Unknown key "common:nope". Use search_keys or get_keys to find the exact key first.'],
    ["an unknown language", { key: "common:greeting", language: "it" }, 'Unknown language "it". This project has: de, en, fr.'],
    [
      "a row with a pending deletion in another language",
      { key: "pricing:title", language: "de" },
      '"pricing:title" is marked for deletion. Writing to it would silently cancel the deletion — the user has to undo that in the table first.',
    ],
    ["a plural key without a variant", { key: "common:items", language: "de" }, '"common:items" is a plural key. Name the variant to write: _one, _other.'],
    [
      "a plural key with an unknown variant",
      { key: "common:items", language: "de", variant: "_few" },
      'Unknown plural variant "_few" for "common:items". Available: _one, _other.',
    ],
    ["an ordinary key with a variant", { key: "common:greeting", language: "de", variant: "_one" }, '"common:greeting" is not a plural key, so it has no variants.'],
  ])("rejects %s in set_translations and revert_drafts", async (_name, target, reason) => {
    const { ctx, log } = fixtureContext({ deletions: ["fr::pricing:title"], drafts: { "de::pricing:title": "x" } });
    const written = await run(ctx, "set_translations", { items: [{ ...target, value: "v" }] });
    expect(written.applied).toBe(0);
    expect(written.rejected).toEqual([{ key: target.key, language: target.language, reason }]);
    const reverted = await run(ctx, "revert_drafts", { items: [target] });
    expect(reverted.rejected).toEqual([{ key: target.key, language: target.language, reason }]);
    expect(log.calls).toEqual([]);
  });
});

describe("a key held as a list in one language and as one text in another", () => {
  it("refuses to write the cells that cannot be saved, with the reason, and writes the rest", async () => {
    const countries = { ...fixtureProject, format: { ...fixtureProject.format, nested: true } };
    const json = (language: string, data: unknown): LocaleFile => ({ language, namespace: "countries", path: `locales/${language}/countries.json`, contents: JSON.stringify(data), lastModified: "" });
    const model = buildLocaleModel([json("en", { CN: ["China", "PRC"], DE: "Germany" }), json("de", { CN: "China" })], countries);
    const { ctx, log } = fixtureContext({ model });
    const written = await run(ctx, "set_translations", {
      items: [
        { key: "countries:CN.0", language: "de", value: "China" },
        { key: "countries:DE", language: "de", value: "Deutschland" },
      ],
    });
    expect(written.applied).toBe(1);
    expect(written.rejected).toEqual([
      { key: "countries:CN.0", language: "de", reason: '"countries:CN.0" can\'t hold a text in "de": locales/de/countries.json holds CN as a single text, so it has no place for CN.0.' },
    ]);
    expect(log.calls.length).toBeGreaterThan(0);
  });
});

describe("chat writes and the user's typing", () => {
  it("leave a cell the user is typing in as they have it, in set_translations and revert_drafts; other cells are written", async () => {
    const { ctx, log } = fixtureContext({ drafts: { "fr::common:greeting": "Salut" } });
    const release = noteCellFocus("fr::common:greeting", () => true);
    try {
      const written = await run(ctx, "set_translations", {
        items: [
          { key: "common:greeting", language: "fr", value: "Bonjour à tous" },
          { key: "common:greeting", language: "de", value: "Hallo" },
        ],
      });
      const reverted = await run(ctx, "revert_drafts", { items: [{ key: "common:greeting", language: "fr" }] });
      const reason = 'The user is typing in this cell of "common:greeting" right now; it was left as they have it.';
      expect(written).toMatchObject({ applied: 1, rejected: [{ key: "common:greeting", language: "fr", reason }], replacedDrafts: 0 });
      expect(reverted).toMatchObject({ reverted: 0, rejected: [{ key: "common:greeting", language: "fr", reason }] });
      expect(log.calls).toEqual([["setDraft", { language: "de", rowId: "common:greeting", value: "Hallo", baseline: "" }]]);
    } finally {
      release();
    }
  });
});

describe("set_translations", () => {
  it("applies the good item with its baseline and rejects the unknown key", async () => {
    const { ctx, log } = fixtureContext();
    const result = await run(ctx, "set_translations", {
      items: [
        { key: "common:greeting", language: "fr", value: "Salut" },
        { key: "common:nope", language: "de", value: "x" },
        { key: "common:items", language: "de", variant: "_other", value: "{{count}} Artikel" },
      ],
    });
    expect(result).toEqual({
      applied: 2,
      writes: [
        { key: "common:greeting", language: "fr", value: "Salut" },
        { key: "common:items", language: "de", variant: "_other", value: "{{count}} Artikel" },
      ],
      rejected: [{ key: "common:nope", language: "de", reason: 'Unknown key "common:nope". Use search_keys or get_keys to find the exact key first.' }],
      replacedDrafts: 0,
      replaced: [],
      note: "Written as drafts in the editor. Nothing reaches the repo until the user saves.",
    });
    expect(log.calls).toEqual([
      ["setDraft", { language: "fr", rowId: "common:greeting", value: "Salut", baseline: "Bonjour" }],
      ["setDraft", { language: "de", rowId: "common:items", variantSuffix: "_other", value: "{{count}} Artikel", baseline: "" }],
    ]);
  });

  it("reports drafts it replaced with their earlier text, listing the first ten", async () => {
    const languages = ["de", "fr"];
    const keys = ["common:greeting", "common:cta.label", "pricing:title", "pricing:plan.pro", "common:newKey"];
    const drafts: Record<string, string> = { "en::common:newKey": "New" };
    const items = [];
    for (const key of keys) {
      for (const language of languages) {
        drafts[`${language}::${key}`] = `old ${language} ${key}`;
        items.push({ key, language, value: `new ${language} ${key}` });
      }
    }
    drafts["de::common:items::_one"] = "same";
    items.push({ key: "common:items", language: "de", variant: "_one", value: "same" });
    const { ctx } = fixtureContext({ drafts });
    const result = await run(ctx, "set_translations", { items });
    expect(result.applied).toBe(11);
    expect(result.replacedDrafts).toBe(10);
    const replaced = result.replaced as Result[];
    expect(replaced).toHaveLength(10);
    expect(replaced[0]).toEqual({ key: "common:greeting", language: "de", previous: "old de common:greeting" });
  });

  it("caps the list of replaced drafts at ten", async () => {
    const drafts: Record<string, string> = {};
    const items = [];
    for (let i = 0; i < 12; i++) {
      drafts[`en::common:k${i}`] = `old ${i}`;
      items.push({ key: `common:k${i}`, language: "en", value: `new ${i}` });
    }
    const { ctx } = fixtureContext({ drafts });
    const result = await run(ctx, "set_translations", { items });
    expect(result.replacedDrafts).toBe(12);
    expect((result.replaced as Result[]).map((r) => r.previous)).toEqual(Array.from({ length: 10 }, (_, i) => `old ${i}`));
  });
});

describe("revert_drafts", () => {
  it("reverts drafted cells and reports cells without a draft as no-ops", async () => {
    const { ctx, log } = fixtureContext({ drafts: { "de::common:items::_one": "x" } });
    const result = await run(ctx, "revert_drafts", {
      items: [
        { key: "common:items", language: "de", variant: "_one" },
        { key: "common:greeting", language: "de" },
      ],
    });
    expect(result).toEqual({
      reverted: 1,
      restored: [{ key: "common:items", language: "de", variant: "_one", previous: "x" }],
      noop: [{ key: "common:greeting", language: "de" }],
      rejected: [],
    });
    expect(log.calls).toEqual([["revertDraft", { language: "de", rowId: "common:items", variantSuffix: "_one" }]]);
  });
});

describe("set_editor_view", () => {
  it.each([
    ["a language", { language: "fr" }, { targetLanguage: "fr", showAllLanguages: false }, []],
    ["all languages", { language: "all" }, { showAllLanguages: true }, []],
    ["the legacy chip", { filter: "changed-in-pr" }, { filterChip: "all" }, []],
    ["a chip", { filter: "untranslated" }, { filterChip: "untranslated" }, []],
    ["a cleared search", { search: "" }, { searchQuery: "" }, []],
    ["the removed section", { removedSection: "collapsed" }, { removedSectionCollapsed: true }, []],
    ["other removed-section text", { removedSection: "open" }, { removedSectionCollapsed: false }, []],
    ["no namespace scope", { namespace: "all" }, { namespaces: [] }, []],
    [
      "an unknown namespace beside good changes",
      { namespace: "billing", search: "buy", filter: "modified" },
      { filterChip: "modified", searchQuery: "buy" },
      [{ key: "namespace", reason: 'Unknown namespace "billing". This project has: common, pricing.' }],
    ],
    [
      "an unknown language and filter",
      { language: "it", filter: "odd" },
      {},
      [
        { key: "language", reason: 'Unknown language "it". This project has: de, en, fr.' },
        { key: "filter", reason: 'Unknown filter "odd". Use one of: all, translated, untranslated, modified.' },
      ],
    ],
  ])("applies %s", async (_name, args, applied, rejected) => {
    const { ctx, log } = fixtureContext();
    const result = await run(ctx, "set_editor_view", args);
    expect(result).toEqual({ applied, rejected });
    expect(log.calls).toEqual(Object.keys(applied).length > 0 ? [["setView", applied]] : []);
  });

  it("keeps the declared order of the change set", async () => {
    const { ctx } = fixtureContext();
    const result = await run(ctx, "set_editor_view", { namespace: "common", removedSection: "expanded", search: "x", filter: "all", language: "de" });
    expect(Object.keys(result.applied as Result)).toEqual([
      "targetLanguage",
      "showAllLanguages",
      "filterChip",
      "searchQuery",
      "removedSectionCollapsed",
      "namespaces",
    ]);
  });
});

describe("set_keys_viewed", () => {
  it("only notes that PR mode is off outside it", async () => {
    const { ctx, log } = fixtureContext();
    expect(await run(ctx, "set_keys_viewed", {})).toEqual({ prMode: false, note: "PR mode is not active, so there is nothing to mark viewed." });
    expect(log.calls).toEqual([]);
  });

  it.each([
    ["every listed key by default", {}, true, ["common:greeting", "pricing:title"], []],
    ["named keys, unmarking", { keys: ["pricing:title", "x:y"], viewed: false }, false, ["pricing:title"], [{ key: "x:y", reason: "No such key in this project." }]],
  ])("marks %s", async (_name, args, viewed, keys, rejected) => {
    const { ctx, log } = fixtureContext({ prNumber: 2, filteredRowIds: ["common:greeting", "pricing:title"] });
    expect(await run(ctx, "set_keys_viewed", args)).toEqual({ prMode: true, viewed, changed: keys.length, keys, rejected });
    expect(log.calls).toEqual([["setViewed", keys, viewed]]);
  });
});

describe("restore_removed_keys", () => {
  const removedRows = [
    { rowId: "common:old", baseValues: [["en", "Old"], ["de", "Alt"]] as [string, string][] },
    { rowId: "common:gone", baseValues: [["en", "Gone"]] as [string, string][] },
  ];

  it("only notes that PR mode is off outside it", async () => {
    const { ctx } = fixtureContext();
    expect(await run(ctx, "restore_removed_keys", {})).toEqual({ prMode: false, note: "PR mode is not active, so nothing has been removed by a PR." });
  });

  it("restores named keys in the named languages and rejects keys the PR did not remove", async () => {
    const { ctx, log } = fixtureContext({ prNumber: 9, removedRows });
    const result = await run(ctx, "restore_removed_keys", { keys: ["common:old", "common:greeting"], languages: ["de", "it"] });
    expect(result).toEqual({
      prMode: true,
      restored: 1,
      keys: ["common:old"],
      rejected: [{ key: "common:greeting", reason: "This PR did not remove that key." }],
    });
    expect(log.calls).toEqual([["restoreRemoved", [{ rowId: "common:old", language: "de", value: "Alt" }]]]);
  });

  it("reports the cells the editor refused (changed after the model was asked) and counts only what was restored", async () => {
    const { ctx } = fixtureContext({ prNumber: 9, removedRows });
    const refusing = { ...ctx, actions: { ...ctx.actions, restoreRemoved: (items: readonly { language: string }[]) => items.map((i) => (i.language === "de" ? ("changed" as const) : null)) } };
    const result = await run(refusing, "restore_removed_keys", { keys: ["common:old"] });
    expect(result).toEqual({
      prMode: true,
      restored: 1,
      keys: ["common:old"],
      rejected: [{ key: "common:old", language: "de", reason: "The cell changed while this was being written; nothing was written." }],
    });
  });

  it("restores a removed plural group form by form with each form's old text, and a save writes those forms only", async () => {
    const file = (language: string, data: Record<string, string>): LocaleFile => ({
      language,
      namespace: "common",
      path: `locales/${language}/common.json`,
      contents: JSON.stringify(data, null, 2) + "\n",
      lastModified: "",
    });
    const base = [
      file("en", { keep: "K", item_one: "One item", item_other: "{{count}} items" }),
      file("de", { keep: "K", item_one: "Ein Artikel", item_other: "{{count}} Artikel" }),
    ];
    const current = [file("en", { keep: "K" }), file("de", { keep: "K" })];
    const diff = computeBaseDiff(base, current, fixtureProject);
    const { ctx, log } = fixtureContext({ prNumber: 9 });
    const result = await run({ ...ctx, removedRows: diff.syntheticRows }, "restore_removed_keys", { keys: ["common:item"] });
    expect(result).toEqual({ prMode: true, restored: 4, keys: ["common:item"], rejected: [] });
    const items = log.calls[0][1] as { rowId: string; language: string; variantSuffix?: string; value: string }[];
    expect(items).toEqual([
      { rowId: "common:item", language: "de", variantSuffix: "_one", value: "Ein Artikel" },
      { rowId: "common:item", language: "de", variantSuffix: "_other", value: "{{count}} Artikel" },
      { rowId: "common:item", language: "en", variantSuffix: "_one", value: "One item" },
      { rowId: "common:item", language: "en", variantSuffix: "_other", value: "{{count}} items" },
    ]);

    const drafts = new Map(items.map(({ value, ...cell }) => [formatCellKey(cell), value]));
    const plan = planSave({ ...fixtureProject, branchPrefix: "" }, drafts, undefined, current);
    expect(plan.files.map((f) => [f.path, JSON.parse(f.contents)])).toEqual([
      ["locales/en/common.json", { keep: "K", item_one: "One item", item_other: "{{count}} items" }],
      ["locales/de/common.json", { keep: "K", item_one: "Ein Artikel", item_other: "{{count}} Artikel" }],
    ]);
  });

  it("restores every removed key in every language by default", async () => {
    const { ctx, log } = fixtureContext({ prNumber: 9, removedRows });
    expect((await run(ctx, "restore_removed_keys", {})).restored).toBe(3);
    expect(log.calls[0][1]).toEqual([
      { rowId: "common:old", language: "en", value: "Old" },
      { rowId: "common:old", language: "de", value: "Alt" },
      { rowId: "common:gone", language: "en", value: "Gone" },
    ]);
  });
});
