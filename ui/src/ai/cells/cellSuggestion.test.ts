import { describe, expect, it } from "vitest";
import { buildLocaleModel } from "@/locale/localeModel";
import { localeFile, pluralProject } from "@/test-support/localeFiles";
import { cellContextOf, changedSourceRests, promptPreviewOf, resultLabel, suggestRequestOf } from "./cellSuggestion";
import { omitKey, setDraftOrDelete } from "@/locale/drafts";

const project = { ...pluralProject, languageBcp47: {} };
const model = buildLocaleModel([localeFile("en", { a: "Apple", n_one: "One nut", n_other: "Nuts" }), localeFile("fr", { a: "Pomme", n_other: "Noix" })], project);

describe("cellContextOf", () => {
  it.each([
    { name: "saved texts", cell: { language: "fr", rowId: "common:a" }, drafts: {}, want: { sourceText: "Apple", baseline: "Pomme", currentTargetText: "Pomme", keyPath: "a", namespace: "common" } },
    {
      name: "drafts of the source and the cell win, an empty draft included",
      cell: { language: "fr", rowId: "common:a" },
      drafts: { "en::common:a": "Green apple", "fr::common:a": "" },
      want: { sourceText: "Green apple", baseline: "Pomme", currentTargetText: "" },
    },
    { name: "a plural variant", cell: { language: "fr", rowId: "common:n", variantSuffix: "_other" }, drafts: {}, want: { sourceText: "Nuts", baseline: "Noix", keyPath: "n" } },
    { name: "a key added in the editor", cell: { language: "fr", rowId: "menu:file.open" }, drafts: { "en::menu:file.open": "Open" }, want: { sourceText: "Open", baseline: "", namespace: "menu", keyPath: "file.open" } },
  ])("$name", ({ cell, drafts, want }) => {
    expect(cellContextOf(cell, model, new Map(Object.entries(drafts)))).toMatchObject(want);
  });

  it.each([
    { name: "a form the source lacks: its other form", cell: { language: "ru", rowId: "common:n", variantSuffix: "_few" }, drafts: {}, want: { sourceText: "Nuts", baseline: "" } },
    { name: "that other form's draft", cell: { language: "ru", rowId: "common:n", variantSuffix: "_many" }, drafts: { "en::common:n::_other": "Many nuts" }, want: { sourceText: "Many nuts" } },
    { name: "a group's own key", cell: { language: "ru", rowId: "common:friend" }, drafts: {}, want: { sourceText: "Friend", baseline: "Друг", keyPath: "friend" } },
  ])("reads each language's own forms: $name", ({ cell, drafts, want }) => {
    const forms = buildLocaleModel(
      [
        localeFile("en", { n_one: "One nut", n_other: "Nuts", friend: "Friend", friend_one: "One friend", friend_other: "Friends" }),
        localeFile("ru", { friend: "Друг" }),
      ],
      { ...project, plurals: { enabled: true, suffixes: ["_one", "_few", "_many", "_other"] } },
    );
    expect(cellContextOf(cell, forms, new Map(Object.entries(drafts)))).toMatchObject(want);
  });

  it.each([
    [{ language: "fr", rowId: "common:n", variantSuffix: "_few" }],
    [{ language: "fr", rowId: "common:n" }],
    [{ language: "fr", rowId: "nocolon" }],
  ])("has no context for %j", (cell) => {
    expect(cellContextOf(cell, model, new Map())).toBeNull();
  });
});

describe("suggestRequestOf", () => {
  const context = cellContextOf({ language: "fr", rowId: "common:n", variantSuffix: "_one" }, model, new Map([["fr::common:n::_one", "Une noix"]]))!;
  it.each([
    [true, { currentTargetText: "Une noix" }],
    [false, {}],
  ])("with current %s", (withCurrent, extra) => {
    expect(suggestRequestOf(context, project, { systemPrompt: "Be brief" }, withCurrent)).toEqual({
      provider: "gemini",
      sourceLang: "en",
      targetLang: "fr",
      sourceText: "One nut",
      systemPrompt: "Be brief",
      sourceLangName: expect.any(String),
      targetLangName: expect.any(String),
      keyPath: "n",
      namespace: "common",
      variantSuffix: "_one",
      ...extra,
    });
  });
});

describe("labels", () => {
  it.each([
    ["translate", "", "Translate"],
    ["shorten", "", "Shorten"],
    ["custom", "  make it formal  ", 'Custom: "make it formal"'],
    ["custom", "make it much more formal please", 'Custom: "make it much more formal…"'],
  ] as const)("%s %j → %s", (intent, instruction, label) => {
    expect(resultLabel(intent, instruction)).toBe(label);
  });

  it.each([
    [{ targetLang: "fr", targetLangName: "French", languagePrompt: "Vouvoyer", systemPrompt: "x" }, { label: "French prompt", shown: '"Vouvoyer"' }],
    [{ targetLang: "fr", languagePrompt: "Vouvoyer" }, { label: "fr prompt" }],
    [{ targetLang: "fr", systemPrompt: "a".repeat(61) }, { label: "Repo prompt", shown: `"${"a".repeat(60)}…"`, full: "a".repeat(61) }],
  ])("prompt preview of %j", (request, want) => {
    expect(promptPreviewOf(request)).toMatchObject(want);
  });

  it("has no preview without prompts", () => {
    expect(promptPreviewOf({ targetLang: "fr" })).toBeNull();
  });
});

describe("changedSourceRests", () => {
  it("names rests whose source draft was added, changed or removed, ignoring other languages", () => {
    const before = new Map([
      ["en::common:a", "x"],
      ["en::common:b", "y"],
      ["fr::common:c", "z"],
    ]);
    const after = new Map([
      ["en::common:a", "x"],
      ["en::common:n::_one", "n"],
      ["fr::common:c", "changed"],
    ]);
    expect([...changedSourceRests(before, after, "en")].sort()).toEqual(["common:b", "common:n::_one"]);
    expect(changedSourceRests(after, after, "en").size).toBe(0);
  });

  it("gives the same answer for maps made from each other by draft commits", () => {
    const before = new Map([
      ["en::common:a", "x"],
      ["en::common:b", "y"],
      ["fr::common:c", "z"],
    ]);
    let after: ReadonlyMap<string, string> = setDraftOrDelete(before, "en::common:n::_one", "n", "");
    after = setDraftOrDelete(after, "fr::common:c", "changed", "");
    after = omitKey(after, "en::common:b");
    after = setDraftOrDelete(after, "en::common:a", "again", "");
    after = setDraftOrDelete(after, "en::common:a", "x", "");
    expect([...changedSourceRests(before, after, "en")].sort()).toEqual(["common:b", "common:n::_one"]);
  });
});
