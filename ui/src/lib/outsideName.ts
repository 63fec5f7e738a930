// Names that come from outside (branches, keys, pull-request titles, authors) may carry control
// and format characters that reorder or hide text around them; they are shown as escapes instead.

const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;

/** The text with every control, format and line/paragraph separator character written as `\uXXXX` (`\u{XXXXX}` above U+FFFF). */
export function visibleControls(text: string): string {
  return text.replace(HIDDEN, (ch) => {
    const code = ch.codePointAt(0)!;
    const hex = code.toString(16).toUpperCase();
    return code > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, "0")}`;
  });
}
