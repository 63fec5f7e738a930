// A value this long is shown in part until its cell is entered: WebKit lays a text box's whole
// text out when the box is made (about a second per megabyte) and again from the caret onward on
// every typed character, so a full box per huge value would hold up the grid's opening and
// scrolling. Entering the cell gives a text box of the whole value, capped in height.

/** Values of at least this many UTF-16 code units are huge. */
export const HUGE_VALUE_LENGTH = 32_768;

/** How much of a huge value its cell shows before it is entered. */
export const PREVIEW_LENGTH = 600;

export function isHugeValue(text: string): boolean {
  return text.length >= HUGE_VALUE_LENGTH;
}

/** The first `length` code units of `text`, never ending inside a surrogate pair. */
export function previewHead(text: string, length = PREVIEW_LENGTH): string {
  if (text.length <= length) return text;
  const last = text.charCodeAt(length - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? length - 1 : length;
  return text.slice(0, end);
}

/** The line under a huge value's preview. */
export function previewNote(text: string): string {
  return `Shown in part (${text.length.toLocaleString("en-US")} characters). Click to edit the whole value.`;
}
