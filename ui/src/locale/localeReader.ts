// Reading locale files: strict parsing with a position for each failure, the spellings of their
// numbers, and flattening a parsed file into key paths and texts.
import { checkNestingDepth, JsonSyntaxError, OrderedJsonParser, OrderedMap, RawNumber, splitByteOrderMark, type JsonValue } from "./orderedJson";
import type { LocaleFile } from "./types";

export interface ParsedLocaleFile {
  language: string;
  namespace: string;
  path: string;
  data: unknown;
}

export interface LocaleParseError {
  path: string;
  message: string;
  line: number | null;
  column: number | null;
}

export interface FlattenOptions {
  nested: boolean;
  keySeparator: string;
}

/** Line and column (from 1) reached after walking the first `offset` characters of `text`. */
export function lineAndColumn(text: string, offset: number): { line: number; column: number } {
  const end = Math.min(offset, text.length);
  let line = 1;
  let column = 1;
  for (let i = 0; i < end; i++) {
    if (text.charCodeAt(i) === 0x0a) {
      line++;
      column = 1;
    } else {
      column++;
    }
  }
  return { line, column };
}

// The web view's engine words its errors without a position; our own reader, in strict
// mode, fails at the same place and knows the offset.
function errorOffset(message: string, contents: string): number | null {
  const m = /position\s+(\d+)/i.exec(message);
  if (m) {
    const n = Number(m[1]);
    return Number.isFinite(n) ? n : null;
  }
  try {
    new OrderedJsonParser(contents, undefined, { strict: true }).parse();
  } catch (e) {
    if (e instanceof JsonSyntaxError) return e.offset;
  }
  return null;
}

/** Parses every file strictly; failures become parse errors with a line and column when known. */
export function parseLocaleFiles(files: readonly LocaleFile[]): {
  files: ParsedLocaleFile[];
  errors: LocaleParseError[];
} {
  const parsed: ParsedLocaleFile[] = [];
  const errors: LocaleParseError[] = [];
  for (const file of files) {
    let data: unknown;
    // A byte-order mark is not part of the JSON; positions count from after it.
    const { json } = splitByteOrderMark(file.contents);
    try {
      checkNestingDepth(json);
      data = JSON.parse(json);
    } catch (e) {
      const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
      const message = text || "JSON parse error";
      const offset = errorOffset(message, json);
      const at = offset === null ? null : lineAndColumn(json, offset);
      errors.push({ path: file.path, message, line: at?.line ?? null, column: at?.column ?? null });
      continue;
    }
    parsed.push({ language: file.language, namespace: file.namespace, path: file.path, data });
  }
  return { files: parsed, errors };
}

function holdsNumber(v: unknown): boolean {
  if (typeof v === "number") return true;
  if (typeof v !== "object" || v === null) return false;
  return (Array.isArray(v) ? v : Object.values(v)).some(holdsNumber);
}

// The engine's reader loses a number's spelling (1.0, 1e3, 1e400); a file that holds numbers
// is read again in order, its numbers as the texts they are spelled with.
export function withNumberSpellings(data: unknown, contents: string): unknown {
  if (!holdsNumber(data)) return data;
  const plain = (v: JsonValue): unknown => {
    if (v instanceof RawNumber) return v.source;
    if (typeof v === "number") return String(v);
    if (Array.isArray(v)) return v.map(plain);
    if (v instanceof OrderedMap) return Object.fromEntries(v.entries().map(([k, x]) => [k, plain(x)]));
    return v;
  };
  return plain(new OrderedJsonParser(splitByteOrderMark(contents).json).parse());
}

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function leafText(v: unknown): string {
  if (typeof v === "string") return v;
  if (v === null || v === undefined) return "";
  return JSON.stringify(v);
}

/** Flattens a parsed file into (key path, text) pairs; a non-object value gives none. */
export function flattenLocaleData(value: unknown, options: FlattenOptions): [string, string][] {
  const pairs: [string, string][] = [];
  forEachFlattened(value, options, (path, text) => pairs.push([path, text]));
  return pairs;
}

type PairSink = (path: string, text: string) => void;

export function forEachFlattened(value: unknown, options: FlattenOptions, emit: PairSink): void {
  if (!isObject(value)) return;
  if (!options.nested) {
    for (const key of Object.keys(value)) emit(key, leafText(value[key]));
    return;
  }
  flattenInto(value, null, options.keySeparator, emit);
}

function flattenInto(node: object, prefix: string | null, sep: string, emit: PairSink): void {
  if (Array.isArray(node)) {
    for (let i = 0; i < node.length; i++) flattenMember(String(i), node[i], prefix, sep, emit);
  } else {
    const obj = node as Record<string, unknown>;
    for (const key of Object.keys(obj)) flattenMember(key, obj[key], prefix, sep, emit);
  }
}

function flattenMember(name: string, child: unknown, prefix: string | null, sep: string, emit: PairSink): void {
  const path = prefix === null ? name : prefix + sep + name;
  if (typeof child === "object" && child !== null) flattenInto(child, path, sep, emit);
  else emit(path, leafText(child));
}

export function hasNestedMember(data: unknown): boolean {
  if (!isObject(data)) return false;
  for (const key of Object.keys(data)) {
    const v = data[key];
    if (typeof v === "object" && v !== null) return true;
  }
  return false;
}
