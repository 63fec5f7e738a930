import { describe, expect, it } from "vitest";
import { detectLineWidth, parseJsonWithComments, stripCommentsAndTrailingCommas } from "./formatterConfig";

describe("parseJsonWithComments", () => {
  it.each<[string, string, unknown]>([
    ["strict JSON", '{"a":1}', { a: 1 }],
    ["line and block comments and a trailing comma", '{\n // width\n "formatter": { /* x */ "lineWidth": 90, },\n}', { formatter: { lineWidth: 90 } }],
    ["comma inside a string before }", '{"a": ",}", // c\n}', { a: ",}" }],
    ["escaped quote inside a string", '{"a": "x\\" // not a comment", "b": 2,}', { a: 'x" // not a comment', b: 2 }],
    ["trailing comma in an array with a comment before ]", "[1, 2, /* end */ ]", [1, 2]],
    ["slash that starts no comment", '{"a": "1/2"}', { a: "1/2" }],
  ])("%s", (_name, text, value) => {
    expect(parseJsonWithComments(text)).toEqual(value);
  });

  it.each(["printWidth: 100\n", "", "{", "[1,,]"])("gives no value for %j", (text) => {
    expect(parseJsonWithComments(text)).toBeUndefined();
  });

  it("keeps a comma followed only by blanks at the end", () => {
    expect(stripCommentsAndTrailingCommas("1,  ")).toBe("1,  ");
  });

  it("keeps the line feed after a line comment and runs an unterminated block to the end", () => {
    expect(stripCommentsAndTrailingCommas("a // x\nb /* y")).toBe("a \nb ");
  });
});

describe("detectLineWidth", () => {
  const biomeRoot = { path: "biome.json", contents: '{"formatter":{"lineWidth":120}}' };
  it.each<[string, { path: string; contents: string }[], number | null]>([
    ["nearest package.json wins", [{ path: "locales/package.json", contents: '{"prettier":{"printWidth":100}}' }, biomeRoot], 100],
    ["unusable package.json falls through", [{ path: "locales/package.json", contents: '{"name":"x"}' }, biomeRoot], 120],
    ["prettierrc", [{ path: ".prettierrc", contents: '{"printWidth":100}' }], 100],
    ["width as text", [{ path: ".prettierrc", contents: '{"printWidth":"100"}' }], null],
    ["zero", [{ path: ".prettierrc", contents: '{"printWidth":0}' }], null],
    ["negative", [{ path: ".prettierrc", contents: '{"printWidth":-1}' }], null],
    ["fraction", [{ path: ".prettierrc", contents: '{"printWidth":80.5}' }], null],
    ["yaml prettierrc", [{ path: ".prettierrc", contents: "printWidth: 100\n" }], null],
    ["biome.jsonc with comments", [{ path: "a/biome.jsonc", contents: '{ // c\n"formatter": {"lineWidth": 88,},}' }], 88],
    ["prettier member of a biome file is ignored", [{ path: "biome.json", contents: '{"printWidth":70}' }], null],
    ["formatter as an array", [{ path: "biome.json", contents: '{"formatter":[{"lineWidth":70}]}' }], null],
    ["nothing", [], null],
  ])("%s", (_name, files, width) => {
    expect(detectLineWidth(files)).toBe(width);
  });
});
