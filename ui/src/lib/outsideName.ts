// Names and texts that come from outside (branches, files, keys, pull-request titles, authors,
// commit subjects, the output of git and gh) may carry control and format characters that
// reorder or hide text around them; they are shown as escapes instead. On screen such a text is
// also isolated from the text around it (`OutsideName`); this module is the rule for plain text
// (titles, labels and messages built as strings).

const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
const HIDDEN_BUT_LINE_FEED = /[^\P{Cc}\n]|[\p{Cf}\p{Zl}\p{Zp}]/gu;

function escape(ch: string): string {
  const code = ch.codePointAt(0)!;
  const hex = code.toString(16).toUpperCase();
  return code > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, "0")}`;
}

/** The text with every control, format and line/paragraph separator character written as `\uXXXX` (`\u{XXXXX}` above U+FFFF). */
export function visibleControls(text: string): string {
  return text.replace(HIDDEN, escape);
}

/** `visibleControls` that keeps line feeds: for texts of several lines, such as a tool's error output. */
export function visibleControlsInLines(text: string): string {
  return text.replace(HIDDEN_BUT_LINE_FEED, escape);
}
