import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { isEnglishVariant, isLanguageCode } from "./languageTags";

// The back end's rule reads the same table.
const shared = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/fixtures/language-tags.json"), "utf8")) as {
  cases: { name: string; languageCode: boolean; why: string }[];
};

describe("isLanguageCode", () => {
  it("has cases to follow", () => {
    expect(shared.cases.length).toBeGreaterThan(0);
  });

  it.each(shared.cases)("$name → $languageCode ($why)", ({ name, languageCode }) => {
    expect(isLanguageCode(name)).toBe(languageCode);
  });
});

describe("isEnglishVariant", () => {
  it.each<[string, boolean]>([
    ["en-GB", true],
    ["en_GB", true],
    ["en-US", true],
    ["en-001", true],
    ["en", false],
    ["EN-gb", false],
    ["En-GB", false],
    ["en-Latn-US", false],
    ["de-GB", false],
    ["en-", false],
  ])("%j → %j", (name, expected) => {
    expect(isEnglishVariant(name)).toBe(expected);
  });
});
