import { describe, expect, it } from "vitest";
import type { LocaleFile } from "@/locale/types";
import { NO_CHANGES_MESSAGE, newLocaleFile, planSave, type SaveProject } from "./savePlan";

const FLAT: SaveProject = {
  localesDir: "loc",
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  branchPrefix: "translations/",
};
const NESTED: SaveProject = { ...FLAT, format: { nested: true, keySeparator: "." } };

function file(language: string, namespace: string, contents: string): LocaleFile {
  return { language, namespace, path: `loc/${language}/${namespace}.json`, contents, lastModified: "" };
}

const EN = file("en", "common", '{\n  "a": "A",\n  "b": "B"\n}\n');
const DE = file("de", "common", '{\n  "a": "A-de",\n  "b": "B-de"\n}\n');

describe("planSave", () => {
  const cases: {
    name: string;
    project?: SaveProject;
    files: LocaleFile[];
    drafts?: [string, string][];
    deletions?: string[];
    written: [string, string, string | null][];
    committed?: string[];
    committedDeletions?: string[];
    unplaced?: [string, string, "draft" | "deletion"][];
  }[] = [
    {
      name: "only deletions rewrite the files holding the keys",
      files: [EN, DE],
      deletions: ["en::common:b", "de::common:b"],
      written: [
        [EN.path, '{\n  "a": "A"\n}\n', EN.contents],
        [DE.path, '{\n  "a": "A-de"\n}\n', DE.contents],
      ],
      committed: [],
      committedDeletions: ["en::common:b", "de::common:b"],
    },
    {
      name: "a draft in a language without the file starts from the reference's line ending",
      files: [file("en", "common", '{\r\n  "a": "A"\r\n}\r\n')],
      drafts: [["fr::common:a", "A-fr"]],
      written: [["loc/fr/common.json", '{\r\n  "a": "A-fr"\r\n}\r\n', null]],
      committed: ["fr::common:a"],
    },
    {
      name: "a reference without a final newline gives a new file without one",
      files: [file("en", "common", '{"a": "A"}')],
      drafts: [["fr::common:a", "A-fr"]],
      written: [["loc/fr/common.json", '{\n  "a": "A-fr"\n}', null]],
    },
    {
      name: "a new file follows a nested reference although the project is flat",
      files: [file("en", "menu", '{\n  "file": {\n    "open": "Open"\n  }\n}\n')],
      drafts: [["de::menu:file.open", "Öffnen"]],
      written: [["loc/de/menu.json", '{\n  "file": {\n    "open": "Öffnen"\n  }\n}\n', null]],
    },
    {
      name: "a flat reference keeps a new file flat",
      files: [file("en", "menu", '{\n  "file.open": "Open"\n}\n')],
      drafts: [["de::menu:file.open", "Öffnen"]],
      written: [["loc/de/menu.json", '{\n  "file.open": "Öffnen"\n}\n', null]],
    },
    {
      name: "drafts that equal the file leave it out; the others are written",
      files: [EN, DE],
      drafts: [["en::common:a", "A"], ["de::common:a", "neu"]],
      written: [[DE.path, '{\n  "a": "neu",\n  "b": "B-de"\n}\n', DE.contents]],
      committed: ["de::common:a"],
    },
    {
      name: "a plural variant's suffix joins the key path",
      project: NESTED,
      files: [file("en", "c", '{\n  "items_one": "1",\n  "items_other": "n"\n}\n')],
      drafts: [["en::c:items::_one", "one"]],
      deletions: ["en::c:items::_other"],
      written: [["loc/en/c.json", '{\n  "items_one": "one"\n}\n', '{\n  "items_one": "1",\n  "items_other": "n"\n}\n']],
    },
    {
      name: "a namespace whose file name holds ':' takes its edits, keys with ':' included",
      files: [file("en", "app:home", '{\n  "t": "T",\n  "b:k": "K"\n}\n'), file("de", "app:home", '{\n  "t": "",\n  "b:k": ""\n}\n')],
      drafts: [["de::app:home:t", "T-de"], ["fr::app:home:b:k", "K-fr"]],
      deletions: ["en::app:home:b:k"],
      written: [
        ["loc/en/app:home.json", '{\n  "t": "T"\n}\n', '{\n  "t": "T",\n  "b:k": "K"\n}\n'],
        ["loc/de/app:home.json", '{\n  "t": "T-de",\n  "b:k": ""\n}\n', '{\n  "t": "",\n  "b:k": ""\n}\n'],
        ["loc/fr/app:home.json", '{\n  "b:k": "K-fr"\n}\n', null],
      ],
      committed: ["de::app:home:t", "fr::app:home:b:k"],
    },
    {
      name: "the longest loaded namespace that starts a row id is its namespace",
      files: [file("en", "app", '{\n  "home:t": "A"\n}\n'), file("en", "app:home", '{\n  "t": "B"\n}\n')],
      drafts: [["en::app:home:t", "B2"], ["en::app:x", "X"]],
      written: [
        ["loc/en/app.json", '{\n  "home:t": "A",\n  "x": "X"\n}\n', '{\n  "home:t": "A"\n}\n'],
        ["loc/en/app:home.json", '{\n  "t": "B2"\n}\n', '{\n  "t": "B"\n}\n'],
      ],
    },
    {
      name: "keys without a namespace and deletions of files never loaded are ignored",
      files: [EN],
      drafts: [["en::nonamespace", "x"], ["en::common:a", "A2"]],
      deletions: ["fr::other:x"],
      written: [[EN.path, '{\n  "a": "A2",\n  "b": "B"\n}\n', EN.contents]],
      committedDeletions: ["fr::other:x"],
    },
    {
      name: "an unplaced draft stays out of the committed drafts",
      project: NESTED,
      files: [file("en", "c", '{\n  "list": ["x"],\n  "s": "S"\n}\n')],
      drafts: [["en::c:list.name", "no"], ["en::c:s", "S2"]],
      deletions: ["en::c:list.k"],
      written: [["loc/en/c.json", '{\n  "list": ["x"],\n  "s": "S2"\n}\n', '{\n  "list": ["x"],\n  "s": "S"\n}\n']],
      committed: ["en::c:s"],
      committedDeletions: [],
      unplaced: [
        ["en::c:list.name", "loc/en/c.json", "draft"],
        ["en::c:list.k", "loc/en/c.json", "deletion"],
      ],
    },
  ];

  it.each(cases)("$name", (c) => {
    const drafts = new Map(c.drafts ?? []);
    const plan = planSave(c.project ?? FLAT, drafts, new Set(c.deletions ?? []), c.files);
    expect(plan.files.map((f) => [f.path, f.contents, f.expectedContents])).toEqual(c.written);
    if (c.committed) expect([...plan.committedDrafts.keys()]).toEqual(c.committed);
    if (c.committedDeletions) expect(plan.committedDeletions).toEqual(c.committedDeletions);
    expect(plan.unplaced.map((u) => [u.cellKey, u.path, u.kind])).toEqual(c.unplaced ?? []);
  });

  it("writes loaded files in load order, then new files in the order of their first draft", () => {
    const drafts = new Map([
      ["it::common:a", "A-it"],
      ["de::common:a", "A-de2"],
      ["fr::common:a", "A-fr"],
      ["en::common:a", "A2"],
    ]);
    const plan = planSave(FLAT, drafts, undefined, [EN, DE]);
    expect(plan.files.map((f) => f.path)).toEqual([EN.path, DE.path, "loc/it/common.json", "loc/fr/common.json"]);
  });

  const failures: { name: string; files: LocaleFile[]; drafts: [string, string][]; message: string | RegExp }[] = [
    { name: "every draft matches the files", files: [EN], drafts: [["en::common:a", "A"]], message: NO_CHANGES_MESSAGE },
    {
      name: "a base that is not JSON",
      files: [file("en", "common", "{ nope")],
      drafts: [["en::common:a", "x"]],
      message: /^Cannot save: loc\/en\/common\.json is not valid JSON \(.+\)\.$/,
    },
    {
      name: "only unplaced edits, named with their file",
      files: [file("en", "c", '{\n  "list": ["x"]\n}\n')],
      drafts: [["en::c:list.name", "no"]],
      message:
        "No changes to save — 1 edit cannot be placed in their files (loc/en/c.json: list.name: list is a list in this file, so it has no entry named name).",
    },
  ];

  it.each(failures)("fails before anything is written: $name", ({ files, drafts, message }) => {
    expect(() => planSave(NESTED, new Map(drafts), undefined, files)).toThrow(message);
  });
});

describe("newLocaleFile", () => {
  const cases: { name: string; files: LocaleFile[]; contents: string }[] = [
    { name: "no reference", files: [], contents: "{}\n" },
    { name: "LF reference with a final newline", files: [EN], contents: "{}\n" },
    { name: "CRLF reference", files: [file("de", "common", '{\r\n  "a": "x"\r\n}\r\n')], contents: "{}\r\n" },
    { name: "reference without a final newline", files: [file("de", "common", '{"a": "x"}')], contents: "{}" },
  ];
  it.each(cases)("$name", ({ files, contents }) => {
    expect(newLocaleFile("fr::common", files, FLAT)).toEqual({
      language: "fr",
      namespace: "common",
      path: "loc/fr/common.json",
      contents,
      lastModified: "",
    });
  });

  it("prefers the source language's file as the reference", () => {
    const files = [file("de", "common", '{"a": "x"}'), file("en", "common", '{\r\n"a": "x"\r\n}\r\n')];
    expect(newLocaleFile("fr::common", files, FLAT).contents).toBe("{}\r\n");
  });
});
