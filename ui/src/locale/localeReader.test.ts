import { describe, expect, it } from "vitest";
import { flattenLocaleData, lineAndColumn, parseLocaleFiles } from "./localeReader";
import type { LocaleFile } from "./types";

describe("flattenLocaleData", () => {
  it.each([
    {
      name: "nested arrays, empties, numbers and null",
      value: { list: ["a", "b"], empty: {}, none: [], n: 5, x: null, t: true, deep: { a: [{ b: 1.5 }] } },
      nested: true,
      sep: ".",
      pairs: [["list.0", "a"], ["list.1", "b"], ["n", "5"], ["x", ""], ["t", "true"], ["deep.a.0.b", "1.5"]],
    },
    {
      name: "flat keeps objects as their JSON text",
      value: { a: "A", o: { b: 1 }, l: [1, "x"] },
      nested: false,
      sep: ".",
      pairs: [["a", "A"], ["o", '{"b":1}'], ["l", '[1,"x"]']],
    },
    { name: "custom separator", value: { a: { b: "B" } }, nested: true, sep: "__", pairs: [["a__b", "B"]] },
    { name: "top-level array", value: ["a"], nested: true, sep: ".", pairs: [] },
    { name: "top-level string", value: "a", nested: false, sep: ".", pairs: [] },
    { name: "null", value: null, nested: true, sep: ".", pairs: [] },
  ])("$name", ({ value, nested, sep, pairs }) => {
    expect(flattenLocaleData(value, { nested, keySeparator: sep })).toEqual(pairs);
  });
});

describe("parseLocaleFiles", () => {
  const withContents = (contents: string): LocaleFile => ({ language: "en", namespace: "c", path: "p.json", contents, lastModified: "" });

  it("reads position N into line and column", () => {
    expect(lineAndColumn("0123456789\nabcdef", 12)).toEqual({ line: 2, column: 2 });
    expect(lineAndColumn("ab", 99)).toEqual({ line: 1, column: 3 });
    expect(lineAndColumn("a\r\nb", 3)).toEqual({ line: 2, column: 1 });
  });

  // WebKit words its JSON errors without a position; our own reader must supply it.
  it.each([
    { name: "trailing comma", contents: '{\n  "a": 1,\n}', line: 3, column: 1 },
    { name: "bare word", contents: "{\n  x\n}", line: 2, column: 3 },
    { name: "end of input", contents: '{\n  "a": "b"', line: 2, column: 11 },
    { name: "unterminated string", contents: '{\n  "a": "b', line: 2, column: 10 },
    { name: "leading zero", contents: '{"a": 01}', line: 1, column: 7 },
    { name: "lone trailing point", contents: '{"a": 1.}', line: 1, column: 7 },
    { name: "raw control character", contents: '{"a": "x\ty"}', line: 1, column: 9 },
    { name: "unknown word at start", contents: "nope", line: 1, column: 1 },
  ])("gives a line and column without an engine position: $name", ({ contents, line, column }) => {
    const realParse = JSON.parse;
    JSON.parse = (text: string) => {
      try {
        return realParse(text);
      } catch {
        throw new SyntaxError("JSON Parse error: Unexpected token");
      }
    };
    try {
      const { files, errors } = parseLocaleFiles([withContents(contents)]);
      expect(files).toEqual([]);
      expect(errors).toEqual([{ path: "p.json", message: "JSON Parse error: Unexpected token", line, column }]);
    } finally {
      JSON.parse = realParse;
    }
  });

  it("reads a file that starts with a byte-order mark as the JSON after it, positions counted from there", () => {
    const { files } = parseLocaleFiles([withContents('\uFEFF{"a": "x"}\n')]);
    expect(files.map((f) => f.data)).toEqual([{ a: "x" }]);
    const { errors } = parseLocaleFiles([withContents('\uFEFF{\n  x\n}')]);
    expect(errors.map(({ line, column }) => ({ line, column }))).toEqual([{ line: 2, column: 3 }]);
  });

  it("keeps this engine's own message and gives a line for it", () => {
    const { errors } = parseLocaleFiles([withContents('{\n  "a": 1,\n}')]);
    expect(errors[0].message).toMatch(/\S/);
    expect(errors[0].line).toBe(3);
  });

  it("takes an engine position when the message has one, and null when there is none", () => {
    const realParse = JSON.parse;
    const cases = [
      { message: "Unexpected token in JSON at Position   12", contents: '0123456789\n{"a" 1}', line: 2, column: 2 },
      { message: "JSON Parse error: Expected ':'", contents: '{\n"a" 1}', line: 2, column: 5 },
    ];
    try {
      for (const c of cases) {
        JSON.parse = () => {
          throw new SyntaxError(c.message);
        };
        const { errors } = parseLocaleFiles([withContents(c.contents)]);
        expect(errors[0]).toEqual({ path: "p.json", message: c.message, line: c.line, column: c.column });
      }
      JSON.parse = () => {
        throw new SyntaxError("");
      };
      // Valid for our reader too, so there is no offset to give.
      expect(parseLocaleFiles([withContents("{}")]).errors[0]).toEqual({ path: "p.json", message: "JSON parse error", line: null, column: null });
    } finally {
      JSON.parse = realParse;
    }
  });
});
