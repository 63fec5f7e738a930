import { describe, expect, it } from "vitest";
import { formatIssuePath } from "./schemaChecker";

describe("formatIssuePath", () => {
  it.each<[(string | number)[], string]>([
    [[], ""],
    [["projects", 0, "name"], "projects[0].name"],
    [["projects", 1, "plurals", "suffixes", 0], "projects[1].plurals.suffixes[0]"],
    [["aiLanguagePrompts", "de"], "aiLanguagePrompts.de"],
    [["languageNames", "a.b[c"], "languageNames.a.b[c"],
  ])("%j → %s", (path, text) => {
    expect(formatIssuePath(path)).toBe(text);
  });
});
