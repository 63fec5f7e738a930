import { describe, expect, it } from "vitest";
import { buildCommitMessage, languageOrderOf } from "./commitMessage";

const draftsIn = (...languages: string[]) => new Map(languages.map((l, i) => [`${l}::common:k${i}`, "v"]));

describe("buildCommitMessage", () => {
  const cases: { name: string; drafts: Map<string, string>; deletions?: string[]; order?: string[]; message: string }[] = [
    { name: "nothing", drafts: new Map(), message: "chore(i18n): no changes" },
    { name: "two languages", drafts: draftsIn("de", "de", "fr"), order: ["en", "de", "fr"], message: "chore(i18n): update de, fr (3 keys)" },
    {
      name: "updates then deletions",
      drafts: draftsIn("de", "de", "fr"),
      deletions: ["de::common:x"],
      order: ["de", "fr"],
      message: "chore(i18n): update de, fr (3 keys), remove de (1 key)",
    },
    { name: "only deletions", drafts: new Map(), deletions: ["fr::a:x", "fr::a:y::_one"], message: "chore(i18n): remove fr (2 keys)" },
    { name: "the load order decides", drafts: draftsIn("fr", "de"), order: ["de", "fr"], message: "chore(i18n): update de, fr (2 keys)" },
    { name: "unknown languages follow in the order met", drafts: draftsIn("zz", "de", "aa"), order: ["de"], message: "chore(i18n): update de, zz, aa (3 keys)" },
    {
      name: "three languages are named",
      drafts: draftsIn("de", "fr", "it"),
      order: ["de", "fr", "it"],
      message: "chore(i18n): update de, fr, it (3 keys)",
    },
    {
      name: "four languages are counted with a body",
      drafts: draftsIn("de", "fr", "it", "es", "es"),
      order: ["de", "fr", "it", "es"],
      message: "chore(i18n): update 4 languages (5 keys)\n\nUpdates:\n- de: 1 key\n- fr: 1 key\n- it: 1 key\n- es: 2 keys",
    },
    {
      name: "both bodies, separated by a blank line",
      drafts: draftsIn("a1", "b1", "c1", "d1"),
      deletions: ["a1::n:x", "b1::n:x", "c1::n:x", "d1::n:x", "d1::n:y"],
      message:
        "chore(i18n): update 4 languages (4 keys), remove 4 languages (5 keys)\n\n" +
        "Updates:\n- a1: 1 key\n- b1: 1 key\n- c1: 1 key\n- d1: 1 key\n\n" +
        "Deletions:\n- a1: 1 key\n- b1: 1 key\n- c1: 1 key\n- d1: 2 keys",
    },
    { name: "a key without a language is not counted", drafts: new Map([["nolanguage", "v"]]), message: "chore(i18n): no changes" },
  ];
  it.each(cases)("$name", ({ drafts, deletions, order, message }) => {
    expect(buildCommitMessage(drafts, new Set(deletions ?? []), order ?? [])).toBe(message);
  });

  it("twelve drafts in five languages", () => {
    const drafts = new Map(Array.from({ length: 12 }, (_, i) => [`l${i % 5}::ns:k${i}`, "v"]));
    const message = buildCommitMessage(drafts, undefined, []);
    expect(message.split("\n").slice(0, 3)).toEqual(["chore(i18n): update 5 languages (12 keys)", "", "Updates:"]);
  });

  it("language order is the loaded files' distinct languages", () => {
    expect(languageOrderOf([{ language: "en" }, { language: "de" }, { language: "en" }])).toEqual(["en", "de"]);
  });
});
