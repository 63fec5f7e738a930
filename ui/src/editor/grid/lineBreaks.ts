// A text box reports every line break as "\n", whatever the value it was given held. A saved
// value written with "\r\n" or "\r" breaks is compared in the box's form, and a committed text
// gets the value's own breaks back, so entering and leaving a cell changes nothing and an edit
// keeps the file's style inside the value.

/** The text as a text box reports it: "\r\n" and "\r" become "\n". */
export function asBoxText(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/** The first line break found in the texts, in order; "\n" when none has one. */
export function lineBreakOf(...texts: string[]): string {
  for (const text of texts) {
    const found = /\r\n?|\n/.exec(text);
    if (found) return found[0];
  }
  return "\n";
}

/** The box's text with each of its line breaks written as `lineBreak`. */
export function withLineBreak(text: string, lineBreak: string): string {
  const box = asBoxText(text);
  return lineBreak === "\n" ? box : box.replace(/\n/g, lineBreak);
}
