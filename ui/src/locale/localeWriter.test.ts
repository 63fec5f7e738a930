import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { EMPTY_SEPARATOR_MESSAGE } from "./formatChecks";
import { flattenLocaleData } from "./localeReader";
import { LocaleSaveError, deletionPath, patchLocaleFile, serializeLocaleJson } from "./localeWriter";
import { OrderedMap, type JsonValue } from "./orderedJson";
import type { LocaleFormat } from "./types";

// Golden outputs sit beside their inputs; run with UPDATE_GOLDEN=1 to rewrite them after a
// deliberate change, then review the diff.
const fixtures = join(dirname(fileURLToPath(import.meta.url)), "__fixtures__", "writer") + "/";
const read = (name: string) => readFileSync(fixtures + name, "utf8");

const FILE = { language: "en", namespace: "common", path: "locales/en/common.json" };
const NESTED: LocaleFormat = { nested: true, keySeparator: "." };
const FLAT: LocaleFormat = { nested: false, keySeparator: "." };

interface GoldenCase {
  name: string;
  drafts?: [string, string][];
  deletions?: string[];
  format?: LocaleFormat;
  reference?: unknown;
  unplacedDrafts?: string[];
  unplacedDeletions?: string[];
}

const cases: GoldenCase[] = [
  { name: "crlf-four-spaces", drafts: [["title", "New"], ["menu.close", "Close"]] },
  { name: "single-line", drafts: [["b", "B"]], format: FLAT },
  { name: "key-positions", drafts: [["second", "two"], ["fourth", "4"], ["first", "one"]], format: FLAT },
  { name: "nested-create", drafts: [["menu.file.open", "Open"]] },
  { name: "reference-array", drafts: [["list.3", "v"]], reference: { list: ["a", "b"] } },
  { name: "text-not-replaced", drafts: [["a.b", "B"]], unplacedDrafts: ["a.b"] },
  { name: "delete-array-elements", deletions: ["list.0", "list.2"] },
  { name: "delete-only-member", deletions: ["menu.open"] },
  { name: "delete-plural-variant", deletions: ["menu.item::_one"] },
  { name: "flat-member-with-separator", drafts: [["a.b", "New"]] },
  { name: "array-layouts", drafts: [["fresh.0", "x"], ["fresh.1", "y"]] },
  {
    name: "line-width-cjk",
    // "fit" ends exactly at column 20 only because the combining mark takes no column;
    // "w" would fit if CJK characters counted once.
    drafts: [["fit.0", "日本ae\u0301"], ["w.0", "日本語日本"]],
    format: { nested: true, keySeparator: ".", lineWidth: 20 },
  },
  { name: "numbers-and-escapes", drafts: [["t", "\u0007\u2028"]] },
  { name: "duplicate-keys", drafts: [["b", "BB"]] },
  { name: "tab-indent", drafts: [["a.c", "C"]] },
  { name: "canonicalises-style", drafts: [["a", "A2"]] },
  {
    name: "unplaced",
    drafts: [["list.x", "no"], ["list.name.deep", "no"], ["s", "S2"]],
    deletions: ["list.name", "missing.key", "list.9"],
    unplacedDrafts: ["list.x", "list.name.deep"],
    unplacedDeletions: ["list.name"],
  },
];

describe("patchLocaleFile golden files", () => {
  it.each(cases)("$name", (c) => {
    const input = read(`${c.name}.in.json`);
    const result = patchLocaleFile(input, FILE, new Map(c.drafts ?? []), new Set(c.deletions ?? []), { format: c.format ?? NESTED }, c.reference);
    const goldenName = `${c.name}.out.json`;
    if (process.env.UPDATE_GOLDEN || !existsSync(fixtures + goldenName)) {
      if (!process.env.UPDATE_GOLDEN) throw new Error(`missing golden file ${goldenName}`);
      writeFileSync(fixtures + goldenName, result.text);
    }
    expect(result.text).toBe(read(goldenName));
    expect(result.unplacedDrafts).toEqual(c.unplacedDrafts ?? []);
    expect(result.unplacedDeletions).toEqual(c.unplacedDeletions ?? []);
  });
});

describe("patchLocaleFile", () => {
  it("returns the text untouched when there is nothing to apply, even if it is not JSON", () => {
    const text = "{ not json";
    expect(patchLocaleFile(text, FILE, new Map(), new Set(), { format: NESTED })).toEqual({ text, unplacedDrafts: [], unplacedDeletions: [], reasons: new Map() });
  });

  it.each([
    { name: "an edit", drafts: [["b", "Zwei"]], deletions: [], out: '\uFEFF{\r\n    "a": "Eins",\r\n    "b": "Zwei"\r\n}\r\n' },
    { name: "a deletion", drafts: [], deletions: ["b"], out: '\uFEFF{\r\n    "a": "Eins"\r\n}\r\n' },
  ])("keeps a byte-order mark and the rest of the file's bytes through $name", ({ drafts, deletions, out }) => {
    const text = '\uFEFF{\r\n    "a": "Eins",\r\n    "b": "zwei"\r\n}\r\n';
    const result = patchLocaleFile(text, FILE, new Map(drafts as [string, string][]), new Set(deletions), { format: FLAT });
    expect(result.text).toBe(out);
  });

  it.each([
    { text: '{\n  "a": 1,\n}\n', reason: "expected string key at offset 12", offset: 12 },
    { text: "", reason: "unexpected end of input", offset: 0 },
  ])("refuses text that is not JSON: $reason", ({ text, reason, offset }) => {
    let error: unknown;
    try {
      patchLocaleFile(text, FILE, new Map([["a", "x"]]), new Set(), { format: FLAT });
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(LocaleSaveError);
    expect((error as LocaleSaveError).message).toBe(`Cannot save: locales/en/common.json is not valid JSON (${reason}).`);
    expect((error as LocaleSaveError).offset).toBe(offset);
  });

  it.each([
    { name: "configured nested", format: { nested: true, keySeparator: "" }, text: '{"a": "A"}' },
    { name: "nested content", format: { nested: false, keySeparator: "" }, text: '{"a": {"b": "B"}}' },
  ])("refuses an empty separator with nested files: $name", ({ format, text }) => {
    expect(() => patchLocaleFile(text, FILE, new Map([["ab", "x"]]), new Set(), { format })).toThrow(
      `Cannot save: locales/en/common.json: ${EMPTY_SEPARATOR_MESSAGE}`,
    );
  });

  it("writes flat files with an empty separator", () => {
    const out = patchLocaleFile('{"a": "A"}', FILE, new Map([["a.b", "x"]]), new Set(), { format: { nested: false, keySeparator: "" } });
    expect(out.text).toBe('{\n  "a": "A",\n  "a.b": "x"\n}');
  });

  it("reports every edit as unplaced when the top level is not an object, and leaves the text as it was", () => {
    const out = patchLocaleFile('[1,2,\n3]', FILE, new Map([["a", "x"]]), new Set(["b"]), { format: FLAT });
    expect(out).toEqual({
      text: "[1,2,\n3]",
      unplacedDrafts: ["a"],
      unplacedDeletions: ["b"],
      reasons: new Map([
        ["a", "the file's top level is not an object of keys"],
        ["b", "the file's top level is not an object of keys"],
      ]),
    });
  });

  it.each<{ name: string; text: string; drafts?: [string, string][]; deletions?: string[]; reason: string }>([
    { name: "a text on the way", text: '{"countries": {"CN": "الصين"}}', drafts: [["countries.CN.0", "x"]], reason: "countries.CN is a single text in this file, so it has no place for keys below it" },
    { name: "a list in place of the text", text: '{"countries": {"CN": ["a"]}}', drafts: [["countries.CN", "x"]], reason: "countries.CN is a list in this file, so it has no place for a single text" },
    { name: "keys in place of the text", text: '{"a": {"b": "B"}}', drafts: [["a", "x"]], reason: "a is a group of keys in this file, so it has no place for a single text" },
    { name: "a name inside a list", text: '{"l": ["a"]}', drafts: [["l.x.y", "x"]], reason: "l is a list in this file, so it has no entry named x" },
    { name: "a deletion of a name inside a list", text: '{"l": ["a"]}', deletions: ["l.x"], reason: "l is a list in this file, so it has no entry named x" },
  ])("says in words why an edit has no place: $name", ({ text, drafts, deletions, reason }) => {
    const out = patchLocaleFile(text, FILE, new Map(drafts ?? []), new Set(deletions ?? []), { format: NESTED });
    expect([...out.reasons.values()]).toEqual([reason]);
    expect(out.text).toBe(text);
  });

  it.each<{ name: string; reference: unknown; draft?: string; expected: unknown }>([
    { name: "reference object beats an index segment", reference: { list: { "0": "a" } }, expected: { list: { "0": "v" } } },
    { name: "reference array beats a name segment", reference: { list: ["a"] }, draft: "list.0", expected: { list: ["v"] } },
    { name: "no reference: index makes an array", reference: undefined, expected: { list: ["v"] } },
    { name: "reference as an ordered document", reference: OrderedMap.from([["list", OrderedMap.from([])]]), expected: { list: { "0": "v" } } },
    { name: "reference text is not a container", reference: { list: "a" }, expected: { list: ["v"] } },
    { name: "inherited members of the reference are ignored", reference: {}, draft: "constructor.0", expected: { constructor: ["v"] } },
  ])("creates missing levels: $name", ({ reference, draft, expected }) => {
    const out = patchLocaleFile("{}", FILE, new Map([[draft ?? "list.0", "v"]]), new Set(), { format: NESTED }, reference);
    expect(JSON.parse(out.text)).toEqual(expected);
  });

  // Docusaurus's code.json and flat sentence keys: the reference's member names may hold the
  // separator, and a new key must sit where the reading app looks for the source's.
  it.each<{ name: string; text: string; reference: unknown; draft: string; expected: unknown }>([
    {
      name: "a dotted member holding an object",
      text: '{"theme.NotFound.title": {"message": "Seite nicht gefunden"}}',
      reference: { "theme.NotFound.title": { message: "Page Not Found" }, "theme.ErrorPageContent.title": { message: "This page crashed.", description: "d" } },
      draft: "theme.ErrorPageContent.title.message",
      expected: { "theme.NotFound.title": { message: "Seite nicht gefunden" }, "theme.ErrorPageContent.title": { message: "New" } },
    },
    {
      name: "into the dotted member the file already has",
      text: '{"theme.x": {"description": "d"}}',
      reference: { "theme.x": { message: "m", description: "d" } },
      draft: "theme.x.message",
      expected: { "theme.x": { description: "d", message: "New" } },
    },
    {
      name: "a flat sentence key beside an object",
      text: '{"menu": {"open": "Öffnen"}}',
      reference: { "Hello. Welcome back.": "Hello. Welcome back.", menu: { open: "Open" } },
      draft: "Hello. Welcome back.",
      expected: { menu: { open: "Öffnen" }, "Hello. Welcome back.": "New" },
    },
    {
      name: "a dotted member one level down",
      text: "{}",
      reference: { a: { "b.c": "x" } },
      draft: "a.b.c",
      expected: { a: { "b.c": "New" } },
    },
    { name: "nested where the reference nests", text: "{}", reference: { a: { b: { c: "x" } } }, draft: "a.b.c", expected: { a: { b: { c: "New" } } } },
    { name: "nested when the reference lacks the key", text: "{}", reference: { other: "x" }, draft: "a.b", expected: { a: { b: "New" } } },
  ])("spells a new key as the reference does: $name", ({ text, reference, draft, expected }) => {
    const out = patchLocaleFile(text, FILE, new Map([[draft, "New"]]), new Set(), { format: NESTED }, reference);
    expect(out.unplacedDrafts).toEqual([]);
    expect(JSON.parse(out.text)).toEqual(expected);
    const read = flattenLocaleData(JSON.parse(out.text), { nested: true, keySeparator: "." }).filter(([path]) => path === draft);
    expect(read).toEqual([[draft, "New"]]);
  });

  // The editor shows numbers and booleans as texts; saved, they keep their JSON type.
  it.each<{ name: string; text: string; reference?: unknown; draft: string; format?: LocaleFormat; member: string }>([
    { name: "an existing number", text: '{"n": 1}', draft: "2", member: '"n": 2' },
    { name: "a number the source has", text: "{}", reference: { n: 0 }, draft: "5", member: '"n": 5' },
    { name: "a number the source has, in a flat file", text: "{}", reference: { n: 0 }, draft: "5", format: FLAT, member: '"n": 5' },
    { name: "a nested number the source has", text: "{}", reference: { a: { n: 1.5 } }, draft: "-2.25", member: '"n": -2.25' },
    { name: "digits beyond a double, as typed", text: '{"n": 1}', draft: "9007199254740993", member: '"n": 9007199254740993' },
    { name: "a boolean the source has", text: "{}", reference: { n: true }, draft: "false", member: '"n": false' },
    { name: "an existing boolean", text: '{"n": false}', draft: "true", member: '"n": true' },
    { name: "words where the source has a number", text: "{}", reference: { n: 0 }, draft: "zero", member: '"n": "zero"' },
    { name: "a number with spaces", text: '{"n": 1}', draft: " 2", member: '"n": " 2"' },
    { name: "a word where the source has a boolean", text: "{}", reference: { n: true }, draft: "yes", member: '"n": "yes"' },
    { name: "a text that looks like a number", text: '{"n": "1"}', draft: "2", member: '"n": "2"' },
  ])("keeps a value's JSON type: $name", ({ text, reference, draft, format, member }) => {
    const key = reference && typeof reference === "object" && "a" in reference ? "a.n" : "n";
    const out = patchLocaleFile(text, FILE, new Map([[key, draft]]), new Set(), { format: format ?? NESTED }, reference);
    expect(out.text).toContain(member);
  });

  // Files written by Python (non-ASCII as \u escapes) or PHP (also "\/") keep their escaping,
  // so a one-key edit shows as a one-line diff.
  it.each<{ name: string; text: string; draft: [string, string]; out: string }>([
    { name: "Python: non-ASCII escaped", text: '{\n  "a": "caf\\u00e9"\n}\n', draft: ["b", "naïve/ü"], out: '{\n  "a": "caf\\u00e9",\n  "b": "na\\u00efve/\\u00fc"\n}\n' },
    { name: "PHP: non-ASCII and slashes escaped", text: '{"a":"http:\\/\\/x \\u00e9"}', draft: ["b", "https://y é"], out: '{\n  "a": "http:\\/\\/x \\u00e9",\n  "b": "https:\\/\\/y \\u00e9"\n}' },
    { name: "upper-case hex digits", text: '{"a": "\\u0410\\u00C9"}', draft: ["b", "é"], out: '{\n  "a": "\\u0410\\u00C9",\n  "b": "\\u00E9"\n}' },
    { name: "astral characters as surrogate pairs", text: '{"a": "\\u00e9"}', draft: ["b", "😀"], out: '{\n  "a": "\\u00e9",\n  "b": "\\ud83d\\ude00"\n}' },
    { name: "keys too", text: '{"\\u00e4": "\\u00e4"}', draft: ["ö", "ö"], out: '{\n  "\\u00e4": "\\u00e4",\n  "\\u00f6": "\\u00f6"\n}' },
    { name: "raw when the file has raw non-ASCII too", text: '{"a": "\\u00e9", "b": "é"}', draft: ["c", "ü"], out: '{\n  "a": "\\u00e9",\n  "b": "é",\n  "c": "ü"\n}' },
    { name: "raw slashes when the file has a raw one too", text: '{"a": "\\/", "b": "/"}', draft: ["c", "/"], out: '{\n  "a": "\\/",\n  "b": "/",\n  "c": "/"\n}' },
    { name: "raw when the file has nothing escaped", text: '{"a": "é/"}', draft: ["b", "ü/"], out: '{\n  "a": "é/",\n  "b": "ü/"\n}' },
  ])("keeps the file's escaping: $name", ({ text, draft, out }) => {
    const result = patchLocaleFile(text, FILE, new Map([draft]), new Set(), { format: FLAT });
    expect(result.text).toBe(out);
    expect(JSON.parse(result.text)).toEqual({ ...JSON.parse(text), [draft[0]]: draft[1] });
  });

  // A file that mixes raw and escaped characters: every value and key the save does not change
  // keeps its bytes, so one changed cell is one changed line.
  it.each<{ name: string; text: string; draft: [string, string]; format?: LocaleFormat; out: string }>([
    {
      name: "deliberate invisible characters and Go's HTML escapes",
      text: '{\n  "nbsp": "a\\u00a0b",\n  "zwsp": "x\\u200by",\n  "raw": "café",\n  "html": "\\u003cb\\u003e \\u0026",\n  "t": "old"\n}\n',
      draft: ["t", "new"],
      out: '{\n  "nbsp": "a\\u00a0b",\n  "zwsp": "x\\u200by",\n  "raw": "café",\n  "html": "\\u003cb\\u003e \\u0026",\n  "t": "new"\n}\n',
    },
    {
      name: "the changed value is written fresh in the file's style",
      text: '{\n  "a": "\\u00e9",\n  "b": "é"\n}\n',
      draft: ["a", "è"],
      out: '{\n  "a": "è",\n  "b": "é"\n}\n',
    },
    {
      name: "escaped keys and values nested and in arrays",
      text: '{\n  "m\\u00e9nu": {\n    "\\u006fpen": "\\u00d6ffnen",\n    "list": ["\\/x", "y"]\n  },\n  "z": "1"\n}\n',
      draft: ["z", "2"],
      format: NESTED,
      out: '{\n  "m\\u00e9nu": {\n    "\\u006fpen": "\\u00d6ffnen",\n    "list": ["\\/x", "y"]\n  },\n  "z": "2"\n}\n',
    },
    {
      name: "escapes a JSON writer never makes: lower and upper hex, escaped ASCII",
      text: '{\n  "a": "\\u00C9\\u00e9",\n  "b": "\\u0041\\t",\n  "c": "x"\n}\n',
      draft: ["c", "y"],
      out: '{\n  "a": "\\u00C9\\u00e9",\n  "b": "\\u0041\\t",\n  "c": "y"\n}\n',
    },
    {
      name: "an array element after a deleted one keeps its bytes",
      text: '{\n  "l": ["a", "\\u00e9", "c"],\n  "z": "1"\n}\n',
      draft: ["z", "2"],
      format: NESTED,
      out: '{\n  "l": ["a", "\\u00e9", "c"],\n  "z": "2"\n}\n',
    },
  ])("keeps untouched values byte for byte: $name", ({ text, draft, format, out }) => {
    const result = patchLocaleFile(text, FILE, new Map([draft]), new Set(), { format: format ?? FLAT });
    expect(result.text).toBe(out);
    const changed = result.text.split("\n").filter((line, i) => line !== text.split("\n")[i]);
    expect(changed).toHaveLength(1);
  });

  // Files shaped like a country-name list: inline arrays and objects written without spaces.
  const COUNTRIES = '{\n  "locale": "he",\n  "countries": {\n    "AE": ["\u05d0","\u05d0\u05de"],\n    "CN": "\u05e1\u05d9\u05df",\n    "GB": ["UK","Britain" , "GB"],\n    "X": {"a":"1","b" :["2"]},\n    "Z": "z"\n  }\n}\n';
  it.each<{ name: string; text: string; drafts?: [string, string][]; deletions?: string[]; removed: string[]; added: string[] }>([
    { name: "an edit beside inline arrays", text: COUNTRIES, drafts: [["countries.Z", "zz"]], removed: ['    "Z": "z"'], added: ['    "Z": "zz"'] },
    {
      name: "an edit inside an inline array",
      text: COUNTRIES,
      drafts: [["countries.GB.1", "GB2"]],
      removed: ['    "GB": ["UK","Britain" , "GB"],'],
      added: ['    "GB": ["UK", "GB2", "GB"],'],
    },
    {
      name: "an edit inside an inline object",
      text: COUNTRIES,
      drafts: [["countries.X.a", "9"]],
      removed: ['    "X": {"a":"1","b" :["2"]},'],
      added: ['    "X": {', '      "a": "9",', '      "b": ["2"]', "    },"],
    },
    { name: "a deletion beside inline arrays", text: COUNTRIES, deletions: ["countries.CN"], removed: ['    "CN": "\u05e1\u05d9\u05df",'], added: [] },
    {
      name: "CRLF and tabs",
      text: '{\r\n\t"a": ["x","y"],\r\n\t"o": {"k":"v"},\r\n\t"b": "B"\r\n}\r\n',
      drafts: [["b", "B2"]],
      removed: ['\t"b": "B"\r'],
      added: ['\t"b": "B2"\r'],
    },
  ])("writes untouched arrays and objects byte for byte: $name", ({ text, drafts, deletions, removed, added }) => {
    const out = patchLocaleFile(text, FILE, new Map(drafts ?? []), new Set(deletions ?? []), { format: NESTED }).text;
    const before = text.split("\n");
    const after = out.split("\n");
    expect(before.filter((line) => !after.includes(line))).toEqual(removed);
    expect(after.filter((line) => !before.includes(line))).toEqual(added);
    expect(after.length - before.length).toBe(added.length - removed.length);
  });

  it("keeps the bytes of the elements an array deletion leaves", () => {
    const text = '{\n  "l": ["a", "\\u00e9", "\\u00fc"]\n}\n';
    const result = patchLocaleFile(text, FILE, new Map(), new Set(["l.0"]), { format: NESTED });
    expect(result.text).toBe('{\n  "l": ["\\u00e9", "\\u00fc"]\n}\n');
  });

  // A number keeps the spelling it was read or typed with while it is a JSON number.
  it.each<{ name: string; text: string; draft: [string, string]; out: string }>([
    { name: "untouched numbers of every spelling", text: '{"a": 1.0, "b": 9.90, "c": 1e3, "d": 123456789012345678901234, "e": 1e400, "f": -0, "g": 1E+2, "t": "x"}', draft: ["t", "y"], out: '{\n  "a": 1.0,\n  "b": 9.90,\n  "c": 1e3,\n  "d": 123456789012345678901234,\n  "e": 1e400,\n  "f": -0,\n  "g": 1E+2,\n  "t": "y"\n}' },
    { name: "a typed 1.0", text: '{"n": 1}', draft: ["n", "1.0"], out: '{\n  "n": 1.0\n}' },
    { name: "typed trailing zeros", text: '{"n": 1}', draft: ["n", "9.90"], out: '{\n  "n": 9.90\n}' },
    { name: "a typed exponent", text: '{"n": 1}', draft: ["n", "1e3"], out: '{\n  "n": 1e3\n}' },
    { name: "typed digits beyond a double", text: '{"n": 1}', draft: ["n", "123456789012345678901234"], out: '{\n  "n": 123456789012345678901234\n}' },
    { name: "a typed number out of range", text: '{"n": 1}', draft: ["n", "1e400"], out: '{\n  "n": 1e400\n}' },
    { name: "text that is no JSON number stays text", text: '{"n": 1}', draft: ["n", "01"], out: '{\n  "n": "01"\n}' },
    { name: "a trailing point stays text", text: '{"n": 1}', draft: ["n", "1."], out: '{\n  "n": "1."\n}' },
  ])("keeps a number's spelling: $name", ({ text, draft, out }) => {
    expect(patchLocaleFile(text, FILE, new Map([draft]), new Set(), { format: FLAT }).text).toBe(out);
  });

  // The source's shape decides how a new key is spelled, whatever shape the target has yet.
  it.each<{ name: string; text: string; reference: unknown; draft: string; expected: unknown }>([
    {
      name: "a Docusaurus code.json that is {}",
      text: "{}\n",
      reference: { "theme.NotFound.title": { message: "Page Not Found", description: "d" }, "theme.ErrorPageContent.title": { message: "This page crashed." } },
      draft: "theme.ErrorPageContent.title.message",
      expected: { "theme.ErrorPageContent.title": { message: "New" } },
    },
    {
      name: "a flat file of plain strings, the source nests",
      text: '{\n  "title": "Titel"\n}\n',
      reference: { title: "Title", menu: { open: "Open" } },
      draft: "menu.open",
      expected: { title: "Titel", menu: { open: "New" } },
    },
    {
      name: "a flat sentence key into {}, the source nests elsewhere",
      text: "{}",
      reference: { "Hello. Welcome back.": "Hello. Welcome back.", menu: { open: "Open" } },
      draft: "Hello. Welcome back.",
      expected: { "Hello. Welcome back.": "New" },
    },
    {
      name: "a flat source stays flat",
      text: "{}",
      reference: { "menu.open": "Open" },
      draft: "menu.open",
      expected: { "menu.open": "New" },
    },
  ])("spells a new key as the source does in a flat project: $name", ({ text, reference, draft, expected }) => {
    const out = patchLocaleFile(text, FILE, new Map([[draft, "New"]]), new Set(), { format: FLAT }, reference);
    expect(out.unplacedDrafts).toEqual([]);
    expect(JSON.parse(out.text)).toEqual(expected);
  });

  it("builds on the nulls it put into an array to reach an index, unlike a null of the file", () => {
    const reference = { list: ["a", { x: "X" }, "c", "d"] };
    const drafts = new Map([["list.3", "D"], ["list.1.x", "X2"], ["list.0", "A"]]);
    const out = patchLocaleFile("{}", FILE, drafts, new Set(), { format: NESTED }, reference);
    expect(JSON.parse(out.text)).toEqual({ list: ["A", { x: "X2" }, null, "D"] });
    expect(out.unplacedDrafts).toEqual([]);
    const kept = patchLocaleFile('{"list": [null]}', FILE, new Map([["list.0.x", "X2"]]), new Set(), { format: NESTED }, reference);
    expect(kept.unplacedDrafts).toEqual(["list.0.x"]);
  });

  it("orders nested deletions deepest and highest index first", () => {
    const text = JSON.stringify({ l: ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"], m: { x: { y: "1" }, z: "2" } });
    const deletions = new Set(["l.2", "l.10", "l.9", "l.0", "m.x", "m.x.y", "m.z"]);
    const out = patchLocaleFile(text, FILE, new Map(), deletions, { format: NESTED });
    // m.x is an object, so only its text goes; the emptied object stays.
    expect(JSON.parse(out.text)).toEqual({ l: ["b", "d", "e", "f", "g", "h", "i", "l"], m: { x: {} } });
    const inner = JSON.stringify({ l: [["a"], ["b", "c"], ["d", "e"]] });
    const both = patchLocaleFile(inner, FILE, new Map(), new Set(["l.1", "l.1.0"]), { format: NESTED });
    expect(JSON.parse(both.text)).toEqual({ l: [["a"], ["c"], ["d", "e"]] });
  });

  it("applies drafts before deletions, in drafting order", () => {
    const out = patchLocaleFile('{"k": "old"}', FILE, new Map([["z", "1"], ["k", "new"], ["a", "2"]]), new Set(["k"]), { format: FLAT });
    expect(out.text).toBe('{\n  "z": "1",\n  "a": "2"\n}');
  });

  // The model reads a member named "a.b" as the key path a.b, as it reads b under a; deleting
  // that key must remove the member, or the key is back after the save.
  it.each<{ name: string; text: string; deletion: string; expected: unknown; format?: LocaleFormat }>([
    { name: "top-level member", text: '{"a.b": "x", "m": {"k": "K"}}', deletion: "a.b", expected: { m: { k: "K" } } },
    { name: "member under a parent", text: '{"x": {"a.b": "1", "c": "2"}}', deletion: "x.a.b", expected: { x: { c: "2" } } },
    { name: "member name as a parent", text: '{"a.b": {"c": "1", "d": "2"}}', deletion: "a.b.c", expected: { "a.b": { d: "2" } } },
    { name: "plural variant", text: '{"m.item_one": "1", "m.item_other": "n", "z": {}}', deletion: "m.item::_one", expected: { "m.item_other": "n", z: {} } },
    { name: "both readings at once", text: '{"a": {"b": "1"}, "a.b": "2"}', deletion: "a.b", expected: { a: {} } },
    { name: "element under a dotted member", text: '{"l.x": ["a", "b"], "z": {}}', deletion: "l.x.0", expected: { "l.x": ["b"], z: {} } },
    { name: "configured nested, flat content", text: '{"a.b": "x", "c": "C"}', deletion: "a.b", expected: { c: "C" } },
    { name: "a longer separator", text: '{"a::b": "x", "m": {"k": "K"}}', deletion: "a::b", expected: { m: { k: "K" } }, format: { nested: true, keySeparator: "::" } },
  ])("deletes a key held by a member whose name holds the separator: $name", ({ text, deletion, expected, format }) => {
    const out = patchLocaleFile(text, FILE, new Map(), new Set([deletion]), { format: format ?? NESTED });
    expect(JSON.parse(out.text)).toEqual(expected);
    expect(out.unplacedDeletions).toEqual([]);
  });

  // Another key lives inside an object or array, so a deletion that reaches one leaves it.
  it.each<{ name: string; text: string; deletion: string; expected: unknown; format?: LocaleFormat }>([
    { name: "a dotted member holding an object beside the text", text: '{"a.b": {"c": "keep"}, "a": {"b": "del"}}', deletion: "a.b", expected: { "a.b": { c: "keep" }, a: {} } },
    { name: "an object", text: '{"m": {"x": {"y": "1"}}, "s": "S"}', deletion: "m.x", expected: { m: { x: { y: "1" } }, s: "S" } },
    { name: "an array", text: '{"l": ["a"], "s": "S"}', deletion: "l", expected: { l: ["a"], s: "S" } },
    { name: "an array element holding an array", text: '{"l": [["a"], "b"]}', deletion: "l.0", expected: { l: [["a"], "b"] } },
    { name: "a top-level object of a flat-configured file", text: '{"m": {"x": "X"}, "s": "S"}', deletion: "m", expected: { m: { x: "X" }, s: "S" }, format: FLAT },
  ])("never deletes an object or array: $name", ({ text, deletion, expected, format }) => {
    const out = patchLocaleFile(text, FILE, new Map(), new Set([deletion]), { format: format ?? NESTED });
    expect(JSON.parse(out.text)).toEqual(expected);
    expect(out.unplacedDeletions).toEqual([]);
  });

  it("deletes numbers, booleans and null, which the editor shows as texts", () => {
    const out = patchLocaleFile('{"n": 5, "t": true, "z": null, "l": [1, "x"], "s": "S"}', FILE, new Map(), new Set(["n", "t", "z", "l.0"]), { format: NESTED });
    expect(JSON.parse(out.text)).toEqual({ l: ["x"], s: "S" });
  });

  // Replacing a text with an object, or an object with a text, would lose a key the editor shows.
  it.each<{ name: string; text: string; draft: string; format?: LocaleFormat }>([
    { name: "a plain text hidden beside its plural forms", text: '{"item": "Item", "item_one": "One", "item_other": "Many"}', draft: "item.x" },
    { name: "a text on the way", text: '{"a": {"b": "text"}}', draft: "a.b.c" },
    { name: "null on the way", text: '{"a": null}', draft: "a.b" },
    { name: "a number on the way", text: '{"a": 1}', draft: "a.b" },
    { name: "an array element on the way", text: '{"l": ["a"]}', draft: "l.0.x" },
    { name: "an object", text: '{"a": {"b": "B"}}', draft: "a" },
    { name: "an empty object", text: '{"a": {}}', draft: "a" },
    { name: "an array", text: '{"l": ["x"]}', draft: "l" },
    { name: "an array element", text: '{"l": [{"x": "X"}]}', draft: "l.0" },
    { name: "a top-level text of a flat-configured file", text: '{"a": "A", "m": {"x": "X"}}', draft: "a.b", format: FLAT },
  ])("does not place a draft that would replace $name", ({ text, draft, format }) => {
    const out = patchLocaleFile(text, FILE, new Map([[draft, "new"], ["ok", "OK"]]), new Set(), { format: format ?? NESTED });
    expect(out.unplacedDrafts).toEqual([draft]);
    expect(JSON.parse(out.text)).toEqual({ ...JSON.parse(text), ok: "OK" });
  });

  // The editor shows the last pair the model's flattening gives a key path; a save must change that one.
  it.each<{ name: string; text: string; draft: string; expected: unknown }>([
    { name: "a later dotted member", text: '{"a": {"x": "1"}, "a.b": "Old"}', draft: "a.b", expected: { a: { x: "1" }, "a.b": "New" } },
    { name: "a later nested member", text: '{"a.b": "Old", "a": {"b": "Shown"}}', draft: "a.b", expected: { "a.b": "Old", a: { b: "New" } } },
    { name: "a dotted member under a parent", text: '{"m": {"a": {"b": "Old"}, "a.b": "Shown"}}', draft: "m.a.b", expected: { m: { a: { b: "Old" }, "a.b": "New" } } },
    { name: "index-like names, which the model reads first", text: '{"0.b": "Shown", "0": {"b": "Old"}}', draft: "0.b", expected: { "0.b": "New", "0": { b: "Old" } } },
    { name: "a dotted member holding an object: a new text beside it", text: '{"a.b": {"c": "C"}}', draft: "a.b", expected: { "a.b": { c: "C" }, a: { b: "New" } } },
  ])("updates a key where the editor reads it: $name", ({ text, draft, expected }) => {
    const out = patchLocaleFile(text, FILE, new Map([[draft, "New"]]), new Set(), { format: NESTED });
    expect(JSON.parse(out.text)).toEqual(expected);
    const read = flattenLocaleData(JSON.parse(out.text), { nested: true, keySeparator: "." }).filter(([path]) => path === draft);
    expect(read.at(-1)).toEqual([draft, "New"]);
  });

  it.each([
    ["menu.item::_one", "menu.item_one"],
    ["a::b", "a::b"],
    ["a::_x::_one", "a::_x_one"],
    ["plain", "plain"],
  ])("turns the deletion key %s into the path %s", (key, path) => {
    expect(deletionPath(key)).toBe(path);
  });

  it.each([
    { name: "LF, no final newline", text: '{\n  "a": "A"\n}', out: '{\n  "a": "B"\n}' },
    { name: "CR before the first LF only", text: '{\r\n  "a": "A"\n}\n', out: '{\r\n  "a": "B"\r\n}\r\n' },
    { name: "indent from the first indented line", text: '{\n"x": {\n   "a": "A"}}', out: '{\n   "x": {\n      "a": "B"\n   }\n}' },
    { name: "blank indented line is skipped", text: '{\n   \n\t"a": "A"}', out: '{\n\t"a": "B"\n}' },
  ])("detects style: $name", ({ text, out }) => {
    const key = text.includes('"x"') ? "x.a" : "a";
    expect(patchLocaleFile(text, FILE, new Map([[key, "B"]]), new Set(), { format: NESTED }).text).toBe(out);
  });
});

describe("serializeLocaleJson", () => {
  const opts = { indent: "  ", eol: "\n" as const, lineWidth: 12 };
  it.each<{ name: string; value: JsonValue; column?: number; comma?: boolean; out: string }>([
    { name: "scalars", value: [null, true, 1.5, "s"], out: '[\n  null,\n  true,\n  1.5,\n  "s"\n]' },
    { name: "fits exactly at the width", value: ["abcdefgh"], out: '["abcdefgh"]' },
    { name: "a comma pushes it over", value: ["abcdefgh"], comma: true, out: '[\n  "abcdefgh"\n]' },
    { name: "column counts", value: [1], column: 10, out: "[\n  1\n]" },
    { name: "empty object inline", value: [OrderedMap.from([])], out: "[{}]" },
    { name: "object with members expands", value: [OrderedMap.from([["a", 1]])], out: '[\n  {\n    "a": 1\n  }\n]' },
    { name: "nested arrays inline", value: [[1], []], out: "[[1], []]" },
    { name: "empty containers", value: OrderedMap.from([["a", []], ["b", OrderedMap.from([])]]), out: '{\n  "a": [],\n  "b": {}\n}' },
  ])("$name", ({ value, column, comma, out }) => {
    expect(serializeLocaleJson(value, opts, 0, column ?? 0, comma ?? false)).toBe(out);
  });
});
