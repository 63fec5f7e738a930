import { describe, expect, it } from "vitest";
import { textDirection } from "./textDirection";

describe("textDirection", () => {
  it.each([
    ["ar", "rtl"],
    ["he", "rtl"],
    ["fa", "rtl"],
    ["ur", "rtl"],
    ["ar_EG", "rtl"],
    ["az-Arab", "rtl"],
    ["en", "auto"],
    ["ja", "auto"],
    ["az-Latn", "auto"],
    ["sr-Latn-RS", "auto"],
    ["not a tag", "auto"],
  ])("%s is %s", (tag, dir) => {
    expect(textDirection(tag)).toBe(dir);
  });
});
