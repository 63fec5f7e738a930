import { describe, expect, it } from "vitest";
import { bcp47TagFor, configuredLanguageFolders } from "./languageFolders";
import type { ProjectConfig } from "./translationsConfig";

describe("bcp47TagFor", () => {
  const project = { languageBcp47: { pt_BR: "pt-BR" } } as Pick<ProjectConfig, "languageBcp47">;
  it.each([
    [project, "pt_BR", "pt-BR"],
    [project, "de", "de"],
    [{}, "pt_BR", "pt_BR"],
  ])("%j %s → %s", (p, lang, tag) => {
    expect(bcp47TagFor(p, lang)).toBe(tag);
  });
});

describe("configuredLanguageFolders", () => {
  it.each<[string, Pick<ProjectConfig, "sourceLanguage" | "languageBcp47">, string[], string[]]>([
    ["the source alone", { sourceLanguage: "en" }, [], ["en"]],
    ["the tag map's folders after the source", { sourceLanguage: "en", languageBcp47: { pt_BR: "pt-BR", zh_Hant: "zh-Hant" } }, [], ["en", "pt_BR", "zh_Hant"]],
    ["the prompts' languages last, each folder once", { sourceLanguage: "en", languageBcp47: { pt_BR: "pt-BR", en: "en-US" } }, ["de", "pt_BR", "de"], ["en", "pt_BR", "de"]],
  ])("%s", (_name, project, promptLanguages, folders) => {
    expect(configuredLanguageFolders(project, promptLanguages)).toEqual(folders);
  });
});
