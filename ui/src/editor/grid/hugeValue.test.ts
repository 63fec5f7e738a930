import { HUGE_VALUE_LENGTH, isHugeValue, PREVIEW_LENGTH, PREVIEW_LINES, previewHead, previewNote } from "./hugeValue";

describe("isHugeValue", () => {
  it.each([
    ["an empty value", "", false],
    ["one code unit short of the limit", "x".repeat(HUGE_VALUE_LENGTH - 1), false],
    ["exactly the limit", "x".repeat(HUGE_VALUE_LENGTH), true],
    ["a megabyte", "x".repeat(1 << 20), true],
  ])("%s", (_name, text, huge) => expect(isHugeValue(text)).toBe(huge));
});

describe("previewHead", () => {
  const emoji = "😀"; // two code units
  it.each([
    ["a text shorter than the preview, whole", "kurz", "kurz"],
    ["a text of exactly the preview's length, whole", "x".repeat(PREVIEW_LENGTH), "x".repeat(PREVIEW_LENGTH)],
    ["a longer text, cut at the preview's length", "x".repeat(PREVIEW_LENGTH + 5), "x".repeat(PREVIEW_LENGTH)],
    ["a pair that the cut would split, left out whole", "x".repeat(PREVIEW_LENGTH - 1) + emoji + "y", "x".repeat(PREVIEW_LENGTH - 1)],
    ["a pair that ends at the cut, kept", "x".repeat(PREVIEW_LENGTH - 2) + emoji + "y", "x".repeat(PREVIEW_LENGTH - 2) + emoji],
    ["short lines, cut before the line past the preview's", "ab\n".repeat(100), "ab\n".repeat(PREVIEW_LINES - 1) + "ab"],
    ["empty lines count as lines", "\n".repeat(100), "\n".repeat(PREVIEW_LINES - 1)],
    ["exactly the preview's lines, whole", "ab\n".repeat(PREVIEW_LINES - 1) + "ab", "ab\n".repeat(PREVIEW_LINES - 1) + "ab"],
  ])("%s", (_name, text, head) => expect(previewHead(text)).toBe(head));
});

describe("previewNote", () => {
  it("counts the whole value's characters", () => {
    expect(previewNote("x".repeat(1048576))).toBe("Shown in part (1,048,576 characters). Click to edit the whole value.");
  });
});
