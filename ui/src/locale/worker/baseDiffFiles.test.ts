import { describe, expect, it } from "vitest";
import type { LocaleFile } from "../types";
import { movableOf, packFiles, unpackFiles, type TextSource } from "./baseDiffFiles";
import { filesOfPart, textSourceOf } from "./readInWorker";

const encoder = new TextEncoder();

/** Files as the page holds them after a read in a worker: one part's bytes, each text decoded when asked for. */
function readPart(texts: Record<string, string>): LocaleFile[] {
  const chunks: Uint8Array[] = [];
  let at = 0;
  const items = Object.entries(texts).map(([language, text]) => {
    const bytes = encoder.encode(text);
    chunks.push(bytes);
    const item = { language, namespace: "common", path: `l/${language}/common.json`, lastModified: "t", contents: [at, at + bytes.length] };
    at += bytes.length;
    return item;
  });
  const all = new Uint8Array(at);
  let offset = 0;
  for (const chunk of chunks) {
    all.set(chunk, offset);
    offset += chunk.length;
  }
  return filesOfPart({ kind: "files", items, text: all });
}

const plain = (files: readonly LocaleFile[]) => files.map(({ language, namespace, path, contents, lastModified }) => ({ language, namespace, path, contents, lastModified }));

describe("the working tree's files on their way to the comparison's worker", () => {
  const cases: { name: string; files: () => LocaleFile[]; texts: number; buffers: number }[] = [
    {
      name: "texts held as bytes travel as their bytes, each buffer once",
      files: () => [...readPart({ en: '{"a": "Grüße ✓"}', de: '\uFEFF{"a": ""}' }), ...readPart({ fr: '{"a": "b"}' })],
      texts: 0,
      buffers: 2,
    },
    {
      name: "a text replaced since it was read travels as the new text",
      files: () => {
        const files = readPart({ en: '{"a": "old"}', de: '{"a": "alt"}' });
        files[1]!.contents = '{"a": "neu"}';
        return files;
      },
      texts: 1,
      buffers: 1,
    },
    {
      name: "texts the page holds as texts travel as they are",
      files: () => [{ language: "en", namespace: "common", path: "l/en/common.json", contents: '{"a": "b"}', lastModified: "" }],
      texts: 1,
      buffers: 0,
    },
  ];
  it.each(cases)("$name", ({ files: make, texts, buffers }) => {
    const files = make();
    const expected = plain(files);
    const packed = packFiles(files, textSourceOf);
    expect(packed.files.filter((f) => typeof f.contents === "string")).toHaveLength(texts);
    expect(packed.buffers).toHaveLength(buffers);
    // The bytes are moved to the worker; the page's own stay readable.
    expect(unpackFiles(structuredClone(packed, { transfer: movableOf(packed) }))).toEqual(expected);
    expect(plain(files)).toEqual(expected);
  });

  it("never reads a text it can send as bytes", () => {
    const bytes = encoder.encode('{"a": "b"}');
    const file = { language: "en", namespace: "common", path: "l/en/common.json", lastModified: "" } as LocaleFile;
    Object.defineProperty(file, "contents", { enumerable: true, get: () => { throw new Error("the text was read"); } });
    const source: TextSource = { bytes, start: 0, end: bytes.length };
    const packed = packFiles([file], (f) => (f === file ? source : undefined));
    expect(unpackFiles(packed).map((f) => f.contents)).toEqual(['{"a": "b"}']);
  });
});
