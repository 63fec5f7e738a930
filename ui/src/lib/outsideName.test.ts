import { describe, expect, it } from "vitest";
import { visibleControls, visibleControlsInLines } from "./outsideName";

describe("visibleControls", () => {
  it.each([
    ["a plain name stays", "feature/de-fixes", "feature/de-fixes"],
    ["right-to-left override", "tr-\u202Eniam", "tr-\\u202Eniam"],
    ["isolates and marks", "\u2066x\u2069\u200F", "\\u2066x\\u2069\\u200F"],
    ["zero-width joiner and BOM", "a\u200Db\uFEFF", "a\\u200Db\\uFEFF"],
    ["newline, tab, escape and NUL", "a\nb\tc\u001B\u0000", "a\\u000Ab\\u0009c\\u001B\\u0000"],
    ["line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"],
    ["a tag character above U+FFFF", "x\u{E0041}", "x\\u{E0041}"],
    ["right-to-left letters stay as they are", "שלום עולם", "שלום עולם"],
    ["emoji stay", "🇩🇪 ok", "🇩🇪 ok"],
  ])("%s", (_name, input, expected) => {
    expect(visibleControls(input)).toBe(expected);
  });
});

describe("visibleControlsInLines", () => {
  it.each([
    ["line feeds stay", "fatal: a\nhint: b", "fatal: a\nhint: b"],
    ["a carriage return and a tab are written out", "a\r\nb\tc", "a\\u000D\nb\\u0009c"],
    ["bidi controls are written out", "branch tr-\u202Eniam\n\u2066x\u2069", "branch tr-\\u202Eniam\n\\u2066x\\u2069"],
    ["line separator is written out", "a\u2028b", "a\\u2028b"],
  ])("%s", (_name, input, expected) => {
    expect(visibleControlsInLines(input)).toBe(expected);
  });
});
