import { describe, expect, it } from "vitest";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import {
  buildConfigJson,
  builtConfigIssues,
  collectLanguagePrompts,
  configSchemaUrl,
  draftFromCandidate,
  newDraftProject,
  projectRenames,
  trimBcp47Inputs,
  type ConfigForm,
  type DraftInput,
} from "./configText";

const form = (projects: DraftInput[], systemPrompt = "", languagePrompts: Record<string, string> = {}): ConfigForm => ({
  draftProjects: projects.map((p) => newDraftProject(p)),
  systemPrompt,
  languagePrompts,
});

const built = (f: ConfigForm, stored?: unknown) => JSON.parse(buildConfigJson(f, stored)) as Record<string, unknown>;

describe("newDraftProject", () => {
  it("fills defaults and makes a fresh version-4 id each time", () => {
    const a = newDraftProject();
    const b = newDraftProject();
    expect(a).toEqual({ id: a.id, name: "", localesDir: "", sourceLanguage: "en", languageBcp47Inputs: {} });
    expect("languages" in a).toBe(false);
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(b.id).not.toBe(a.id);
  });

  it("makes version-4 ids where the web view lacks randomUUID", () => {
    const original = Object.getOwnPropertyDescriptor(crypto, "randomUUID");
    const ownerOf = original ? crypto : Object.getPrototypeOf(crypto);
    const descriptor = Object.getOwnPropertyDescriptor(ownerOf, "randomUUID");
    Object.defineProperty(ownerOf, "randomUUID", { value: undefined, configurable: true, writable: true });
    try {
      expect(typeof crypto.randomUUID).not.toBe("function");
      const ids = [newDraftProject().id, newDraftProject().id];
      for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(ids[0]).not.toBe(ids[1]);
    } finally {
      if (descriptor) Object.defineProperty(ownerOf, "randomUUID", descriptor);
    }
  });

  it("keeps an empty language list and copies the tag map", () => {
    const tags = { ua: "uk" };
    const draft = newDraftProject({ languages: [], languageBcp47: tags });
    expect(draft.languages).toEqual([]);
    expect(draft.languageBcp47Inputs).toEqual({ ua: "uk" });
    expect(draft.languageBcp47Inputs).not.toBe(tags);
  });

  it("takes a candidate's suggested name, folder, source and languages", () => {
    const draft = draftFromCandidate({
      localesDir: "apps/web/locales",
      languages: ["de", "en"],
      sourceLanguage: "en",
      suggestedName: "web",
      fileCount: 4,
      unsupportedSiblings: ["_x"],
      nestedFolders: [{ path: "en/admin", jsonFileCount: 2 }],
    });
    expect(draft).toMatchObject({ name: "web", localesDir: "apps/web/locales", sourceLanguage: "en", languages: ["de", "en"] });
    expect(draft.languageBcp47Inputs).toEqual({});
    expect(draft.notRead).toEqual({ folders: ["_x"], nested: [{ path: "en/admin", jsonFileCount: 2 }] });
  });
});

describe("buildConfigJson", () => {
  it("writes two-space JSON in the fixed member order without a final line break", () => {
    const text = buildConfigJson(
      form(
        [{ name: " web ", localesDir: " apps/web/locales ", sourceLanguage: " en ", languages: ["de"], languageBcp47: { ua: " uk ", de: "  " } }],
        "  Formal tone.  ",
        { de: " Sie ", fr: "   " },
      ),
    );
    const expected = [
      "{",
      `  "$schema": ${JSON.stringify(configSchemaUrl)},`,
      '  "projects": [',
      "    {",
      '      "name": "web",',
      '      "localesDir": "apps/web/locales",',
      '      "sourceLanguage": "en",',
      '      "languageBcp47": {',
      '        "ua": "uk"',
      "      }",
      "    }",
      "  ],",
      '  "aiSystemPrompt": "  Formal tone.  ",',
      '  "aiLanguagePrompts": {',
      '    "de": " Sie "',
      "  }",
      "}",
    ].join("\n");
    expect(text).toBe(expected);
  });

  it("points $schema at the published schema document", () => {
    expect(configSchemaUrl).toMatch(/^https:\/\/[^/]+\/schemas\/translations-v1\.json$/);
  });

  it.each<[string, string, string]>([
    ["quotation mark and backslash", 'a"b\\c', '"a\\"b\\\\c"'],
    ["short control escapes", "\b\f\n\r\t", '"\\b\\f\\n\\r\\t"'],
    ["other control characters in lower-case hex", "\u0001\u001f", '"\\u0001\\u001f"'],
    ["slash and non-ASCII unescaped", "a/b ü 日本 😀", '"a/b ü 日本 😀"'],
  ])("escapes %s", (_label, prompt, written) => {
    const text = buildConfigJson(form([{ name: "w", localesDir: "l" }], prompt));
    expect(text).toContain(`"aiSystemPrompt": ${written}\n`);
  });

  it("leaves out blank prompts and empty tag maps", () => {
    const config = built(form([{ name: "w", localesDir: "l", languageBcp47: { de: " " } }], " \n ", { de: "\t" }));
    expect(Object.keys(config)).toEqual(["$schema", "projects"]);
    expect(Object.keys((config.projects as object[])[0])).toEqual(["name", "localesDir", "sourceLanguage"]);
  });

  it("writes nothing the form does not hold in create mode", () => {
    const draft = { ...newDraftProject({ name: "w", localesDir: "l", languages: ["de", "en"] }) };
    const config = built({ draftProjects: [draft], systemPrompt: "", languagePrompts: {} });
    expect((config.projects as object[])[0]).toEqual({ name: "w", localesDir: "l", sourceLanguage: "en" });
  });

  it("keeps prompt and tag entries in entry order, including ones without a row", () => {
    const config = built(
      form([{ name: "w", localesDir: "l", languageBcp47: { zz: "x", ua: "uk" } }], "", { fr: "a", en: "source", de: "b" }),
    );
    expect(Object.keys(config.aiLanguagePrompts as object)).toEqual(["fr", "en", "de"]);
    expect(Object.keys((config.projects as { languageBcp47: object }[])[0].languageBcp47)).toEqual(["zz", "ua"]);
  });

  it("keeps a folder named __proto__ as an ordinary member", () => {
    const text = buildConfigJson(form([{ name: "w", localesDir: "l" }], "", JSON.parse('{"__proto__":"x"}')));
    expect(text).toContain('"__proto__": "x"');
  });
});

describe("buildConfigJson over a stored configuration", () => {
  const stored = {
    $schema: "old",
    projects: [
      {
        name: "web",
        localesDir: "apps/web/locales",
        sourceLanguage: "en",
        languageBcp47: { ua: "uk" },
        format: { type: "json", nested: true, lineWidth: 100 },
        plurals: { enabled: false },
        branchPrefix: "i18n/",
        languageNames: { ua: "Ukrainian" },
        custom: [1, 2],
      },
      { name: "docs", localesDir: "docs/locales", sourceLanguage: "en", fileStructure: "{lang}/{namespace}.json" },
    ],
    aiSystemPrompt: "old prompt",
    extraTop: { keep: true },
  };
  const origin = (index: number) => ({ index, name: stored.projects[index].name, localesDir: stored.projects[index].localesDir });

  it("writes the form's members over each stored project and keeps the rest", () => {
    const f: ConfigForm = {
      draftProjects: [
        newDraftProject({ name: "website", localesDir: "apps/web/locales", sourceLanguage: "de", origin: origin(0) }),
        newDraftProject({ name: "docs", localesDir: "docs/locales", sourceLanguage: "en", origin: origin(1) }),
        newDraftProject({ name: "new", localesDir: "new/locales" }),
      ],
      systemPrompt: "",
      languagePrompts: {},
    };
    const config = built(f, stored);
    expect(config).toEqual({
      $schema: configSchemaUrl,
      projects: [
        {
          name: "website",
          localesDir: "apps/web/locales",
          sourceLanguage: "de",
          format: { type: "json", nested: true, lineWidth: 100 },
          plurals: { enabled: false },
          branchPrefix: "i18n/",
          languageNames: { ua: "Ukrainian" },
          custom: [1, 2],
        },
        { name: "docs", localesDir: "docs/locales", sourceLanguage: "en", fileStructure: "{lang}/{namespace}.json" },
        { name: "new", localesDir: "new/locales", sourceLanguage: "en" },
      ],
      extraTop: { keep: true },
    });
    expect(parseTranslationsConfig(JSON.stringify(config)).ok).toBe(true);
  });

  it.each<[string, number, string]>([
    ["a reordered stored list is matched by name and folder", 1, "docs"],
    ["a stale index falls back to the first match", 7, "docs"],
  ])("%s", (_label, index, name) => {
    const draft = newDraftProject({ name, localesDir: "docs/locales", origin: { index, name, localesDir: "docs/locales" } });
    const config = built({ draftProjects: [draft], systemPrompt: "", languagePrompts: {} }, stored);
    expect((config.projects as object[])[0]).toHaveProperty("fileStructure");
  });

  it("keeps nothing of a project whose origin is gone", () => {
    const draft = newDraftProject({ name: "gone", localesDir: "x", origin: { index: 0, name: "gone", localesDir: "x" } });
    const config = built({ draftProjects: [draft], systemPrompt: "", languagePrompts: {} }, stored);
    expect((config.projects as object[])[0]).toEqual({ name: "gone", localesDir: "x", sourceLanguage: "en" });
  });

  it.each<[string, unknown]>([
    ["no stored value", undefined],
    ["a stored value that is not an object", [1, 2]],
    ["stored projects that are not a list", { projects: "x" }],
  ])("builds from the form alone with %s", (_label, base) => {
    const draft = newDraftProject({ name: "w", localesDir: "l", origin: { index: 0, name: "w", localesDir: "l" } });
    const f = { draftProjects: [draft], systemPrompt: "", languagePrompts: {} };
    expect(buildConfigJson(f, base)).toBe(buildConfigJson(f));
  });
});

describe("map helpers", () => {
  it("trims tags and drops blank ones; keeps prompts untrimmed and drops blank ones", () => {
    expect(trimBcp47Inputs({ a: " x ", b: "", c: "\n", d: "y" })).toEqual({ a: "x", d: "y" });
    expect(collectLanguagePrompts({ a: " x ", b: "", c: "\n", d: "y" })).toEqual({ a: " x ", d: "y" });
  });
});

describe("builtConfigIssues", () => {
  it("is empty for a text that loads", () => {
    expect(builtConfigIssues(buildConfigJson(form([{ name: "w", localesDir: "l", languageBcp47: { ua: "uk" } }])))).toEqual([]);
  });

  it("names a tag the format rejects", () => {
    const issues = builtConfigIssues(buildConfigJson(form([{ name: "w", localesDir: "l", languageBcp47: { ua: "u k" } }])));
    expect(issues).toEqual([
      { path: "projects[0].languageBcp47.ua", message: "must be a BCP 47-ish tag", expected: null, received: null },
    ]);
  });

  it("names a kept member that no longer loads", () => {
    const draft = newDraftProject({ name: "w", localesDir: "l", origin: { index: 0, name: "w", localesDir: "l" } });
    const text = buildConfigJson(
      { draftProjects: [draft], systemPrompt: "", languagePrompts: {} },
      { projects: [{ name: "w", localesDir: "l", sourceLanguage: "en", branchPrefix: "" }] },
    );
    expect(builtConfigIssues(text).map((i) => i.path)).toEqual(["projects[0].branchPrefix"]);
  });
});

describe("projectRenames", () => {
  const loaded = (name: string, index: number, now = name) =>
    newDraftProject({ name: now, localesDir: "locales", origin: { index, name, localesDir: "locales" } });

  it.each([
    { name: "a loaded project under a new, trimmed name", drafts: [loaded("web", 0, " site "), loaded("docs", 1)], renames: [{ from: "web", to: "site" }] },
    { name: "two projects swapping names", drafts: [loaded("web", 0, "docs"), loaded("docs", 1, "web")], renames: [{ from: "web", to: "docs" }, { from: "docs", to: "web" }] },
    { name: "a new card taking the old name", drafts: [loaded("web", 0, "site"), newDraftProject({ name: "web" })], renames: [{ from: "web", to: "site" }] },
    { name: "a new name another card also has", drafts: [loaded("web", 0, "docs"), loaded("docs", 1)], renames: [] },
    { name: "a blank name", drafts: [loaded("web", 0, "  ")], renames: [] },
    { name: "new cards only", drafts: [newDraftProject({ name: "web" })], renames: [] },
  ])("$name", ({ drafts, renames }) => {
    expect(projectRenames(drafts)).toEqual(renames);
  });
});
