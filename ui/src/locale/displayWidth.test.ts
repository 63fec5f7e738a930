import { describe, expect, it } from "vitest";
import { displayWidth } from "./displayWidth";

describe("displayWidth", () => {
  it.each([
    { text: "", width: 0 },
    { text: "abc", width: 3 },
    { text: "\t", width: 1 },
    { text: "日本語", width: 6 },
    { text: "e\u0301", width: 1 },
    { text: "a\u200bb\ufeff", width: 2 },
    { text: "\u20d0\ufe0f", width: 0 },
    { text: "한국", width: 4 },
    { text: "ｱ", width: 1 },
    { text: "ＡＢ", width: 4 },
    { text: "😀", width: 2 },
    { text: "🚀", width: 1 },
    { text: "🤖", width: 2 },
    { text: "𠀀", width: 2 },
    { text: "\u115f\u1160", width: 3 },
    { text: "\u303e\u303f", width: 3 },
    { text: "\ud83d", width: 1 },
  ])("$text is $width wide", ({ text, width }) => {
    expect(displayWidth(text)).toBe(width);
  });
});
