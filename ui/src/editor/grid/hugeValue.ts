// A value this long is shown in part until its cell is entered: WebKit lays a text box's whole
// text out when the box is made (about a second per megabyte) and again from the caret onward on
// every typed character, so a full box per huge value would hold up the grid's opening and
// scrolling. Entering the cell gives a text box of the whole value, capped in height.

/** Values of at least this many UTF-16 code units are huge. */
export const HUGE_VALUE_LENGTH = 32_768;

/** How much of a huge value its cell shows before it is entered: code units, and lines. */
export const PREVIEW_LENGTH = 600;
export const PREVIEW_LINES = 12;

export function isHugeValue(text: string): boolean {
  return text.length >= HUGE_VALUE_LENGTH;
}

/** At most the first `length` code units and `lines` lines of `text`, never ending inside a surrogate pair. */
export function previewHead(text: string, length = PREVIEW_LENGTH, lines = PREVIEW_LINES): string {
  let end = Math.min(text.length, length);
  let breaks = 0;
  for (let at = text.indexOf("\n"); at >= 0 && at < end; at = text.indexOf("\n", at + 1)) {
    if (++breaks === lines) end = at;
  }
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end);
}

/** The line under a huge value's preview. */
export function previewNote(text: string): string {
  return `Shown in part (${text.length.toLocaleString("en-US")} characters). Click to edit the whole value.`;
}
