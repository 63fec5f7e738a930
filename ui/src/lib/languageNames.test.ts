import { describe, expect, it } from "vitest";
import { buildPromptContext, languageDisplayName, projectLanguageDisplayName } from "./languageNames";

describe("languageDisplayName", () => {
  it.each<[string, string | undefined]>([
    ["de", "German"],
    ["", undefined],
    ["zh_TW", undefined],
    ["qqq", undefined],
  ])("%j → %j", (tag, name) => {
    expect(languageDisplayName(tag)).toBe(name);
  });

  it("names a folder through the project's tag mapping", () => {
    const mapped = projectLanguageDisplayName({ languageBcp47: { zh_TW: "zh-Hant-TW" } }, "zh_TW");
    expect(mapped).toBe(languageDisplayName("zh-Hant-TW"));
    expect(mapped).toBeDefined();
    expect(projectLanguageDisplayName({}, "zh_TW")).toBeUndefined();
  });
});

describe("buildPromptContext", () => {
  const project = { sourceLanguage: "en", languageBcp47: undefined };

  it("finds a language prompt case-insensitively and trims it", () => {
    const context = buildPromptContext({ languagePrompts: { "PT-br": " Use formal tone. " } }, project, "pt-BR");
    expect(context.languagePrompt).toBe("Use formal tone.");
  });

  it("prefers the exact key", () => {
    const context = buildPromptContext(
      { languagePrompts: { "PT-br": "loose", "pt-BR": "exact" } },
      project,
      "pt-BR",
    );
    expect(context.languagePrompt).toBe("exact");
  });

  it("leaves out blank prompts and keeps the member order", () => {
    const context = buildPromptContext({ systemPrompt: "   ", languagePrompts: { de: " Du " } }, project, "de");
    expect(Object.keys(context)).toEqual(["sourceLangName", "targetLangName", "languagePrompt"]);
    expect(context).toEqual({ sourceLangName: "English", targetLangName: "German", languagePrompt: "Du" });
  });

  it("gives all four members in order when all are present", () => {
    const context = buildPromptContext({ systemPrompt: " Be brief ", languagePrompts: { de: "x" } }, project, "de");
    expect(Object.keys(context)).toEqual(["systemPrompt", "sourceLangName", "targetLangName", "languagePrompt"]);
  });
});
