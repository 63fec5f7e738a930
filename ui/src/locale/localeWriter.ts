import { displayWidth } from "./displayWidth";
import { EMPTY_SEPARATOR_MESSAGE } from "./formatChecks";
import {
  JsonSyntaxError,
  OrderedJsonParser,
  OrderedMap,
  RawNumber,
  newSpellings,
  parseOrderedJson,
  splitByteOrderMark,
  type ArrayLayouts,
  type EscapeStyle,
  type JsonValue,
  type Spellings,
} from "./orderedJson";
import type { LocaleFileId, LocaleFormat } from "./types";

export interface SerializeOptions {
  indent: string;
  eol: "\n" | "\r\n";
  lineWidth: number;
  layouts?: ArrayLayouts;
  /** The file's own escaping of non-ASCII characters and "/"; none writes both as themselves. */
  escapes?: EscapeStyle;
  /** How the file spelled the texts and names it held; those still held are written as read. */
  spellings?: Spellings;
}

/** The new text of a file and the edits that could not be placed in it. */
export interface PatchResult {
  text: string;
  /**
   * Draft keys whose path runs into something that cannot hold them (a non-index on an array) or
   * whose text would replace an object or array, or turn a text on the way into an object.
   */
  unplacedDrafts: string[];
  /** Deletion keys (as given) whose path cannot address the document. */
  unplacedDeletions: string[];
  /** Why each unplaced draft or deletion key could not be placed, in words. */
  reasons: Map<string, string>;
}

/** A file that cannot be patched; `message` is what the save flow shows. */
export class LocaleSaveError extends Error {
  constructor(
    message: string,
    readonly path: string,
    readonly offset: number | null,
  ) {
    super(message);
    this.name = "LocaleSaveError";
  }
}

export const DEFAULT_LINE_WIDTH = 80;

const INDEX = /^(?:0|[1-9]\d*)$/;
const JSON_NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;
const VARIANT_TAIL = "::";

function isIndex(segment: string): boolean {
  return INDEX.test(segment);
}

/**
 * Applies one file's drafts (key path → text, in drafting order) and deletions to `text` and
 * writes it again in the file's own indentation, line ending, final newline and array layout.
 * Returns the text unchanged when there is nothing to apply; throws `LocaleSaveError` when the
 * text is not JSON or its keys cannot be mapped (nested with an empty separator).
 */
export function patchLocaleFile(
  text: string,
  file: LocaleFileId,
  drafts: ReadonlyMap<string, string>,
  deletions: Iterable<string>,
  project: { format: LocaleFormat },
  reference?: unknown,
): PatchResult {
  const deletionKeys = [...deletions];
  if (drafts.size === 0 && deletionKeys.length === 0) {
    return { text, unplacedDrafts: [], unplacedDeletions: [], reasons: new Map() };
  }
  // A byte-order mark stays in front of the rewritten JSON.
  const { mark, json } = splitByteOrderMark(text);
  text = json;
  const indent = /\r?\n([ \t]+)\S/.exec(text)?.[1] ?? "  ";
  const firstNewline = text.indexOf("\n");
  const eol = firstNewline > 0 && text[firstNewline - 1] === "\r" ? "\r\n" : "\n";
  const finalNewline = text.endsWith("\n");

  const layouts: ArrayLayouts = new WeakMap();
  const spellings = newSpellings();
  const parser = new OrderedJsonParser(text, layouts, {}, spellings);
  let doc: JsonValue;
  try {
    doc = parser.parse();
  } catch (e) {
    const reason = e instanceof Error ? e.message : String(e);
    const offset = e instanceof JsonSyntaxError ? e.offset : null;
    throw new LocaleSaveError(`Cannot save: ${file.path} is not valid JSON (${reason}).`, file.path, offset);
  }

  const separator = project.format.keySeparator;
  // The source's shape wins over the configuration's and over a target that has none yet.
  const nested = project.format.nested || hasNestedMember(doc) || hasNestedMember(reference);
  if (nested && separator === "") {
    throw new LocaleSaveError(`Cannot save: ${file.path}: ${EMPTY_SEPARATOR_MESSAGE}`, file.path, null);
  }

  const unplacedDrafts: string[] = [];
  const reasons = new Map<string, string>();
  const fillers: Fillers = new WeakMap();
  for (const [key, value] of drafts) {
    const refused = setKey(doc, key, value, nested, separator, reference, fillers);
    if (refused !== null) {
      unplacedDrafts.push(key);
      reasons.set(key, refused);
    }
  }

  const paths = deletionKeys.map((key) => ({ key, path: deletionPath(key) }));
  if (nested) {
    const split = new Map(paths.map((p) => [p, p.path.split(separator)]));
    paths.sort((a, b) => compareSegmentsDescending(split.get(a)!, split.get(b)!));
  }
  const unplacedDeletions: string[] = [];
  for (const { key, path } of paths) {
    const refused = removeKey(doc, path, nested, separator);
    if (refused !== null) {
      unplacedDeletions.push(key);
      reasons.set(key, refused);
    }
  }

  const lineWidth = project.format.lineWidth ?? DEFAULT_LINE_WIDTH;
  let out = mark + serializeLocaleJson(doc, { indent, eol, lineWidth, layouts, escapes: parser.escapeStyle(), spellings });
  if (finalNewline) out += eol;
  return { text: out, unplacedDrafts, unplacedDeletions, reasons };
}

/** Turns a deletion key into a key path: "menu.item::_one" becomes "menu.item_one". */
export function deletionPath(key: string): string {
  const at = key.lastIndexOf(VARIANT_TAIL);
  if (at >= 0 && key.startsWith("_", at + VARIANT_TAIL.length)) {
    return key.slice(0, at) + key.slice(at + VARIANT_TAIL.length);
  }
  return key;
}

// An ordered document or a plain parsed value (the reference) with an object or array member.
function hasNestedMember(doc: unknown): boolean {
  if (doc instanceof OrderedMap) {
    for (const [, v] of doc.entries()) if (v instanceof OrderedMap || Array.isArray(v)) return true;
    return false;
  }
  if (!isPlainObject(doc)) return false;
  return Object.values(doc).some((v) => typeof v === "object" && v !== null && !(v instanceof RawNumber));
}

// Deepest and highest-index paths first, so removing one element never shifts another
// that is still to be removed.
function compareSegmentsDescending(a: readonly string[], b: readonly string[]): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (isIndex(x) && isIndex(y)) {
      // No leading zeros, so the longer digit string is the larger number.
      if (x.length !== y.length) return y.length - x.length;
      return x < y ? 1 : -1;
    }
    return x < y ? 1 : -1;
  }
  return b.length - a.length;
}

type Container = OrderedMap | JsonValue[];

function isContainer(v: unknown): v is Container {
  return v instanceof OrderedMap || Array.isArray(v);
}

function childOf(c: Container, segment: string): JsonValue | undefined {
  if (Array.isArray(c)) return c[Number(segment)];
  return c.get(segment);
}

// The nulls this patch put into arrays to reach an index: places still free, unlike a null
// the file holds.
type Fillers = WeakMap<JsonValue[], Set<number>>;

function isFiller(c: Container, segment: string, fillers: Fillers): boolean {
  return Array.isArray(c) && (fillers.get(c)?.has(Number(segment)) ?? false);
}

function putChild(c: Container, segment: string, value: JsonValue, fillers: Fillers): void {
  if (Array.isArray(c)) {
    const index = Number(segment);
    if (c.length < index) {
      const filled = fillers.get(c) ?? new Set<number>();
      fillers.set(c, filled);
      while (c.length < index) {
        filled.add(c.length);
        c.push(null);
      }
    }
    fillers.get(c)?.delete(index);
    c[index] = value;
  } else {
    c.set(segment, value);
  }
}

// The reference may be a plain parsed value or an ordered document.
function referenceChild(r: unknown, segment: string): unknown {
  if (r instanceof OrderedMap) return r.get(segment);
  if (Array.isArray(r)) return isIndex(segment) ? r[Number(segment)] : undefined;
  if (isPlainObject(r)) return Object.hasOwn(r, segment) ? r[segment] : undefined;
  return undefined;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) && !(v instanceof RawNumber);
}

function setKey(
  doc: JsonValue,
  key: string,
  value: string,
  nested: boolean,
  separator: string,
  reference: unknown,
  fillers: Fillers,
): string | null {
  if (!(doc instanceof OrderedMap)) return NOT_AN_OBJECT;
  if (!nested) {
    doc.set(key, typedLike(doc.has(key) ? doc.get(key) : referenceChild(reference, key), value));
    return null;
  }
  const segments = key.split(separator);
  // An existing text is updated where the editor reads it, which may be a member whose own
  // name holds the separator.
  const shown = shownLeaf(doc, segments, separator);
  if (shown) {
    putChild(shown.container, shown.name, typedLike(childOf(shown.container, shown.name), value), fillers);
    return null;
  }
  // A new key is spelled as the reference spells it (a member "a.b" stays one member, nested
  // objects only where it nests), so the app reading the file finds it where it finds the source.
  const spelled = leafSpelling(reference, segments, 0, separator);
  const names = spelled?.names ?? segments;
  let c: Container = doc;
  let r = reference;
  for (let i = 0; i < names.length - 1; i++) {
    const segment = names[i];
    if (Array.isArray(c) && !isIndex(segment)) return listHasNo(names.slice(0, i).join(separator), segment);
    r = referenceChild(r, segment);
    const child = childOf(c, segment);
    if (isContainer(child)) {
      c = child;
      continue;
    }
    // A text on the way is a key of its own: making it an object would lose it.
    if (child !== undefined && !isFiller(c, segment, fillers)) return textOnTheWay(names.slice(0, i + 1).join(separator));
    let made: Container;
    if (Array.isArray(r)) made = [];
    else if (r instanceof OrderedMap || isPlainObject(r)) made = new OrderedMap();
    else made = isIndex(names[i + 1]) ? [] : new OrderedMap();
    putChild(c, segment, made, fillers);
    c = made;
  }
  const last = names[names.length - 1];
  if (Array.isArray(c) && !isIndex(last)) return listHasNo(names.slice(0, -1).join(separator), last);
  // Nor is an object or array replaced by a text: it holds other keys.
  const held = childOf(c, last);
  if (isContainer(held)) return `${names.join(separator)} is ${Array.isArray(held) ? "a list" : "a group of keys"} in this file, so it has no place for a single text`;
  putChild(c, last, typedLike(spelled?.leaf, value), fillers);
  return null;
}

const NOT_AN_OBJECT = "the file's top level is not an object of keys";

function listHasNo(list: string, name: string): string {
  return `${list} is a list in this file, so it has no entry named ${name}`;
}

function textOnTheWay(path: string): string {
  return `${path} is a single text in this file, so it has no place for keys below it`;
}


// A number or boolean stays one when the text spells a value of its type; any other text is
// written as the text it is.
function typedLike(model: unknown, text: string): JsonValue {
  if (typeof model === "boolean") return text === "true" ? true : text === "false" ? false : text;
  if ((typeof model === "number" || model instanceof RawNumber) && JSON_NUMBER.test(text)) {
    const parsed = parseOrderedJson(text);
    if (typeof parsed === "number" || parsed instanceof RawNumber) return parsed;
  }
  return text;
}

interface Slot {
  container: Container;
  name: string;
}

// The text the editor shows for a key path in the patched document.
function shownLeaf(doc: OrderedMap, segments: readonly string[], separator: string): Slot | null {
  const spelled = leafSpelling(doc, segments, 0, separator);
  if (!spelled) return null;
  let container: Container = doc;
  for (const name of spelled.names.slice(0, -1)) container = childOf(container, name) as Container;
  return { container, name: spelled.names[spelled.names.length - 1] };
}

interface Spelling {
  /** The member names (and array indexes) from the top down to the leaf. */
  names: string[];
  leaf: unknown;
}

function isTree(v: unknown): v is OrderedMap | unknown[] | Record<string, unknown> {
  return v instanceof OrderedMap || Array.isArray(v) || isPlainObject(v);
}

// How a document (parsed in order, or a plain parsed value) spells the key path whose text the
// editor shows. Its model flattens the file member by member and keeps the last pair of a path,
// so of every split of the segments into member names this is the leaf met last, with members
// taken in the model's order (index-like names first).
function leafSpelling(c: unknown, segments: readonly string[], from: number, separator: string): Spelling | null {
  const lastSegment = from === segments.length - 1;
  if (Array.isArray(c)) {
    const segment = segments[from];
    if (!isIndex(segment)) return null;
    const child: unknown = c[Number(segment)];
    if (child === undefined) return null;
    if (lastSegment) return isTree(child) ? null : { names: [segment], leaf: child };
    const rest = isTree(child) ? leafSpelling(child, segments, from + 1, separator) : null;
    return rest && { names: [segment, ...rest.names], leaf: rest.leaf };
  }
  if (!(c instanceof OrderedMap) && !isPlainObject(c)) return null;
  const has = (n: string) => (c instanceof OrderedMap ? c.has(n) : Object.hasOwn(c, n));
  const member = (n: string): unknown => (c instanceof OrderedMap ? c.get(n) : c[n]);
  const found: { name: string; end: number }[] = [];
  let name = "";
  for (let end = from + 1; end <= segments.length; end++) {
    name = end === from + 1 ? segments[from] : name + separator + segments[end - 1];
    if (has(name)) found.push({ name, end });
  }
  if (found.length > 1) {
    const keys = c instanceof OrderedMap ? c.keys() : Object.keys(c);
    const rank = (n: string) => (isArrayIndexName(n) ? Number(n) - 2 ** 32 : keys.indexOf(n));
    found.sort((a, b) => rank(a.name) - rank(b.name));
  }
  let shown: Spelling | null = null;
  for (const { name: memberName, end } of found) {
    const child = member(memberName);
    let spelled: Spelling | null = null;
    if (end === segments.length) {
      if (!isTree(child)) spelled = { names: [memberName], leaf: child };
    } else if (isTree(child)) {
      const rest = leafSpelling(child, segments, end, separator);
      if (rest) spelled = { names: [memberName, ...rest.names], leaf: rest.leaf };
    }
    if (spelled) shown = spelled;
  }
  return shown;
}

// Names that a parsed object lists first, in ascending order, as the model sees them.
function isArrayIndexName(name: string): boolean {
  return isIndex(name) && Number(name) < 2 ** 32 - 1;
}

// False only when the path cannot address the document; a key that is simply not there counts
// as removed. Only texts go (numbers, booleans and null included), never an object or array:
// those hold other keys. In a nested file a member's own name may hold the separator ("a.b" at
// the top, or "b.c" under "a"); the model reads it as the same key path, so it goes too.
function removeKey(doc: JsonValue, path: string, nested: boolean, separator: string): string | null {
  if (!(doc instanceof OrderedMap)) return NOT_AN_OBJECT;
  if (!nested) {
    doc.delete(path);
    return null;
  }
  const segments = path.split(separator);
  const refused = walkAddresses(doc, segments, separator);
  return removeEveryReading(doc, segments, 0, separator) ? null : refused;
}

// Why the plain walk (one segment per level) cannot address the path: it meets an array with a
// non-index segment; null when it can.
function walkAddresses(doc: OrderedMap, segments: readonly string[], separator: string): string | null {
  let c: Container = doc;
  for (let i = 0; i < segments.length; i++) {
    const segment = segments[i];
    if (Array.isArray(c) && !isIndex(segment)) return listHasNo(segments.slice(0, i).join(separator), segment);
    if (i === segments.length - 1) return null;
    const child = childOf(c, segment);
    if (!isContainer(child)) return null;
    c = child;
  }
  return null;
}

// Removes the text that every split of segments[from..] into member names addresses under `c`;
// reports whether anything was removed. An array element is always one index segment.
function removeEveryReading(c: Container, segments: readonly string[], from: number, separator: string): boolean {
  let removed = false;
  if (Array.isArray(c)) {
    const segment = segments[from];
    if (!isIndex(segment)) return false;
    const index = Number(segment);
    if (from === segments.length - 1) {
      if (index >= c.length || isContainer(c[index])) return false;
      c.splice(index, 1);
      return true;
    }
    const child = c[index];
    return isContainer(child) && removeEveryReading(child, segments, from + 1, separator);
  }
  let name = "";
  for (let end = from + 1; end <= segments.length; end++) {
    name = end === from + 1 ? segments[from] : name + separator + segments[end - 1];
    if (end === segments.length) {
      if (c.has(name) && !isContainer(c.get(name)) && c.delete(name)) removed = true;
    } else {
      const child = c.get(name);
      if (isContainer(child) && removeEveryReading(child, segments, end, separator)) removed = true;
    }
  }
  return removed;
}

function scalarJson(value: null | boolean | number | string | RawNumber, escapes: EscapeStyle | undefined): string {
  if (value instanceof RawNumber) return value.source;
  if (typeof value === "string") return quote(value, escapes);
  return JSON.stringify(value);
}

// A JSON text in the file's own escaping: "/" as "\/" and non-ASCII characters as \u escapes
// (one per UTF-16 unit) where the file writes them so.
function quote(text: string, escapes: EscapeStyle | undefined): string {
  let out = JSON.stringify(text);
  if (escapes?.slash) out = out.replaceAll("/", "\\/");
  if (escapes?.nonAscii) {
    out = out.replace(/[\u0080-\uffff]/g, (ch) => {
      const hex = ch.charCodeAt(0).toString(16).padStart(4, "0");
      return "\\u" + (escapes.upperHex ? hex.toUpperCase() : hex);
    });
  }
  return out;
}

// A member's scalar as the file spelled it when it still holds that text, else fresh.
function memberJson(
  container: OrderedMap | readonly JsonValue[],
  slot: string | number,
  value: null | boolean | number | string | RawNumber,
  options: SerializeOptions,
): string {
  if (typeof value === "string") {
    const spelled = options.spellings?.values.get(container)?.get(slot);
    if (spelled && spelled.value === value) return spelled.source;
  }
  return scalarJson(value, options.escapes);
}

function keyJson(map: OrderedMap, key: string, options: SerializeOptions): string {
  return options.spellings?.keys.get(map)?.get(key) ?? quote(key, options.escapes);
}

// Whether a container holds what it held when read, down to its last member; such a container is
// written as its source, spacing and punctuation included. Verdicts are kept per write.
const verdicts = new WeakMap<Spellings, WeakMap<OrderedMap | readonly JsonValue[], boolean>>();

function untouched(value: OrderedMap | readonly JsonValue[], options: SerializeOptions): boolean {
  const spellings = options.spellings;
  const read = spellings?.containers.get(value);
  if (!spellings || !read) return false;
  let known = verdicts.get(spellings);
  if (!known) verdicts.set(spellings, (known = new WeakMap()));
  const cached = known.get(value);
  if (cached !== undefined) return cached;
  const now: (string | JsonValue)[] = [];
  if (Array.isArray(value)) now.push(...value);
  else for (const [key, member] of (value as OrderedMap).entries()) now.push(key, member);
  const same =
    now.length === read.members.length &&
    now.every((member, i) => member === read.members[i] && (!(member instanceof OrderedMap || Array.isArray(member)) || untouched(member, options)));
  known.set(value, same);
  return same;
}

// The one-line form of an array, or null when it holds an object with members.
function inlineForm(value: JsonValue, options: SerializeOptions): string | null {
  if (value instanceof OrderedMap) return value.size === 0 ? "{}" : null;
  if (Array.isArray(value)) {
    const parts: string[] = [];
    for (let i = 0; i < value.length; i++) {
      const item = value[i];
      const part = item instanceof OrderedMap || Array.isArray(item) ? inlineForm(item, options) : memberJson(value, i, item, options);
      if (part === null) return null;
      parts.push(part);
    }
    return "[" + parts.join(", ") + "]";
  }
  return scalarJson(value, options.escapes);
}

/**
 * Writes `value` in the canonical locale style: objects one member per line, arrays inline
 * when recorded so (or, when new, when they fit the line width) and expanded otherwise.
 * `column` is where the value starts on its line; `followedByComma` reserves room for a comma.
 */
export function serializeLocaleJson(
  value: JsonValue,
  options: SerializeOptions,
  depth = 0,
  column = 0,
  followedByComma = false,
): string {
  const { indent, eol } = options;
  if ((value instanceof OrderedMap || Array.isArray(value)) && untouched(value, options)) {
    return options.spellings!.containers.get(value)!.source;
  }
  if (value instanceof OrderedMap) {
    if (value.size === 0) return "{}";
    const inner = indent.repeat(depth + 1);
    const innerWidth = displayWidth(inner);
    const entries = value.entries();
    const last = entries.length - 1;
    let out = "{" + eol;
    for (let i = 0; i <= last; i++) {
      const [key, member] = entries[i];
      const keyPart = keyJson(value, key, options) + ": ";
      const memberColumn = Array.isArray(member) ? innerWidth + displayWidth(keyPart) : 0;
      out +=
        inner +
        keyPart +
        (member instanceof OrderedMap || Array.isArray(member)
          ? serializeLocaleJson(member, options, depth + 1, memberColumn, i < last)
          : memberJson(value, key, member, options));
      if (i < last) out += "," + eol;
    }
    return out + eol + indent.repeat(depth) + "}";
  }
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    const inline = inlineForm(value, options);
    const layout = options.layouts?.get(value);
    if (
      inline !== null &&
      (layout === "inline" ||
        (layout === undefined && column + displayWidth(inline) + (followedByComma ? 1 : 0) <= options.lineWidth))
    ) {
      return inline;
    }
    const inner = indent.repeat(depth + 1);
    const innerWidth = displayWidth(inner);
    const last = value.length - 1;
    let out = "[" + eol;
    for (let i = 0; i <= last; i++) {
      const item = value[i];
      out +=
        inner +
        (item instanceof OrderedMap || Array.isArray(item)
          ? serializeLocaleJson(item, options, depth + 1, innerWidth, i < last)
          : memberJson(value, i, item, options));
      if (i < last) out += "," + eol;
    }
    return out + eol + indent.repeat(depth) + "]";
  }
  return scalarJson(value, options.escapes);
}
