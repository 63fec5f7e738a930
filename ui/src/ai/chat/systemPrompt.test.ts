import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fixtureProject } from "@/ai/tools/chatContext.fixture";
import { buildChatSystemPrompt, type ChatPromptState, type ChatSystemPromptInput } from "./systemPrompt";

const state: ChatPromptState = {
  draftCount: 0,
  deletionCount: 0,
  filteredKeyCount: 12,
  totalKeyCount: 40,
  filter: "untranslated",
  targetLanguage: "de",
  showAllLanguages: false,
  searchQuery: "",
  namespaces: [],
  selection: null,
  onScreenCount: null,
};

function input(over: Partial<ChatSystemPromptInput> = {}, stateOver: Partial<ChatPromptState> | null = {}): ChatSystemPromptInput {
  return {
    scope: { repo: "hello", branch: "main", project: "web", prNumber: null },
    project: { ...fixtureProject, languageBcp47: { xq: "xq" } },
    sourceLanguage: "en",
    targetLanguages: ["de", "xq"],
    prompts: {},
    ...(stateOver === null ? {} : { state: { ...state, ...stateOver } }),
    ...over,
  };
}

const lines = (text: string) => text.split("\n");
const lineStarting = (text: string, start: string) => lines(text).find((l) => l.startsWith(start));

describe("buildChatSystemPrompt", () => {
  it("writes the whole prompt of a PR review with state, a selection and repository prompts", () => {
    const text = buildChatSystemPrompt(
      input(
        {
          scope: { repo: "hello", branch: "feature/x", project: "web", prNumber: 42 },
          prompts: { systemPrompt: "\n  Use the informal you.  \n", languagePrompts: { fr: "a", de: "b" } },
        },
        { draftCount: 3, deletionCount: 1, onScreenCount: 9, searchQuery: " buy ", namespaces: ["common", "pricing"], selection: { key: "common:items", language: "de", variant: "_one" } },
      ),
    );
    const golden = readFileSync(join(__dirname, "__golden__", "systemPrompt.pr.txt"), "utf8");
    expect(text).toBe(golden.replace(/\n$/, ""));
  });

  it("labels languages with their English name and folder, or the folder alone", () => {
    const text = buildChatSystemPrompt(input());
    expect(lineStarting(text, "- Source language: ")).toBe("- Source language: English (`en`)");
    expect(lineStarting(text, "- Target languages: ")).toBe("- Target languages: German (`de`), `xq`");
  });

  it("says so when only the source language is on disk", () => {
    expect(lineStarting(buildChatSystemPrompt(input({ targetLanguages: [] })), "- Target languages: ")).toBe("- Target languages: (none on disk yet)");
  });

  it.each([
    [{ draftCount: 1, deletionCount: 0 }, "- 1 unsaved draft, 0 pending deletions."],
    [{ draftCount: 2, deletionCount: 1 }, "- 2 unsaved drafts, 1 pending deletion."],
    [{ draftCount: 0, deletionCount: 0 }, "- Nothing pending: no unsaved drafts, no pending deletions."],
  ])("words the pending counts %o", (counts, line) => {
    expect(lines(buildChatSystemPrompt(input({}, counts)))).toContain(line);
  });

  it.each([
    [{ searchQuery: "   " }, 'showing language de, filter "untranslated", no search, all namespaces.'],
    [{ showAllLanguages: true, searchQuery: " cta " }, 'showing all languages, filter "untranslated", search "cta", all namespaces.'],
    [{ namespaces: ["a", "b"] }, 'showing language de, filter "untranslated", no search, namespace a, b.'],
  ])("describes the view %o", (view, ending) => {
    const line = lineStarting(buildChatSystemPrompt(input({}, view)), "- 12 of 40 keys pass the filters");
    expect(line).toBe(`- 12 of 40 keys pass the filters — that is what the table lists, not what fits on screen; ${ending}`);
  });

  it.each([
    [null, '- No cell is selected, so "this key" has no referent — ask which keys you mean.'],
    [{ key: "common:cta.label", language: "fr" }, '- Selected in the details panel: `common:cta.label` in fr. This is what "this key" / "this one" refers to.'],
    [
      { key: "common:items", language: "de", variant: "_other" },
      '- Selected in the details panel: `common:items` in de (variant _other). This is what "this key" / "this one" refers to.',
    ],
  ])("names the selection %o", (selection, line) => {
    expect(lines(buildChatSystemPrompt(input({}, { selection })))).toContain(line);
  });

  it("leaves out the state block and the view phrase without a state", () => {
    const text = buildChatSystemPrompt(input({}, null));
    expect(text).not.toContain("Right now (this changes while we talk)");
    expect(lines(text)).toContain(
      "- The language the user writes to you in is not the language they are asking about. Unless they name one, the language in question is the column the table is showing. A request that could plausibly mean several languages is an ask_user question, not a guess.",
    );
    expect(text).not.toContain("Reviewing pull request");
  });

  it("puts the view phrase for all languages", () => {
    expect(buildChatSystemPrompt(input({}, { showAllLanguages: true }))).toContain("the column the table is showing — right now all of them.");
  });

  it("lists only configured language prompts, sorted, and no fence for a blank repository prompt", () => {
    const text = buildChatSystemPrompt(input({ prompts: { systemPrompt: "  ", languagePrompts: { it: "x", de: "y" } } }));
    expect(text).not.toContain("```");
    expect(lines(text).slice(-2)).toEqual([
      "",
      "These languages have their own translation rules configured: de, it. Read them with get_translation_prompts before hand-writing a translation into one of them.",
    ]);
  });

  it("ends with the last working rule when no prompts are configured", () => {
    expect(lines(buildChatSystemPrompt(input())).at(-1)).toBe("- Answer briefly. The user is reading this in a narrow side panel.");
  });
});
