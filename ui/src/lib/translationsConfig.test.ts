import { describe, expect, it } from "vitest";
import { parseAiPrompts, parseTranslationsConfig } from "./translationsConfig";

const base = { name: "web", localesDir: "locales", sourceLanguage: "en" };

function withProject(extra: Record<string, unknown>, top: Record<string, unknown> = {}) {
  return JSON.stringify({ projects: [{ ...base, ...extra }], ...top });
}

function issuesOf(text: string) {
  const result = parseTranslationsConfig(text);
  if (result.ok) throw new Error("expected issues");
  return result.issues;
}

describe("parseTranslationsConfig issues", () => {
  const cases: Array<[string, string, Array<[string, string, string | null, string | null]>]> = [
    ["empty object", "{}", [["projects", "Required", "array", "undefined"]]],
    ["array root", "[]", [["", "Expected object, received array", "object", "array"]]],
    ["null root", "null", [["", "Expected object, received null", "object", "null"]]],
    ["no projects", '{"projects":[]}', [["projects", "must declare at least one project", null, null]]],
    [
      "fractional line width below minimum",
      withProject({ format: { lineWidth: 10.5 } }),
      [
        ["projects[0].format.lineWidth", "Expected integer, received float", "integer", "float"],
        ["projects[0].format.lineWidth", "Number must be greater than or equal to 20", null, null],
      ],
    ],
    ["line width 19", withProject({ format: { lineWidth: 19 } }), [["projects[0].format.lineWidth", "Number must be greater than or equal to 20", null, null]]],
    ["line width 401", withProject({ format: { lineWidth: 401 } }), [["projects[0].format.lineWidth", "Number must be less than or equal to 400", null, null]]],
    ["empty branch prefix", withProject({ branchPrefix: "" }), [["projects[0].branchPrefix", "String must contain at least 1 character(s)", null, null]]],
    ["null branch prefix", withProject({ branchPrefix: null }), [["projects[0].branchPrefix", "Expected string, received null", "string", "null"]]],
    ["bad bcp47 tag", withProject({ languageBcp47: { pt_BR: "pt_BR" } }), [["projects[0].languageBcp47.pt_BR", "must be a BCP 47-ish tag", null, null]]],
    [
      "other file structure",
      withProject({ fileStructure: "{lang}.json" }),
      [["projects[0].fileStructure", "supported values: {lang}/{namespace}.json", "{lang}/{namespace}.json", "{lang}.json"]],
    ],
    [
      "file structure not text",
      withProject({ fileStructure: 3 }),
      [["projects[0].fileStructure", "supported values: {lang}/{namespace}.json", "{lang}/{namespace}.json", null]],
    ],
    ["format type", withProject({ format: { type: "yaml" } }), [["projects[0].format.type", 'Invalid literal value, expected "json"', "json", "yaml"]]],
    ["nested not boolean", withProject({ format: { nested: "yes" } }), [["projects[0].format.nested", "Expected boolean, received string", "boolean", "string"]]],
    ["empty plural suffix", withProject({ plurals: { suffixes: ["_one", ""] } }), [["projects[0].plurals.suffixes[1]", "String must contain at least 1 character(s)", null, null]]],
    [
      "system prompt too long",
      withProject({}, { aiSystemPrompt: "x".repeat(2001) }),
      [["aiSystemPrompt", "AI system prompt must be at most 2000 characters", null, null]],
    ],
    [
      "astral characters count twice",
      withProject({}, { aiLanguagePrompts: { de: "😀".repeat(501) } }),
      [["aiLanguagePrompts.de", "each language prompt must be at most 1000 characters", null, null]],
    ],
    [
      "three projects without names",
      JSON.stringify({ projects: [0, 1, 2].map(() => ({ localesDir: "l", sourceLanguage: "en" })) }),
      [0, 1, 2].map((i) => [`projects[${i}].name`, "Required", "string", "undefined"] as [string, string, string, string]),
    ],
  ];

  it.each(cases)("%s", (_name, text, expected) => {
    expect(issuesOf(text).map((i) => [i.path, i.message, i.expected, i.received])).toEqual(expected);
  });

  it.each(["", "{", "{\"projects\": [,]}"])("invalid JSON %j gives one root issue", (text) => {
    const issues = issuesOf(text);
    expect(issues).toHaveLength(1);
    expect(issues[0].path).toBe("");
    expect(issues[0].message.startsWith("Invalid JSON: ")).toBe(true);
    expect(issues[0].expected).toBeNull();
  });
});

describe("parseTranslationsConfig values", () => {
  it("fills every default of a minimal project", () => {
    const result = parseTranslationsConfig(withProject({}));
    expect(result).toEqual({
      ok: true,
      config: {
        projects: [
          {
            ...base,
            fileStructure: "{lang}/{namespace}.json",
            format: { type: "json", nested: false, keySeparator: "." },
            plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] },
            validation: { placeholders: ["{{name}}", "{name}"], allowHtml: true },
            branchPrefix: "translations/",
            languageNames: {},
          },
        ],
      },
    });
    if (result.ok) expect("languageBcp47" in result.config.projects[0]).toBe(false);
  });

  it("keeps unknown members after the known ones", () => {
    const result = parseTranslationsConfig(
      JSON.stringify({ comment: "hi", projects: [{ owner: "me", ...base, format: { extra: 1 } }] }),
    );
    if (!result.ok) throw new Error(JSON.stringify(result.issues));
    expect(Object.keys(result.config)).toEqual(["projects", "comment"]);
    const project = result.config.projects[0];
    expect(project.owner).toBe("me");
    expect(Object.keys(project).at(-1)).toBe("owner");
    expect(project.format.extra).toBe(1);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    [
      "every known member, written in reverse",
      { comment: "c", aiLanguagePrompts: { de: "Sie" }, aiSystemPrompt: "s", projects: [base], $schema: "https://x/s.json" },
      ["$schema", "projects", "aiSystemPrompt", "aiLanguagePrompts", "comment"],
    ],
    ["projects before the schema address", { projects: [base], $schema: "https://x/s.json" }, ["$schema", "projects"]],
    ["no schema address", { aiSystemPrompt: "s", projects: [base] }, ["projects", "aiSystemPrompt"]],
  ])("lists the top-level members in schema order: %s", (_label, value, keys) => {
    const result = parseTranslationsConfig(JSON.stringify(value));
    if (!result.ok) throw new Error(JSON.stringify(result.issues));
    expect(Object.keys(result.config)).toEqual(keys);
  });

  it("keeps a member named __proto__ as an ordinary member", () => {
    const result = parseTranslationsConfig('{"projects":[{"name":"a","localesDir":"l","sourceLanguage":"en","languageNames":{"__proto__":"x"}}],"__proto__":{"polluted":true}}');
    if (!result.ok) throw new Error("expected ok");
    expect(Object.getPrototypeOf(result.config)).toBe(Object.prototype);
    expect(Object.keys(result.config)).toContain("__proto__");
    expect(Object.getOwnPropertyDescriptor(result.config.projects[0].languageNames, "__proto__")?.value).toBe("x");
  });

  it.each([
    [20, true],
    [400, true],
    [80.0, true],
  ])("line width %d accepted: %s", (width, ok) => {
    expect(parseTranslationsConfig(withProject({ format: { lineWidth: width } })).ok).toBe(ok);
  });

  it("reads 80.0 written in the text as the whole number 80", () => {
    const result = parseTranslationsConfig(
      '{"projects":[{"name":"web","localesDir":"l","sourceLanguage":"en","format":{"lineWidth":80.0}}]}',
    );
    if (!result.ok) throw new Error(JSON.stringify(result.issues));
    expect(result.config.projects[0].format.lineWidth).toBe(80);
  });

  it("accepts limits exactly and a good tag", () => {
    const text = withProject(
      { languageBcp47: { pt_BR: "pt-BR", zh: "zh-Hant-TW" } },
      { aiSystemPrompt: "x".repeat(2000), aiLanguagePrompts: { de: "😀".repeat(500) } },
    );
    expect(parseTranslationsConfig(text).ok).toBe(true);
  });

  it("gives fresh default lists on every parse", () => {
    const a = parseTranslationsConfig(withProject({}));
    const b = parseTranslationsConfig(withProject({}));
    if (!a.ok || !b.ok) throw new Error("expected ok");
    expect(a.config.projects[0].plurals.suffixes).not.toBe(b.config.projects[0].plurals.suffixes);
  });
});

describe("parseAiPrompts", () => {
  it("ignores invalid projects when the prompts are valid", () => {
    expect(parseAiPrompts(JSON.stringify({ projects: 5, aiSystemPrompt: "Be brief." }))).toEqual({
      ok: true,
      prompts: { systemPrompt: "Be brief.", languagePrompts: {} },
    });
  });

  it("refuses a file whose prompts are all blank", () => {
    const result = parseAiPrompts(JSON.stringify({ aiSystemPrompt: "   " }));
    expect(result).toEqual({
      ok: false,
      issues: [
        {
          path: "",
          message:
            "This `.translations.json` has no AI prompts to import. Ask a teammate to set their prompts and run Export to repo.",
          expected: null,
          received: null,
        },
      ],
    });
  });

  it("keeps prompts verbatim when one language prompt is not blank", () => {
    expect(parseAiPrompts(JSON.stringify({ aiSystemPrompt: "   ", aiLanguagePrompts: { de: " Du " } }))).toEqual({
      ok: true,
      prompts: { systemPrompt: "   ", languagePrompts: { de: " Du " } },
    });
  });

  it("reports prompt issues like the full parser", () => {
    const result = parseAiPrompts(JSON.stringify({ aiLanguagePrompts: { de: 3 } }));
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.issues[0]).toMatchObject({ path: "aiLanguagePrompts.de", received: "number" });
  });
});
