import { describe, expect, it } from "vitest";
import { fixtureContext } from "@/ai/tools/chatContext.fixture";
import {
  buildChatContextSummary,
  buildChatSuggestions,
  chatOpeningLine,
  clampChatWidth,
  composerSuggestion,
  type ChatContextSummary,
} from "./chatSummary";
import { toolCallSummary } from "./ToolCallTrace";

const base: ChatContextSummary = {
  targetLanguage: "de",
  showAllLanguages: false,
  filterChip: "all",
  searchQuery: "",
  namespaces: [],
  filteredCount: 10,
  totalCount: 10,
  untranslatedCount: 0,
  draftCount: 0,
  deletionCount: 0,
  prNumber: null,
  unreviewedCount: null,
  removedCount: null,
  hasRepoPrompts: false,
  selection: null,
};

const prompts = (over: Partial<ChatContextSummary>) => buildChatSuggestions({ ...base, ...over }).map((s) => s.prompt);

describe("clampChatWidth", () => {
  it.each([
    [1200, 900],
    [100, 300],
    [450.4, 450],
    [450.5, 451],
    [Number.NaN, 380],
    [Infinity, 380],
    ["500", 380],
    [undefined, 380],
  ])("%s gives %s", (value, width) => expect(clampChatWidth(value)).toBe(width));
});

describe("buildChatSuggestions", () => {
  it("offers only the coverage question for a plain view", () => {
    expect(prompts({})).toEqual(["Which keys are still untranslated in de?"]);
  });

  it("lists every applicable suggestion in order with singular and plural nouns", () => {
    expect(
      prompts({
        selection: { key: "common:cta", language: "de", hasValue: true },
        unreviewedCount: 1,
        draftCount: 2,
        untranslatedCount: 1,
        removedCount: 3,
        filteredCount: 4,
        deletionCount: 1,
        hasRepoPrompts: true,
      }),
    ).toEqual([
      "Review common:cta in de",
      "Check the 1 key I have not reviewed yet",
      "Review my 2 unsaved drafts",
      "Translate the 1 key missing in de",
      "Show me the 3 keys this PR removed",
      "What am I looking at right now?",
      "What are the 1 key I am about to delete?",
      "Show me the translation prompts configured for this repo",
      "Which keys are still untranslated in de?",
    ]);
  });

  it("asks to translate a selected empty cell", () => {
    expect(prompts({ selection: { key: "common:cta", language: "fr", hasValue: false } })[0]).toBe("Translate common:cta into fr");
  });

  it("has no untranslated suggestion and asks about languages in all-languages mode", () => {
    expect(prompts({ showAllLanguages: true, untranslatedCount: 5 })).toEqual(["Which languages are furthest from complete?"]);
  });

  it.each([
    [{ searchQuery: "  x " }],
    [{ namespaces: ["common"] }],
    [{ filterChip: "modified" }],
    [{ filteredCount: 9 }],
  ])("counts %o as a narrowed view", (over) => {
    expect(prompts(over)).toContain("What am I looking at right now?");
  });

  it("does not count a search of spaces as narrowing", () => {
    expect(prompts({ searchQuery: "   " })).not.toContain("What am I looking at right now?");
  });
});

describe("chatOpeningLine", () => {
  it.each([
    [{ filteredCount: 3, totalCount: 10 }, "You have 3 of 10 keys in front of you, in de."],
    [{ filteredCount: 1, totalCount: 1 }, "You have 1 key in front of you, in de."],
    [{ showAllLanguages: true, prNumber: 12 }, "You have all 10 keys in front of you, in all languages, reviewing PR #12."],
  ])("%o", (over, start) => {
    const line = chatOpeningLine({ ...base, ...over });
    expect(line).toBe(`${start} Ask about them, or tell me what to change — anything I write lands as a draft you review before saving.`);
  });
});

describe("buildChatContextSummary", () => {
  it("counts untranslated rows with drafts applied, unreviewed PR rows and the selection's value", () => {
    const { ctx } = fixtureContext({
      prNumber: 5,
      prChangedRowIds: ["common:greeting", "pricing:title", "common:cta.label"],
      viewedRowIds: ["pricing:title"],
      removedRows: [{ rowId: "common:old", baseValues: [["en", "Old"]] }],
      drafts: { "de::common:greeting": "Hallo" },
      prompts: { systemPrompt: "  ", languagePrompts: { de: "x" } },
    });
    const summary = buildChatContextSummary(ctx, { key: "common:greeting", language: "de" });
    expect(summary).toMatchObject({ untranslatedCount: 2, unreviewedCount: 2, removedCount: 1, hasRepoPrompts: false, draftCount: 1, prNumber: 5 });
    expect(summary.selection).toEqual({ key: "common:greeting", language: "de", hasValue: true });
    expect(buildChatContextSummary(ctx, { key: "nope:x", language: "de" }).selection?.hasValue).toBe(false);
    expect(buildChatContextSummary(fixtureContext().ctx, null)).toMatchObject({ unreviewedCount: null, removedCount: null, selection: null });
  });
});

describe("composerSuggestion", () => {
  const suggestions = [
    { id: "a", prompt: "Review my 2 unsaved drafts" },
    { id: "b", prompt: "Which keys are still untranslated in de?" },
  ];
  it.each([
    ["an empty thread", { idle: true, hasMessages: false, userTexts: [] }, null],
    ["a running turn", { idle: false, hasMessages: true, userTexts: [] }, null],
    ["nothing asked yet", { idle: true, hasMessages: true, userTexts: ["hello"] }, "a"],
    ["the first already asked", { idle: true, hasMessages: true, userTexts: ["  review MY 2 unsaved drafts "] }, "b"],
    ["all asked", { idle: true, hasMessages: true, userTexts: ["review my 2 unsaved drafts", "which keys are still untranslated in de?"] }, null],
  ])("%s", (_name, input, id) => {
    expect(composerSuggestion({ ...input, suggestions })?.id ?? null).toBe(id);
  });
});

describe("toolCallSummary", () => {
  it.each([
    [{ toolName: "search_keys" }, "running…"],
    [{ toolName: "search_keys", result: { error: "Unknown tool" } }, "Unknown tool"],
    [{ toolName: "ask_user", result: { asked: true, question: "Which?" } }, "Which?"],
    [{ toolName: "set_translations", result: { applied: 2, rejected: [{}], writes: [] } }, "2 written · 1 rejected"],
    [{ toolName: "ai_translate_keys", result: { translated: 3, failed: 0 } }, "3 translated"],
    [{ toolName: "ai_translate_keys", result: { translated: 3, failed: 1 } }, "3 translated · 1 failed"],
    [{ toolName: "list_changed_translations", result: { totalDrafts: 4, totalDeletions: 0 } }, "4 drafts"],
    [{ toolName: "get_keys", result: { found: [], notFound: ["a", "b"] } }, "2 not found"],
    [{ toolName: "get_keys", result: { found: [], notFound: [] } }, "read"],
    [{ toolName: "set_editor_view", result: { applied: {}, rejected: [] } }, "done"],
    [{ toolName: "list_filtered_keys", result: null }, "done"],
  ])("%o reads %s", (part, text) => expect(toolCallSummary(part)).toBe(text));
});
