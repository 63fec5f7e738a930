import { describe, expect, it } from "vitest";
import { buildLocaleModel, type LocaleModel } from "../localeModel";
import { project } from "../localeModel.fixture";
import type { LocaleFile } from "../types";
import { encodeModel, ModelDecoder, type ModelRows } from "./compactModel";
import { FileTexts, PLACE_SPAN, placeTexts, type TextPlaces } from "./textPlaces";

// String values as a file spells them, escapes and all.
const spelled: { name: string; json: string }[] = [
  { name: "plain one-byte text", json: String.raw`"Hello"` },
  { name: "line break and tab escapes", json: String.raw`"two\nlines\tand\r\nmore"` },
  { name: "escaped quote and a colon after it", json: String.raw`"say \": not a key"` },
  { name: "escaped backslash at the end", json: String.raw`"ends in \\"` },
  { name: "escaped slash and backspace", json: String.raw`"a\/b\b\f"` },
  { name: "unicode escapes of one-byte and wide characters", json: String.raw`"\u00e9t\u00e9 \u2713 \u65e5"` },
  { name: "an escaped surrogate pair", json: String.raw`"\ud83d\ude00 smile"` },
  { name: "an escaped lone surrogate", json: String.raw`"half \ud83d"` },
  { name: "an escaped nul", json: String.raw`"\u0000"` },
  { name: "written non-ASCII: two, three and four bytes", json: `"café ✓ 日本語 𝄞 👍🏽"` },
  { name: "written characters at each byte width's edges", json: `"\u007f\u0080 \u07ff\u0800 \ud7ff\ue000 \uffff"` },
  { name: "a byte-order mark as a text's first character", json: `"\uFEFFmarked"` },
  { name: "the same text again", json: String.raw`"Hello"` },
  { name: "a text spelled as a key is", json: String.raw`"nested"` },
  { name: "an empty text", json: String.raw`""` },
];

// A file holding every spelled value: flat members, members of nested objects, an array and a number.
function spelledFile(language: string, bom: boolean): LocaleFile {
  const members = spelled.map((s, i) => `"k${i}" : ${s.json}`);
  const contents =
    (bom ? "\uFEFF" : "") +
    `{\r\n  ${members.join(",\n  ")},\n  "nested": { "deep": { "x": ${spelled[5].json} }, "list": [${spelled[9].json}, ${spelled[1].json}] },\n  "count": 1.50\n}\n`;
  return { language, namespace: "n", path: `l/${language}/n.json`, contents, lastModified: "" };
}

// The files' texts back to back as UTF-8, as the worker gets them, read as the page reads them;
// and the places the worker finds in the texts it decoded.
function placesOf(files: readonly LocaleFile[]) {
  const encoder = new TextEncoder();
  const chunks = files.map((f) => encoder.encode(f.contents));
  const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  const ranges: [number, number][] = [];
  const bases: number[] = [];
  const places: TextPlaces = new Map();
  let at = 0;
  let base = 0;
  chunks.forEach((c, i) => {
    ranges.push([at, at + c.length]);
    bytes.set(c, at);
    at += c.length;
    bases.push(base);
    placeTexts(files[i].contents, base, places);
    base += files[i].contents.length;
  });
  return { texts: new FileTexts(bytes, ranges, bases), places };
}

// Every string value JSON.parse gives for a file, member names left out.
function parsedTexts(contents: string): string[] {
  const out: string[] = [];
  const walk = (v: unknown) => {
    if (typeof v === "string") out.push(v);
    else if (v && typeof v === "object") Object.values(v).forEach(walk);
  };
  walk(JSON.parse(contents.replace(/^\uFEFF/, "")));
  return out;
}

const files = [spelledFile("en", false), spelledFile("de", true)];

const plainModel = (model: LocaleModel) => model.rows.map((row) => ({ ...row, values: [...row.values], variants: row.variants.map((v) => ({ ...v, values: [...v.values] })) }));

describe("texts read from the files' texts", () => {
  const { texts, places } = placesOf(files);

  it.each(spelled.filter((s) => s.json !== '""'))("reads $name as JSON.parse does", ({ json }) => {
    const text = JSON.parse(json) as string;
    const place = places.get(text);
    expect(place).toBeDefined();
    expect(texts.textAt(Math.floor(place! / PLACE_SPAN), place! % PLACE_SPAN)).toBe(text);
  });

  it("finds every string value of every file and nothing else, each place reading back its text", () => {
    const values = new Set(files.flatMap((f) => parsedTexts(f.contents)).filter((t) => t !== ""));
    expect(new Set(places.keys())).toEqual(values);
    for (const [text, place] of places) expect(texts.textAt(Math.floor(place / PLACE_SPAN), place % PLACE_SPAN)).toBe(text);
  });

  it("gives the model JSON.parse gives, its texts sent as places and only the number as a text", () => {
    const model = buildLocaleModel(files, project({ nested: true }));
    const decoder = new ModelDecoder(texts);
    const parts = [...encodeModel(model, 2, places)].map(({ part }) => structuredClone(part));
    for (const part of parts) decoder.add(part);
    expect(plainModel(decoder.model())).toEqual(plainModel(model));
    const rows = parts.filter((p): p is ModelRows => p.kind === "rows");
    expect(rows.map((p) => p.latin).join("")).toBe("1.501.50");
    expect(rows.map((p) => p.wide).join("")).toBe("");
  });

  it("refuses texts in the files read when it has no files", () => {
    const model = buildLocaleModel(files, project({ nested: true }));
    const decoder = new ModelDecoder();
    expect(() => {
      for (const { part } of encodeModel(model, 500, places)) decoder.add(part);
    }).toThrow(/without them/);
  });
});
