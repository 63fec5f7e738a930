// Where the texts of the files read lie in their bytes, so a cell can point at its text there
// instead of the page holding it a second time: the page keeps the bytes for saving anyway.
import { textDecoder } from "@/shell/frame";

/**
 * A text → its place in the files' bytes, as `start * PLACE_SPAN + byte length` of the JSON
 * string's contents between its quotes. Any place of a text decodes to it, whichever file it is in.
 */
export type TextPlaces = Map<string, number>;

export const PLACE_SPAN = 2 ** 22;

// Other texts are sent as texts: a start must fit a 32-bit integer, and start and length one exact number.
const MAX_PLACED = PLACE_SPAN - 1;
const MAX_START = 2 ** 31 - 1;

const QUOTE = 0x22;
const COLON = 0x3a;

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/**
 * Adds the string values of one file to `into`: `contents` is the file's text as decoded from
 * `bytes` at `start` (a byte-order mark kept). Member names are left out. A file whose text and
 * bytes disagree (which a strict decoding rules out) adds what was found before.
 */
export function placeTexts(contents: string, bytes: Uint8Array, start: number, into: TextPlaces): void {
  const n = contents.length;
  // A character's byte is its place plus the bytes beyond one of the characters before it, which
  // only runs of characters beyond ASCII have; a quote is never in one.
  const beyondAscii = /[\u0080-\uffff]+/g;
  let run = beyondAscii.exec(contents);
  let extra = 0;
  const byteAt = (i: number) => {
    while (run !== null && run.index < i) {
      const end = run.index + run[0].length;
      for (let k = run.index; k < end; k++) {
        const c = contents.charCodeAt(k);
        if (c < 0x800) extra += 1;
        else {
          extra += 2;
          // A surrogate pair: four bytes for two characters.
          if (c >= 0xd800 && c <= 0xdbff && k + 1 < end) {
            const d = contents.charCodeAt(k + 1);
            if (d >= 0xdc00 && d <= 0xdfff) k++;
          }
        }
      }
      run = beyondAscii.exec(contents);
    }
    return start + i + extra;
  };
  const next = (what: string, from: number) => {
    const at = contents.indexOf(what, from);
    return at === -1 ? n : at;
  };
  let slash = -1;
  for (let i = next('"', 0); i < n; i = next('"', i + 1)) {
    // The closing quote: the first one not escaped.
    let j = next('"', i + 1);
    let escaped = false;
    if (slash <= i) slash = next("\\", i + 1);
    while (slash < j) {
      escaped = true;
      if (slash + 1 === j) j = next('"', j + 1);
      slash = next("\\", slash + 2);
    }
    if (j >= n) return;
    const b = byteAt(i);
    const e = byteAt(j);
    if (bytes[b] !== QUOTE || bytes[e] !== QUOTE) return;
    let k = j + 1;
    while (k < n && isSpace(contents.charCodeAt(k))) k++;
    const length = e - b - 1;
    if (contents.charCodeAt(k) !== COLON && length > 0 && length <= MAX_PLACED && b < MAX_START) {
      const text = escaped ? unescape(contents.slice(i + 1, j)) : contents.slice(i + 1, j);
      if (text !== null) into.set(text, (b + 1) * PLACE_SPAN + length);
    }
    i = j;
  }
}

function unescape(raw: string): string | null {
  try {
    return JSON.parse(`"${raw}"`) as string;
  } catch {
    return null;
  }
}

let decoder: TextDecoder | null = null;

/** The text at `start` of `bytes`, `length` bytes of a JSON string's contents: the one `placeTexts` found there. */
export function textAt(bytes: Uint8Array, start: number, length: number): string {
  const raw = (decoder ??= textDecoder()).decode(bytes.subarray(start, start + length));
  return raw.includes("\\") ? (JSON.parse(`"${raw}"`) as string) : raw;
}
