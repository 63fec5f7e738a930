import { describe, expect, it } from "vitest";
import {
  JsonSyntaxError,
  MAX_JSON_DEPTH,
  OrderedMap,
  RawNumber,
  nestingTooDeepAt,
  parseOrderedJson,
  type ArrayLayouts,
  type JsonValue,
} from "./orderedJson";

// Plain form of a document with object members as [key, value] pairs, so order is compared too.
function plain(v: JsonValue): unknown {
  if (v instanceof OrderedMap) return { pairs: v.entries().map(([k, x]) => [k, plain(x)]) };
  if (Array.isArray(v)) return v.map(plain);
  if (v instanceof RawNumber) return { raw: v.source };
  return v;
}

describe("OrderedMap", () => {
  it("keeps positions on set, appends new keys and reindexes after delete", () => {
    const m = OrderedMap.from([
      ["b", 1],
      ["a", 2],
      ["c", 3],
    ]);
    m.set("a", 20);
    m.set("d", 4);
    expect(m.keys()).toEqual(["b", "a", "c", "d"]);
    expect(m.delete("a")).toBe(true);
    expect(m.delete("a")).toBe(false);
    expect(m.keys()).toEqual(["b", "c", "d"]);
    expect([m.get("c"), m.get("d"), m.get("a"), m.has("b"), m.size]).toEqual([3, 4, undefined, true, 3]);
    m.set("c", 30);
    expect(m.entries()).toEqual([
      ["b", 1],
      ["c", 30],
      ["d", 4],
    ]);
  });

  it("holds prototype names as ordinary keys", () => {
    const m = new OrderedMap();
    m.set("__proto__", "p");
    m.set("constructor", "c");
    expect([m.get("__proto__"), m.get("constructor"), m.has("toString"), m.keys()]).toEqual(["p", "c", false, ["__proto__", "constructor"]]);
  });
});

describe("parseOrderedJson", () => {
  it.each<{ text: string; value: unknown }>([
    { text: '{"b": 1, "a": {"c": [true, false, null]}}', value: { pairs: [["b", 1], ["a", { pairs: [["c", [true, false, null]]] }]] } },
    { text: '{"a": 1, "b": 2, "a": 3}', value: { pairs: [["a", 3], ["b", 2]] } },
    { text: '{"2": "x", "1": "y"}', value: { pairs: [["2", "x"], ["1", "y"]] } },
    { text: ' \r\n\t"\\u00e9\\/\\"\\\\\\b\\f\\n\\r\\t" ', value: 'é/"\\\b\f\n\r\t' },
    { text: '"\\ud83d\\ude00"', value: "😀" },
    { text: '"\\ud83dx"', value: "\ud83dx" },
    { text: '"\\ude00\\ud83d"', value: "\ude00\ud83d" },
    { text: '"a\tb"', value: "a\tb" },
    { text: "01", value: { raw: "01" } },
    { text: "1.", value: { raw: "1." } },
    { text: "-1.50e2", value: { raw: "-1.50e2" } },
    { text: "1E+2", value: { raw: "1E+2" } },
    { text: "1.0", value: { raw: "1.0" } },
    { text: "1e21", value: { raw: "1e21" } },
    { text: "1e+21", value: 1e21 },
    { text: "9007199254740993", value: { raw: "9007199254740993" } },
    { text: "-9007199254740993", value: { raw: "-9007199254740993" } },
    { text: "9007199254740992", value: 9007199254740992 },
    { text: "123456789012345678901234567890", value: { raw: "123456789012345678901234567890" } },
    { text: "1e400", value: { raw: "1e400" } },
    { text: "3.14159265358979323846", value: { raw: "3.14159265358979323846" } },
    { text: "0.1", value: 0.1 },
    { text: "-0", value: { raw: "-0" } },
    { text: "[]", value: [] },
    { text: "{}", value: { pairs: [] } },
  ])("reads $text", ({ text, value }) => {
    expect(plain(parseOrderedJson(text))).toEqual(value);
  });

  it.each([
    { text: "", message: "unexpected end of input", offset: 0 },
    { text: '{"a": ', message: "unexpected end of input", offset: 6 },
    { text: '{"a": x}', message: "unexpected character 'x' at offset 6", offset: 6 },
    { text: "😀", message: "unexpected character '😀' at offset 0", offset: 0 },
    { text: "tru", message: "unexpected character 't' at offset 0", offset: 0 },
    { text: "{} {}", message: "unexpected trailing content at offset 3", offset: 3 },
    { text: '{"a": 1,}', message: "expected string key at offset 8", offset: 8 },
    { text: "{a: 1}", message: "expected string key at offset 1", offset: 1 },
    { text: '{"a" 1}', message: "expected ':' after key at offset 5", offset: 5 },
    { text: '{"a": 1 "b": 2}', message: "expected ',' or '}' at offset 8", offset: 8 },
    { text: "[1 2]", message: "expected ',' or ']' at offset 3", offset: 3 },
    { text: "[1,", message: "unexpected end of input", offset: 3 },
    { text: '"abc', message: "unterminated string at offset 4", offset: 4 },
    { text: '"a\\x"', message: "bad escape '\\x' at offset 3", offset: 3 },
    { text: '"a\\', message: "bad escape '\\' at offset 3", offset: 3 },
    { text: '"\\u12"', message: "bad \\u escape at offset 1", offset: 1 },
    { text: '"\\u12zz"', message: "bad \\u escape at offset 1", offset: 1 },
    { text: '"\\uzzzz"', message: "bad \\u escape at offset 1", offset: 1 },
    { text: "-", message: "bad number '-' at offset 0", offset: 0 },
    { text: "[1e]", message: "bad number '1e' at offset 1", offset: 1 },
    {
      text: "[".repeat(MAX_JSON_DEPTH + 1) + "]".repeat(MAX_JSON_DEPTH + 1),
      message: `JSON nested deeper than ${MAX_JSON_DEPTH} levels at position ${MAX_JSON_DEPTH}`,
      offset: MAX_JSON_DEPTH,
    },
    {
      text: '{"a":'.repeat(100_000) + '"x"' + "}".repeat(100_000),
      message: `JSON nested deeper than ${MAX_JSON_DEPTH} levels at position ${5 * MAX_JSON_DEPTH}`,
      offset: 5 * MAX_JSON_DEPTH,
    },
  ])("fails on $text: $message", ({ text, message, offset }) => {
    let error: unknown;
    try {
      parseOrderedJson(text);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(JsonSyntaxError);
    expect((error as JsonSyntaxError).message).toBe(message);
    expect((error as JsonSyntaxError).offset).toBe(offset);
  });

  it("reads a value nested exactly as deep as allowed", () => {
    const text = "[".repeat(MAX_JSON_DEPTH) + "]".repeat(MAX_JSON_DEPTH);
    let value = parseOrderedJson(text);
    for (let level = 1; level < MAX_JSON_DEPTH; level++) value = (value as JsonValue[])[0];
    expect(value).toEqual([]);
  });

  it.each([
    { name: "flat value", text: '"x"', max: 2, at: null },
    { name: "exactly at the limit", text: "[[[]]]", max: 3, at: null },
    { name: "one level past", text: "[[[[]]]]", max: 3, at: 3 },
    { name: "objects count like lists", text: '{"a":{"b":{"c":1}}}', max: 2, at: 10 },
    { name: "siblings do not add up", text: "[[1],[2],[3]]", max: 2, at: null },
    { name: "brackets inside texts are text", text: '["[[[{{{", "]]]{"]', max: 1, at: null },
    { name: "an escaped quote does not end the text", text: '["\\"[[[", [[1]]]', max: 2, at: 11 },
    { name: "an escaped backslash ends before the quote", text: '["\\\\", [[1]]]', max: 2, at: 8 },
    { name: "an unterminated text", text: '[["[[[[', max: 2, at: null },
    { name: "closers below zero", text: "]]][[]]", max: 1, at: 4 },
  ])("finds the first opener past the limit: $name", ({ text, max, at }) => {
    expect(nestingTooDeepAt(text, max)).toBe(at);
  });

  it.each([
    { text: "01", message: "bad number '01' at offset 0" },
    { text: "[1.]", message: "bad number '1.' at offset 1" },
    { text: '{"a": "x\ny"}', message: "control character in string at offset 8" },
  ])("strict mode refuses $text", ({ text, message }) => {
    expect(() => parseOrderedJson(text, undefined, { strict: true })).toThrow(message);
  });

  it("records each array's layout by identity", () => {
    const layouts: ArrayLayouts = new WeakMap();
    const doc = parseOrderedJson('{"a": [1, [2]], "b": [\n  3\n], "c": [[\n]]}', layouts) as OrderedMap;
    const a = doc.get("a") as JsonValue[];
    const c = doc.get("c") as JsonValue[];
    expect([layouts.get(a), layouts.get(a[1] as JsonValue[]), layouts.get(doc.get("b") as JsonValue[])]).toEqual(["inline", "inline", "expanded"]);
    expect([layouts.get(c), layouts.get(c[0] as JsonValue[])]).toEqual(["expanded", "expanded"]);
  });
});
