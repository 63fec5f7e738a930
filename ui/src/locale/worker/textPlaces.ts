// Where the texts of the files read lie in the files' own texts, so a cell can point at its text
// there instead of the page holding it a second time: the page keeps the files' bytes for saving
// anyway, and decodes a file's text once, when one of its cells is first read.
import { textDecoder } from "@/shell/frame";

/**
 * A text → its place in the files' texts taken end to end, as `start * PLACE_SPAN + length` of
 * the JSON string's contents between its quotes. Any place of a text reads back as it, whichever
 * file it is in.
 */
export type TextPlaces = Map<string, number>;

export const PLACE_SPAN = 2 ** 22;

// Other texts are sent as texts: a start must fit a 32-bit integer, and start and length one exact number.
const MAX_PLACED = PLACE_SPAN - 1;
const MAX_START = 2 ** 31 - 1;

const COLON = 0x3a;

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

/** Adds the string values of one file's text, which starts at `base` of all the files' texts, to `into`; member names are left out. */
export function placeTexts(contents: string, base: number, into: TextPlaces): void {
  const n = contents.length;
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
    let k = j + 1;
    while (k < n && isSpace(contents.charCodeAt(k))) k++;
    const start = base + i + 1;
    const length = j - i - 1;
    if (contents.charCodeAt(k) !== COLON && length > 0 && length <= MAX_PLACED && start <= MAX_START) {
      const text = escaped ? unescape(contents.slice(i + 1, j)) : contents.slice(i + 1, j);
      if (text !== null) into.set(text, start * PLACE_SPAN + length);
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

/**
 * The texts of the files read, each decoded from the files' bytes when first asked for and then
 * kept: `ranges` are the files' bytes, `bases` where each file's text starts of all taken end to end.
 */
export class FileTexts {
  private readonly texts: (string | undefined)[] = [];

  constructor(
    private readonly bytes: Uint8Array,
    private readonly ranges: readonly (readonly [number, number])[],
    private readonly bases: readonly number[],
  ) {}

  file(i: number): string {
    let text = this.texts[i];
    if (text === undefined) {
      const [start, end] = this.ranges[i];
      this.texts[i] = text = textDecoder().decode(this.bytes.subarray(start, end));
    }
    return text;
  }

  /** The text whose place `placeTexts` gave as `start` and `length`. */
  textAt(start: number, length: number): string {
    const { bases } = this;
    let lo = 0;
    let hi = bases.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (bases[mid] <= start) lo = mid;
      else hi = mid - 1;
    }
    const from = start - bases[lo];
    const raw = this.file(lo).slice(from, from + length);
    return raw.includes("\\") ? (JSON.parse(`"${raw}"`) as string) : raw;
  }
}
