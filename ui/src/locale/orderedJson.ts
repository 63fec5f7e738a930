// An order-keeping JSON reader for the writer: objects keep their member order and every
// array remembers whether it was written on one line.

export type ArrayLayout = "inline" | "expanded";

const BYTE_ORDER_MARK = "\uFEFF";

/** A file's text split into its UTF-8 byte-order mark ("" when it has none) and the JSON after it. */
export function splitByteOrderMark(text: string): { mark: string; json: string } {
  return text.startsWith(BYTE_ORDER_MARK)
    ? { mark: BYTE_ORDER_MARK, json: text.slice(BYTE_ORDER_MARK.length) }
    : { mark: "", json: text };
}

/** Side table from the arrays a parse built to their source layout. */
export type ArrayLayouts = WeakMap<readonly JsonValue[], ArrayLayout>;

/** A text member as a parse read it: its value and its exact source, quotes included. */
export interface SpelledText {
  value: string;
  source: string;
}

/**
 * Side tables of the texts a parse read spelled otherwise than `JSON.stringify` spells them
 * (escapes such as \u00a0 or \u003c, "\/"): per object or array, its member values by name or
 * index, and per object its member names.
 */
export interface Spellings {
  values: WeakMap<OrderedMap | readonly JsonValue[], Map<string | number, SpelledText>>;
  keys: WeakMap<OrderedMap, Map<string, string>>;
  /** Per object or array, its exact source and its members as read, so an untouched one is written as it was. */
  containers: WeakMap<OrderedMap | readonly JsonValue[], ContainerSource>;
}

/** A container's source text and its members as read: names and values in turn for an object, elements for an array. */
export interface ContainerSource {
  source: string;
  members: readonly (string | JsonValue)[];
}

/** Empty side tables for one parse. */
export function newSpellings(): Spellings {
  return { values: new WeakMap(), keys: new WeakMap(), containers: new WeakMap() };
}

/**
 * A number spelled otherwise than its shortest double form (1.0, 1e3, an integer beyond 2^53,
 * out of range); it is written back exactly as it was read.
 */
export class RawNumber {
  constructor(
    readonly source: string,
    readonly value: number,
  ) {}
}

export type JsonValue = null | boolean | number | string | RawNumber | JsonValue[] | OrderedMap;

/** A JSON object that keeps its members in insertion order. */
export class OrderedMap {
  private pairs: [string, JsonValue][] = [];
  private index = new Map<string, number>();

  /** Builds a map from pairs; a repeated key keeps its first position and takes the last value. */
  static from(pairs: Iterable<readonly [string, JsonValue]>): OrderedMap {
    const map = new OrderedMap();
    for (const [key, value] of pairs) map.set(key, value);
    return map;
  }

  get size(): number {
    return this.pairs.length;
  }

  /** Sets `key`: a present key keeps its position, a new one is appended. */
  set(key: string, value: JsonValue): void {
    const at = this.index.get(key);
    if (at === undefined) {
      this.index.set(key, this.pairs.length);
      this.pairs.push([key, value]);
    } else {
      this.pairs[at][1] = value;
    }
  }

  get(key: string): JsonValue | undefined {
    const at = this.index.get(key);
    return at === undefined ? undefined : this.pairs[at][1];
  }

  has(key: string): boolean {
    return this.index.has(key);
  }

  /** Removes `key`; reports whether it was there. */
  delete(key: string): boolean {
    const at = this.index.get(key);
    if (at === undefined) return false;
    this.pairs.splice(at, 1);
    this.index.delete(key);
    for (let i = at; i < this.pairs.length; i++) this.index.set(this.pairs[i][0], i);
    return true;
  }

  keys(): string[] {
    return this.pairs.map((p) => p[0]);
  }

  entries(): readonly (readonly [string, JsonValue])[] {
    return this.pairs;
  }
}

/** A parse failure at a UTF-16 offset of the text. */
export class JsonSyntaxError extends Error {
  constructor(
    message: string,
    readonly offset: number,
  ) {
    super(message);
    this.name = "JsonSyntaxError";
  }
}

export interface OrderedJsonOptions {
  /**
   * Refuse what a standard JSON reader refuses (leading zeros, "1.", raw control characters in
   * texts); used to locate errors that the engine's own reader reports without a position.
   */
  strict?: boolean;
}

/**
 * The deepest nesting read from a file. Parsed values are walked recursively (flattened,
 * compared, written), and a value nested far deeper would run the page out of stack.
 */
export const MAX_JSON_DEPTH = 512;

function isEscaped(text: string, quote: number): boolean {
  let backslashes = 0;
  for (let p = quote - 1; p >= 0 && text.charCodeAt(p) === 0x5c; p--) backslashes++;
  return backslashes % 2 === 1;
}

/**
 * The offset of the first "[" or "{" outside a string that opens a level deeper than `max`,
 * or null. Any other fault of the text is left to the reader.
 */
export function nestingTooDeepAt(text: string, max: number = MAX_JSON_DEPTH): number | null {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      // Jump over the string: most of a locale file is text.
      let end = text.indexOf('"', i + 1);
      while (end !== -1 && isEscaped(text, end)) end = text.indexOf('"', end + 1);
      if (end === -1) return null;
      i = end;
    } else if (c === 0x7b || c === 0x5b) {
      if (++depth > max) return i;
    } else if ((c === 0x7d || c === 0x5d) && depth > 0) {
      depth--;
    }
  }
  return null;
}

/** Throws a `JsonSyntaxError` when `text` nests deeper than `MAX_JSON_DEPTH`. */
export function checkNestingDepth(text: string): void {
  const at = nestingTooDeepAt(text);
  if (at !== null) throw tooDeep(at);
}

function tooDeep(offset: number): JsonSyntaxError {
  return new JsonSyntaxError(`JSON nested deeper than ${MAX_JSON_DEPTH} levels at position ${offset}`, offset);
}

const HEX = /^[0-9a-fA-F]{4}$/;
const STRICT_NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

/** How a file's texts spell what JSON lets a writer escape or not: non-ASCII characters and "/". */
export interface EscapeStyle {
  /** Every non-ASCII character of its texts is written as a \u escape (and there is one). */
  nonAscii: boolean;
  /** Those escapes use upper-case hex digits. */
  upperHex: boolean;
  /** Every "/" of its texts is written as "\/" (and there is one). */
  slash: boolean;
}

/** Recursive-descent JSON reader producing `OrderedMap` objects and recording array layouts. */
export class OrderedJsonParser {
  private pos = 0;
  private depth = 0;
  // Next line feed at or after the last array start; array starts only grow during a parse.
  private newline = -2;
  // What the texts read so far hold raw and escaped.
  private rawNonAscii = false;
  private escapedNonAscii = false;
  private upperHex = false;
  private hexCaseSeen = false;
  private rawSlash = false;
  private escapedSlash = false;

  constructor(
    private readonly text: string,
    private readonly layouts?: ArrayLayouts,
    private readonly options: OrderedJsonOptions = {},
    private readonly spellings?: Spellings,
  ) {}

  /** Parses the whole text; throws `JsonSyntaxError` on the first fault. */
  parse(): JsonValue {
    this.pos = 0;
    this.depth = 0;
    this.newline = -2;
    this.rawNonAscii = this.escapedNonAscii = this.rawSlash = this.escapedSlash = false;
    this.upperHex = this.hexCaseSeen = false;
    const value = this.value();
    this.skipSpace();
    if (this.pos < this.text.length) {
      throw new JsonSyntaxError(`unexpected trailing content at offset ${this.pos}`, this.pos);
    }
    return value;
  }

  /** The escaping the last parsed text's strings follow throughout. */
  escapeStyle(): EscapeStyle {
    return {
      nonAscii: this.escapedNonAscii && !this.rawNonAscii,
      upperHex: this.upperHex,
      slash: this.escapedSlash && !this.rawSlash,
    };
  }

  private skipSpace(): void {
    const t = this.text;
    let p = this.pos;
    for (;;) {
      const c = t.charCodeAt(p);
      if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) p++;
      else break;
    }
    this.pos = p;
  }

  private value(): JsonValue {
    this.skipSpace();
    const t = this.text;
    if (this.pos >= t.length) throw new JsonSyntaxError("unexpected end of input", t.length);
    const c = t[this.pos];
    switch (c) {
      case "{":
      case "[": {
        if (++this.depth > MAX_JSON_DEPTH) throw tooDeep(this.pos);
        const nested = c === "{" ? this.object() : this.array();
        this.depth--;
        return nested;
      }
      case '"':
        return this.string();
      case "-":
        return this.number();
    }
    if (c >= "0" && c <= "9") return this.number();
    if (t.startsWith("true", this.pos)) {
      this.pos += 4;
      return true;
    }
    if (t.startsWith("false", this.pos)) {
      this.pos += 5;
      return false;
    }
    if (t.startsWith("null", this.pos)) {
      this.pos += 4;
      return null;
    }
    const ch = String.fromCodePoint(t.codePointAt(this.pos)!);
    throw new JsonSyntaxError(`unexpected character '${ch}' at offset ${this.pos}`, this.pos);
  }

  private object(): OrderedMap {
    const t = this.text;
    const start = this.pos;
    const map = new OrderedMap();
    this.pos++;
    this.skipSpace();
    if (t[this.pos] === "}") {
      this.pos++;
      this.noteContainer(map, start);
      return map;
    }
    for (;;) {
      this.skipSpace();
      if (t[this.pos] !== '"') throw new JsonSyntaxError(`expected string key at offset ${this.pos}`, this.pos);
      const keyStart = this.pos;
      const key = this.string();
      if (this.spellings) this.noteKey(map, key, keyStart);
      this.skipSpace();
      if (t[this.pos] !== ":") throw new JsonSyntaxError(`expected ':' after key at offset ${this.pos}`, this.pos);
      this.pos++;
      map.set(key, this.member(map, key));
      this.skipSpace();
      const next = t[this.pos];
      if (next === ",") {
        this.pos++;
        continue;
      }
      if (next === "}") {
        this.pos++;
        this.noteContainer(map, start);
        return map;
      }
      throw new JsonSyntaxError(`expected ',' or '}' at offset ${this.pos}`, this.pos);
    }
  }

  private array(): JsonValue[] {
    const t = this.text;
    const start = this.pos;
    const newline = this.nextNewline(start);
    const items: JsonValue[] = [];
    this.pos++;
    this.skipSpace();
    if (t[this.pos] !== "]") {
      for (;;) {
        items.push(this.member(items, items.length));
        this.skipSpace();
        const next = t[this.pos];
        if (next === ",") {
          this.pos++;
          continue;
        }
        if (next === "]") break;
        throw new JsonSyntaxError(`expected ',' or ']' at offset ${this.pos}`, this.pos);
      }
    }
    this.pos++;
    if (this.layouts) {
      this.layouts.set(items, newline >= 0 && newline < this.pos ? "expanded" : "inline");
    }
    this.noteContainer(items, start);
    return items;
  }

  private noteContainer(container: OrderedMap | JsonValue[], start: number): void {
    if (!this.spellings) return;
    const members: (string | JsonValue)[] = [];
    if (Array.isArray(container)) members.push(...container);
    else for (const [key, value] of container.entries()) members.push(key, value);
    this.spellings.containers.set(container, { source: this.text.slice(start, this.pos), members });
  }

  // A member's value; a text spelled otherwise than a JSON writer would is noted with its source.
  private member(container: OrderedMap | JsonValue[], slot: string | number): JsonValue {
    if (!this.spellings) return this.value();
    this.skipSpace();
    const start = this.pos;
    const value = this.value();
    if (typeof value === "string") {
      const source = this.text.slice(start, this.pos);
      if (source !== JSON.stringify(value)) {
        const values = this.spellings.values;
        let bySlot = values.get(container);
        if (!bySlot) values.set(container, (bySlot = new Map()));
        bySlot.set(slot, { value, source });
      } else {
        // A repeated key keeps no spelling of an earlier value.
        this.spellings.values.get(container)?.delete(slot);
      }
    }
    return value;
  }

  private noteKey(map: OrderedMap, key: string, start: number): void {
    const source = this.text.slice(start, this.pos);
    if (source === JSON.stringify(key)) return;
    const keys = this.spellings!.keys;
    let byKey = keys.get(map);
    if (!byKey) keys.set(map, (byKey = new Map()));
    if (!byKey.has(key)) byKey.set(key, source);
  }

  private nextNewline(from: number): number {
    if (this.newline !== -1 && this.newline < from) this.newline = this.text.indexOf("\n", from);
    return this.newline;
  }

  private string(): string {
    const t = this.text;
    const strict = this.options.strict === true;
    let p = this.pos + 1;
    let out = "";
    let chunk = p;
    for (;;) {
      if (p >= t.length) throw new JsonSyntaxError(`unterminated string at offset ${t.length}`, t.length);
      const c = t.charCodeAt(p);
      if (c === 0x22) break;
      if (c === 0x5c) {
        out += t.slice(chunk, p);
        p = this.escape(p, (s) => (out += s));
        chunk = p;
        continue;
      }
      if (strict && c < 0x20) {
        throw new JsonSyntaxError(`control character in string at offset ${p}`, p);
      }
      if (c >= 0x80) this.rawNonAscii = true;
      else if (c === 0x2f) this.rawSlash = true;
      p++;
    }
    out += t.slice(chunk, p);
    this.pos = p + 1;
    return out;
  }

  /** Reads the escape whose backslash is at `p`; returns the position after it. */
  private escape(p: number, emit: (s: string) => void): number {
    const t = this.text;
    const e = t[p + 1];
    switch (e) {
      case "/":
        this.escapedSlash = true;
        emit(e);
        return p + 2;
      case '"':
      case "\\":
        emit(e);
        return p + 2;
      case "b":
        emit("\b");
        return p + 2;
      case "f":
        emit("\f");
        return p + 2;
      case "n":
        emit("\n");
        return p + 2;
      case "r":
        emit("\r");
        return p + 2;
      case "t":
        emit("\t");
        return p + 2;
      case "u": {
        const unit = this.hexUnit(p);
        if (unit >= 0xd800 && unit <= 0xdbff && t[p + 6] === "\\" && t[p + 7] === "u") {
          const group = t.slice(p + 8, p + 12);
          if (HEX.test(group)) {
            const low = parseInt(group, 16);
            if (low >= 0xdc00 && low <= 0xdfff) {
              emit(String.fromCharCode(unit, low));
              return p + 12;
            }
          }
        }
        emit(String.fromCharCode(unit));
        return p + 6;
      }
      default:
        throw new JsonSyntaxError(`bad escape '\\${e ?? ""}' at offset ${p + 1}`, p + 1);
    }
  }

  // All four characters must be hex digits: a partly hex group would silently lose text.
  private hexUnit(backslash: number): number {
    const group = this.text.slice(backslash + 2, backslash + 6);
    if (!HEX.test(group)) throw new JsonSyntaxError(`bad \\u escape at offset ${backslash}`, backslash);
    const unit = parseInt(group, 16);
    if (unit >= 0x80) {
      this.escapedNonAscii = true;
      // The first group with a letter digit tells the case.
      if (!this.hexCaseSeen && /[a-fA-F]/.test(group)) {
        this.hexCaseSeen = true;
        this.upperHex = /[A-F]/.test(group);
      }
    }
    return unit;
  }

  private number(): number | RawNumber {
    const t = this.text;
    const start = this.pos;
    let p = start;
    if (t[p] === "-") p++;
    p = skipDigits(t, p);
    if (t[p] === ".") p = skipDigits(t, p + 1);
    if (t[p] === "e" || t[p] === "E") {
      p++;
      if (t[p] === "+" || t[p] === "-") p++;
      p = skipDigits(t, p);
    }
    const source = t.slice(start, p);
    const value = Number(source);
    if (Number.isNaN(value) || (this.options.strict && !STRICT_NUMBER.test(source))) {
      throw new JsonSyntaxError(`bad number '${source}' at offset ${start}`, start);
    }
    this.pos = p;
    // Finite and spelled as a writer spells it: a plain number; anything else keeps its spelling.
    return Number.isFinite(value) && String(value) === source ? value : new RawNumber(source, value);
  }
}

function skipDigits(t: string, p: number): number {
  while (p < t.length) {
    const c = t.charCodeAt(p);
    if (c < 0x30 || c > 0x39) break;
    p++;
  }
  return p;
}

/** Parses `text` into a document value, recording array layouts in `layouts`. */
export function parseOrderedJson(text: string, layouts?: ArrayLayouts, options?: OrderedJsonOptions): JsonValue {
  return new OrderedJsonParser(text, layouts, options).parse();
}
