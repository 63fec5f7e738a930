import { CELL_KEY_SEPARATOR, formatCellKey, formatRowId, parseCellKeyShared, rowIdReader, type CellRef, type RowIdReader } from "./cellKeys";
import { draftOrigin, type DraftMap } from "./drafts";
import { EMPTY_SEPARATOR_MESSAGE, pluralSuffixProblem } from "./formatChecks";
import { LanguageCells, type Cell, type CellKind } from "./languageCells";
import { checkNestingDepth, JsonSyntaxError, OrderedJsonParser, OrderedMap, RawNumber, splitByteOrderMark, type JsonValue } from "./orderedJson";
import { otherSuffixOf, projectPluralForms, suffixCategory, type ProjectPluralForms } from "./pluralForms";
import type { LocaleFile, LocaleProject } from "./types";

export type { Cell } from "./languageCells";

export interface PluralVariant {
  readonly suffix: string;
  readonly label: string;
  /** Language → cell, for the languages that have this form: their rules ask for it, or their file holds it. */
  readonly values: ReadonlyMap<string, Cell>;
  /** The languages whose rules ask for this form: only their cells count; absent, every cell counts. */
  readonly neededBy?: ReadonlySet<string>;
}

export interface Row {
  readonly rowId: string;
  readonly namespace: string;
  readonly keyPath: string;
  readonly isPluralGroup: boolean;
  readonly variants: readonly PluralVariant[];
  /** Language → cell, one entry per model language in the model's order. */
  readonly values: ReadonlyMap<string, Cell>;
  /** A plural group whose base is also a key of its own: `values` are that key's cells, not the forms' summary. */
  readonly ownKey?: boolean;
}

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

export interface LocaleModel {
  rows: readonly Row[];
  languages: readonly string[];
  sourceLanguage: string;
  parseErrors: readonly LocaleParseError[];
  byRowId: ReadonlyMap<string, Row>;
  /** Every namespace of the files read, in ascending order, also one whose files hold no keys (not one whose every file failed to parse). */
  namespaces: readonly string[];
  /** The project says flat, but some file holds nested values, so all were read as nested. */
  autoFlattened: boolean;
  /** Why the project's settings cannot be edited safely; when set, the model has no rows. */
  configError: string | null;
}

export interface FlattenOptions {
  nested: boolean;
  keySeparator: string;
}

// Shared cells: most cells of a big project are one of these two.
const EMPTY_CELL: Cell = Object.freeze({ kind: "empty", value: "" });
const SOURCE_ONLY_CELL: Cell = Object.freeze({ kind: "source-only", value: "" });

/** Plain UTF-16 code unit order, no locale rules. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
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
function withNumberSpellings(data: unknown, contents: string): unknown {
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

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function leafText(v: unknown): string {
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

function forEachFlattened(value: unknown, options: FlattenOptions, emit: PairSink): void {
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

function hasNestedMember(data: unknown): boolean {
  if (!isObject(data)) return false;
  for (const key of Object.keys(data)) {
    const v = data[key];
    if (typeof v === "object" && v !== null) return true;
  }
  return false;
}

/**
 * The base and suffix of a plural form (`suffixes`: the project's forms, `matchOrder` of
 * `projectPluralForms`), when the base has its "other" form and a second form of the same kind in
 * `allKeys`: every language has "other", so keys without it are ordinary keys ("step_one", "step_two").
 * An "other" suffix of `loneOther` (a source whose rules have only "other") is a form on its own.
 * A suffix that names no category is a form when the base has another such suffix too.
 */
export function matchPluralSuffix(
  key: string,
  suffixes: readonly string[],
  allKeys: { has(key: string): boolean },
  loneOther: ReadonlySet<string> = NO_SUFFIXES,
): { base: string; suffix: string } | null {
  for (const suffix of suffixes) {
    if (suffix === "" || key.length <= suffix.length || !key.endsWith(suffix)) continue;
    const base = key.slice(0, key.length - suffix.length);
    if (suffixCategory(suffix) === null) {
      for (const sibling of suffixes) {
        if (sibling !== suffix && suffixCategory(sibling) === null && allKeys.has(base + sibling)) return { base, suffix };
      }
      continue;
    }
    const other = otherSuffixOf(suffix);
    if (!allKeys.has(base + other)) continue;
    if (suffix === other && loneOther.has(other)) return { base, suffix };
    for (const sibling of suffixes) {
      if (sibling !== other && suffixCategory(sibling) !== null && otherSuffixOf(sibling) === other && allKeys.has(base + sibling)) {
        return { base, suffix };
      }
    }
  }
  return null;
}

const NO_SUFFIXES: ReadonlySet<string> = new Set();

function variantLabel(suffix: string): string {
  return suffix.startsWith("_") ? suffix.slice(1) : suffix;
}

function cellState(text: string | undefined, isSource: boolean, sourceText: string | undefined): Cell {
  if (text !== undefined && text !== "") return { kind: "translated", value: text };
  if (isSource) return EMPTY_CELL;
  if (sourceText !== undefined && sourceText !== "") return SOURCE_ONLY_CELL;
  return EMPTY_CELL;
}

// The keys of one namespace, each with an index, and per language the texts by key index
// (undefined: no text). Key paths are hashed once, when a file is read; everything after
// works on indexes.
interface NamespaceTexts {
  keyIndex: Map<string, number>;
  keys: string[];
  byLanguage: Map<string, (string | undefined)[]>;
  /** The nested files' member names as a tree, so a key path is joined and hashed only when first seen. */
  tree: KeyNode;
  /** Each language's file path. */
  paths: Map<string, string>;
  /** Names that one file holds as a text and another as an object or array, with their key paths. */
  mixed: Map<KeyNode, string>;
}

// One member name of a nested file: its key index when it has held a text, and the names below it.
interface KeyNode {
  index: number;
  children: Map<string, KeyNode> | null;
  /** The languages whose file holds an empty object or array here. */
  emptyIn?: Set<string>;
}

const newKeyNode = (): KeyNode => ({ index: -1, children: null });

function keyAt(ns: NamespaceTexts, path: string): number {
  let at = ns.keyIndex.get(path);
  if (at === undefined) {
    at = ns.keys.length;
    ns.keyIndex.set(path, at);
    ns.keys.push(path);
  }
  return at;
}

// Walks a nested file through the namespace's member tree, storing each text at its key index.
// Paths are built per object, and per text only when the tree has not met that text's name yet.
function fillNested(ns: NamespaceTexts, node: KeyNode, value: object, prefix: string | null, sep: string, target: (string | undefined)[], language: string): void {
  const children = (node.children ??= new Map());
  const visit = (name: string, child: unknown) => {
    let next = children.get(name);
    if (!next) children.set(name, (next = newKeyNode()));
    if (typeof child === "object" && child !== null) {
      const path = prefix === null ? name : prefix + sep + name;
      // A text here in another file: the two cannot both be saved.
      if (next.index >= 0) ns.mixed.set(next, path);
      if (Object.keys(child).length === 0) (next.emptyIn ??= new Set()).add(language);
      fillNested(ns, next, child, path, sep, target, language);
      return;
    }
    if (next.index < 0) next.index = keyAt(ns, prefix === null ? name : prefix + sep + name);
    if (next.children !== null && !ns.mixed.has(next)) ns.mixed.set(next, ns.keys[next.index]);
    target[next.index] = leafText(child);
  };
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) visit(String(i), value[i]);
  } else {
    const obj = value as Record<string, unknown>;
    for (const key of Object.keys(obj)) visit(key, obj[key]);
  }
}

type TextColumns = readonly ((string | undefined)[] | undefined)[];

function cellsFor(keyAt: number, texts: TextColumns, sourceIndex: number, index: ReadonlyMap<string, number>, blocked?: ReadonlyMap<number, string>): LanguageCells {
  const sourceText = texts[sourceIndex]?.[keyAt];
  const cells = new Array<Cell>(texts.length);
  for (let i = 0; i < texts.length; i++) {
    const reason = blocked?.get(i);
    cells[i] = reason !== undefined ? { kind: "blocked", value: "", reason } : cellState(texts[i]?.[keyAt], i === sourceIndex, sourceText);
  }
  return new LanguageCells(index, cells);
}

// The cells that cannot hold a text (key index → language position → why), where one file holds a
// key as a text and another holds keys below it: a text on the way has no place for keys below it,
// and an object or array has no place for a text.
function blockedCells(ns: NamespaceTexts, texts: TextColumns, languages: readonly string[]): Map<number, Map<number, string>> {
  const out = new Map<number, Map<number, string>>();
  const block = (keyIndex: number, language: number, reason: string) => {
    let byLanguage = out.get(keyIndex);
    if (!byLanguage) out.set(keyIndex, (byLanguage = new Map()));
    if (!byLanguage.has(language)) byLanguage.set(language, reason);
  };
  for (const [node, path] of ns.mixed) {
    const below: number[] = [];
    let allIndexes = true;
    const walk = (n: KeyNode) => {
      for (const [name, child] of n.children ?? []) {
        if (n === node && !/^(?:0|[1-9]\d*)$/.test(name)) allIndexes = false;
        if (child.index >= 0) below.push(child.index);
        walk(child);
      }
    };
    walk(node);
    languages.forEach((language, i) => {
      const column = texts[i];
      const file = ns.paths.get(language) ?? language;
      const holdsText = node.index >= 0 && column?.[node.index] !== undefined;
      if (holdsText) {
        for (const k of below) {
          if (column?.[k] === undefined) block(k, i, `${file} holds ${path} as a single text, so it has no place for ${ns.keys[k]}.`);
        }
        return;
      }
      const holdsKeys = node.emptyIn?.has(language) === true || below.some((k) => column?.[k] !== undefined);
      if (holdsKeys && node.index >= 0) {
        block(node.index, i, `${file} holds ${path} as ${allIndexes ? "a list" : "a group of keys"}, so it has no place for a single text there.`);
      }
    });
  }
  return out;
}

// The cells of one plural form: a cell for each language whose rules ask for the form or whose
// file holds it. A form the source language does not have takes the source's "other" text as
// the text a translation is made from.
function formCells(
  keyAt: number | undefined,
  otherAt: number | undefined,
  texts: TextColumns,
  sourceIndex: number,
  index: ReadonlyMap<string, number>,
  shown: (languageAt: number) => boolean,
): LanguageCells {
  const at = (i: number, k: number | undefined) => (k === undefined ? undefined : texts[i]?.[k]);
  const sourceText = shown(sourceIndex) ? at(sourceIndex, keyAt) : at(sourceIndex, otherAt);
  const cells = new Array<Cell | undefined>(texts.length);
  for (let i = 0; i < texts.length; i++) {
    if (shown(i)) cells[i] = cellState(at(i, keyAt), i === sourceIndex, sourceText);
  }
  return new LanguageCells(index, cells);
}

/** The settings problem that makes the project's keys unmappable, or null. */
export function projectConfigError(project: LocaleProject, nestedFiles: boolean): string | null {
  if (nestedFiles && project.format.keySeparator === "") return EMPTY_SEPARATOR_MESSAGE;
  if (project.plurals.enabled) return pluralSuffixProblem(project.plurals.suffixes);
  return null;
}

/** Builds the editor's table of one project from its locale files. */
export function buildLocaleModel(files: readonly LocaleFile[], project: LocaleProject): LocaleModel {
  const sourceLanguage = project.sourceLanguage;
  const keySeparator = project.format.keySeparator;

  // Each file is parsed and flattened at once so its tree dies young. Until a nested file
  // turns up in a flat project, the files seen have no object or array members, and for
  // them flat and nested flattening give the same pairs.
  const errors: LocaleParseError[] = [];
  const buckets = new Map<string, NamespaceTexts>();
  const languageSet = new Set<string>([sourceLanguage]);
  let autoFlattened = false;
  for (const file of files) {
    const { files: parsed, errors: failed } = parseLocaleFiles([file]);
    if (failed.length > 0) {
      errors.push(...failed);
      continue;
    }
    const data = withNumberSpellings(parsed[0].data, file.contents);
    if (!project.format.nested && !autoFlattened && hasNestedMember(data)) autoFlattened = true;
    languageSet.add(file.language);
    let ns = buckets.get(file.namespace);
    if (!ns) buckets.set(file.namespace, (ns = { keyIndex: new Map(), keys: [], byLanguage: new Map(), tree: newKeyNode(), paths: new Map(), mixed: new Map() }));
    ns.paths.set(file.language, file.path);
    let column = ns.byLanguage.get(file.language);
    if (!column) ns.byLanguage.set(file.language, (column = []));
    if (!isObject(data)) continue;
    if (project.format.nested || autoFlattened) {
      fillNested(ns, ns.tree, data, null, keySeparator, column, file.language);
    } else {
      for (const key of Object.keys(data)) column[keyAt(ns, key)] = leafText(data[key]);
    }
  }
  const nested = project.format.nested || autoFlattened;
  const languages = [...languageSet].sort(compareCodeUnits);

  const configError = projectConfigError(project, nested);
  const namespaces = [...buckets.keys()].sort(compareCodeUnits);
  const rows: Row[] = [];
  if (configError === null) {
    const index = LanguageCells.indexOf(languages);
    const sourceIndex = index.get(sourceLanguage)!;
    const plurals = projectPluralForms(project, languages);
    for (const namespace of namespaces) {
      appendNamespaceRows(rows, namespace, buckets.get(namespace)!, languages, index, sourceIndex, plurals);
    }
  }
  const byRowId = new Map<string, Row>();
  for (const row of rows) byRowId.set(row.rowId, row);
  return { rows, languages, sourceLanguage, parseErrors: errors, byRowId, namespaces, autoFlattened, configError };
}

function appendNamespaceRows(
  rows: Row[],
  namespace: string,
  ns: NamespaceTexts,
  languages: readonly string[],
  index: ReadonlyMap<string, number>,
  sourceIndex: number,
  plurals: ProjectPluralForms,
): void {
  const { keyIndex, keys } = ns;
  const texts: TextColumns = languages.map((l) => ns.byLanguage.get(l));
  const blocked = ns.mixed.size > 0 ? blockedCells(ns, texts, languages) : null;
  const suffixes = plurals.matchOrder;

  // Group key → forms seen (null: none), and whether the group key is a key of its own.
  const groups = new Map<string, { seen: Set<string> | null; own: boolean }>();
  const groupOf = (key: string) => {
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { seen: null, own: false }));
    return group;
  };
  for (const key of keys) {
    const match = suffixes.length > 0 ? matchPluralSuffix(key, suffixes, keyIndex, plurals.loneOther) : null;
    if (!match) {
      groupOf(key).own = true;
      continue;
    }
    (groupOf(match.base).seen ??= new Set()).add(match.suffix);
  }

  for (const groupKey of [...groups.keys()].sort(compareCodeUnits)) {
    const { seen, own } = groups.get(groupKey)!;
    const rowId = formatRowId(namespace, groupKey);
    const keyAt = keyIndex.get(groupKey);
    const plain = own ? cellsFor(keyAt!, texts, sourceIndex, index, blocked?.get(keyAt!)) : null;
    if (!seen) {
      rows.push({ rowId, namespace, keyPath: groupKey, isPluralGroup: false, variants: [], values: plain! });
      continue;
    }
    const variants = groupVariants(groupKey, seen, ns, texts, languages, index, sourceIndex, plurals);
    const values = plain ?? new LanguageCells(index, languages.map((language) => groupCell(variants, language)));
    rows.push({ rowId, namespace, keyPath: groupKey, isPluralGroup: true, variants, values, ...(own ? { ownKey: true } : {}) });
  }
}

// The forms of one group: each form of a kind the group uses that some language's rules ask for or
// some file holds; per language a cell where its rules ask for the form or its file holds the key.
function groupVariants(
  base: string,
  seen: ReadonlySet<string>,
  ns: NamespaceTexts,
  texts: TextColumns,
  languages: readonly string[],
  index: ReadonlyMap<string, number>,
  sourceIndex: number,
  plurals: ProjectPluralForms,
): PluralVariant[] {
  const kinds = new Set([...seen].map((suffix) => plurals.bySuffix.get(suffix)!.kind));
  const needs = languages.map((language) => plurals.needed.get(language)!);
  const variants: PluralVariant[] = [];
  for (const form of plurals.forms) {
    // No rules ask for a suffix that names no category: only those the keys use are forms of the group.
    if (!kinds.has(form.kind) || (form.kind === "suffix" && !seen.has(form.suffix))) continue;
    const keyAt = ns.keyIndex.get(base + form.suffix);
    // i18next reads "_zero" for a count of 0 in any language: the source's is asked of every language.
    const everyone = form.kind === "cardinal" && form.category === "zero" && keyAt !== undefined && texts[sourceIndex]?.[keyAt] !== undefined;
    const needed = (i: number) => everyone || needs[i].has(form.suffix);
    const shown = (i: number) => needed(i) || (keyAt !== undefined && texts[i]?.[keyAt] !== undefined);
    if (!languages.some((_, i) => shown(i))) continue;
    const otherAt = ns.keyIndex.get(base + otherSuffixOf(form.suffix));
    const neededBy = new Set(languages.filter((_, i) => needed(i)));
    const values = formCells(keyAt, otherAt, texts, sourceIndex, index, shown);
    variants.push({ suffix: form.suffix, label: variantLabel(form.suffix), values, neededBy });
  }
  return variants;
}

function groupCell(variants: readonly PluralVariant[], language: string): Cell {
  let translated = false;
  let sourceOnly = false;
  let value = "";
  for (const variant of variants) {
    const cell = variant.values.get(language);
    if (!cell) continue;
    if (cell.kind === "translated") translated = true;
    else if (cell.kind === "source-only") sourceOnly = true;
    if (value === "" && cell.value !== "") value = cell.value;
  }
  const kind: CellKind = translated ? "translated" : sourceOnly ? "source-only" : "empty";
  if (value === "") return kind === "empty" ? EMPTY_CELL : kind === "source-only" ? SOURCE_ONLY_CELL : { kind, value };
  return { kind, value };
}

/**
 * The text `translatedValuesByCellKey` holds for one cell key, read from a model already built:
 * the cell's value when it is translated, else undefined.
 */
export function translatedValueOf(model: LocaleModel, cellKey: string): string | undefined {
  const ref = parseCellKeyShared(cellKey);
  const row = model.byRowId.get(ref.rowId);
  if (ref.variantSuffix !== undefined && row?.isPluralGroup) {
    const cell = row.variants.find((v) => v.suffix === ref.variantSuffix)?.values.get(ref.language);
    if (cell) return cell.kind === "translated" ? cell.value : undefined;
  }
  // A plain key whose own name holds "::_" reads back like a variant.
  const plainId = ref.variantSuffix === undefined ? ref.rowId : ref.rowId + CELL_KEY_SEPARATOR + ref.variantSuffix;
  const plain = model.byRowId.get(plainId);
  if (!plain || (plain.isPluralGroup && !plain.ownKey)) return undefined;
  const cell = plain.values.get(ref.language);
  return cell?.kind === "translated" ? cell.value : undefined;
}

/** Cell key → text of every translated cell of the project's files. */
export function translatedValuesByCellKey(files: readonly LocaleFile[], project: LocaleProject): Map<string, string> {
  const model = buildLocaleModel(files, project);
  const out = new Map<string, string>();
  for (const row of model.rows) {
    if (row.isPluralGroup) {
      for (const variant of row.variants) {
        for (const [language, cell] of variant.values) {
          if (cell.kind === "translated") {
            out.set(formatCellKey({ language, rowId: row.rowId, variantSuffix: variant.suffix }), cell.value);
          }
        }
      }
    }
    if (!row.isPluralGroup || row.ownKey) {
      for (const [language, cell] of row.values) {
        if (cell.kind === "translated") out.set(formatCellKey({ language, rowId: row.rowId }), cell.value);
      }
    }
  }
  return out;
}

/**
 * Cell key → text of every key the project's files hold, an empty text too: unlike
 * translatedValuesByCellKey, a key whose value is "" is there, apart from a key that is not.
 */
export function savedValuesByCellKey(files: readonly LocaleFile[], project: LocaleProject): Map<string, string> {
  const model = buildLocaleModel(files, project);
  const options = { nested: project.format.nested || model.autoFlattened, keySeparator: project.format.keySeparator };
  // language, namespace and key path of every key a file holds, joined by NUL
  const held = new Set<string>();
  for (const file of parseLocaleFiles(files).files) {
    forEachFlattened(file.data, options, (path) => held.add(`${file.language}\u0000${file.namespace}\u0000${path}`));
  }
  const out = new Map<string, string>();
  const take = (cells: ReadonlyMap<string, Cell>, namespace: string, keyPath: string, ref: Omit<CellRef, "language">) => {
    for (const [language, cell] of cells) {
      if (held.has(`${language}\u0000${namespace}\u0000${keyPath}`)) out.set(formatCellKey({ ...ref, language }), cell.kind === "translated" ? cell.value : "");
    }
  };
  for (const row of model.rows) {
    for (const variant of row.variants) take(variant.values, row.namespace, row.keyPath + variant.suffix, { rowId: row.rowId, variantSuffix: variant.suffix });
    if (!row.isPluralGroup || row.ownKey) take(row.values, row.namespace, row.keyPath, { rowId: row.rowId });
  }
  return out;
}

/** Every cell of `row` in the given languages; one reference per variant for a plural group, after its own key's. */
export function rowCellRefs(row: Row, languages: readonly string[]): CellRef[] {
  const refs: CellRef[] = [];
  for (const language of languages) {
    if (!row.isPluralGroup || row.ownKey) refs.push({ language, rowId: row.rowId });
    for (const variant of row.variants) refs.push({ language, rowId: row.rowId, variantSuffix: variant.suffix });
  }
  return refs;
}

/** The separator a new key may use: the project's one for nested files, "" for flat ones. */
export function newKeySeparator(project: LocaleProject, model: LocaleModel | null | undefined): string {
  if (!model) return "";
  return project.format.nested || model.autoFlattened ? project.format.keySeparator : "";
}

/** Row ids that exist only as drafts (plain cell keys of rows the model does not have). */
// Per draft map: the plain draft keys of each row the model lacks, counted. Derived from the map a
// commit was made from when that one is known, so a commit does not read every stored draft again.
interface PendingRows {
  model: LocaleModel;
  counts: ReadonlyMap<string, number>;
  ids: ReadonlySet<string>;
}
const pendingRows = new WeakMap<DraftMap, PendingRows>();

function newRowIdOf(model: LocaleModel, key: string): string | null {
  const ref = parseCellKeyShared(key);
  if (ref.variantSuffix !== undefined) return null;
  if (ref.rowId === "" || !ref.rowId.includes(":") || model.byRowId.has(ref.rowId)) return null;
  return ref.rowId;
}

/** Row ids that exist only as drafts (plain cell keys of rows the model does not have); shared, do not change it. */
export function pendingNewRowIds(model: LocaleModel, drafts: DraftMap): ReadonlySet<string> {
  const known = pendingRows.get(drafts);
  if (known?.model === model) return known.ids;
  const origin = draftOrigin(drafts, (map) => pendingRows.get(map)?.model === model);
  let counts: Map<string, number>;
  if (origin && origin.from !== drafts) {
    const before = origin.from;
    counts = new Map(pendingRows.get(before)!.counts);
    for (const key of new Set(origin.keys)) {
      const rowId = newRowIdOf(model, key);
      if (rowId === null) continue;
      const delta = (drafts.has(key) ? 1 : 0) - (before.has(key) ? 1 : 0);
      if (delta === 0) continue;
      const count = (counts.get(rowId) ?? 0) + delta;
      if (count > 0) counts.set(rowId, count);
      else counts.delete(rowId);
    }
  } else {
    counts = new Map();
    for (const key of drafts.keys()) {
      const rowId = newRowIdOf(model, key);
      if (rowId !== null) counts.set(rowId, (counts.get(rowId) ?? 0) + 1);
    }
  }
  const entry = { model, counts, ids: new Set(counts.keys()) };
  pendingRows.set(drafts, entry);
  return entry.ids;
}

const readers = new WeakMap<readonly string[], RowIdReader>();

/**
 * The namespace and key path of a row id: the model's row's own, else (a key that exists only as
 * drafts, or no longer exists) read with the model's namespaces; null for an id without ":".
 */
export function rowKeyOf(model: Pick<LocaleModel, "byRowId" | "namespaces">, rowId: string): { namespace: string; keyPath: string } | null {
  const row = model.byRowId.get(rowId);
  if (row) return { namespace: row.namespace, keyPath: row.keyPath };
  let read = readers.get(model.namespaces);
  if (!read) readers.set(model.namespaces, (read = rowIdReader(model.namespaces)));
  return read(rowId);
}

function compareRows(a: Row, b: Row): number {
  return compareCodeUnits(a.namespace, b.namespace) || compareCodeUnits(a.keyPath, b.keyPath);
}

/** The model's rows plus one row per draft-only key, in row order; the model's own list when there are none. */
export function newKeyRows(model: LocaleModel, drafts: DraftMap, sourceLanguage: string): readonly Row[] {
  const ids = pendingNewRowIds(model, drafts);
  if (ids.size === 0) return model.rows;
  const added: Row[] = [];
  const index = LanguageCells.indexOf(model.languages);
  for (const rowId of ids) {
    // Pending ids always hold ":", so they always read.
    const { namespace, keyPath } = rowKeyOf(model, rowId)!;
    const sourceDraft = drafts.get(formatCellKey({ language: sourceLanguage, rowId }));
    const other = sourceDraft ? SOURCE_ONLY_CELL : EMPTY_CELL;
    const values = new LanguageCells(
      index,
      model.languages.map((language) => (language === sourceLanguage ? EMPTY_CELL : other)),
    );
    added.push({ rowId, namespace, keyPath, isPluralGroup: false, variants: [], values });
  }
  added.sort(compareRows);
  const merged: Row[] = [];
  let i = 0;
  let j = 0;
  while (i < model.rows.length || j < added.length) {
    if (j >= added.length || (i < model.rows.length && compareRows(model.rows[i], added[j]) <= 0)) {
      merged.push(model.rows[i++]);
    } else {
      merged.push(added[j++]);
    }
  }
  return merged;
}

/**
 * The row ids whose key path holds a text in a source-language file, also a plural group's own
 * key ("item" beside "item_one"), whose row id is the group's: a key below it would replace its text.
 */
export function sourceTextRowIds(files: readonly LocaleFile[], project: LocaleProject, model: LocaleModel): Set<string> {
  const separator = newKeySeparator(project, model);
  const options = { nested: separator !== "", keySeparator: separator };
  const ids = new Set<string>();
  const { files: parsed } = parseLocaleFiles(files.filter((file) => file.language === model.sourceLanguage));
  for (const file of parsed) {
    forEachFlattened(file.data, options, (path) => ids.add(formatRowId(file.namespace, path)));
  }
  return ids;
}

/** The row ids of the model's plural groups. */
export function pluralGroupRowIds(model: LocaleModel): Set<string> {
  return new Set(model.rows.filter((row) => row.isPluralGroup).map((row) => row.rowId));
}

/** Every row id of the model plus the plain-key id each plural variant would have. */
export function allRowIds(model: LocaleModel): Set<string> {
  const ids = new Set<string>();
  for (const row of model.rows) {
    ids.add(row.rowId);
    for (const variant of row.variants) ids.add(row.rowId + variant.suffix);
  }
  return ids;
}

export interface NewKeyInput {
  keyPath: string;
  separator: string;
  namespace: string;
  existingRowIds: ReadonlySet<string>;
  pendingRowIds: ReadonlySet<string>;
  /** Row ids of plural groups: taken as keys, though no member of that name holds a text. */
  pluralGroupRowIds?: ReadonlySet<string>;
  /** Row ids whose key path holds a text in the source file, also one a plural group hides. */
  sourceTextRowIds?: ReadonlySet<string>;
}

export type NewKeyVerdict = { ok: true } | { ok: false; message: string };

/** Checks a key typed in the Add key dialog. */
export function validateNewKey(input: NewKeyInput): NewKeyVerdict {
  const key = input.keyPath.trim();
  const sep = input.separator;
  if (key === "") return { ok: false, message: "Enter a key." };
  // Cell keys join language, row id and variant with "::"; a key holding it could not be read back.
  if (key.includes(CELL_KEY_SEPARATOR)) return { ok: false, message: `Key can't contain "${CELL_KEY_SEPARATOR}".` };
  if (sep !== "") {
    if (key.startsWith(sep) || key.endsWith(sep)) {
      return { ok: false, message: `Key can't start or end with "${sep}".` };
    }
    if (key.split(sep).some((s) => s === "")) {
      return { ok: false, message: `Key can't contain an empty segment ("${sep}${sep}").` };
    }
  }
  const rowId = formatRowId(input.namespace, key);
  const known = (id: string) => input.existingRowIds.has(id) || input.pendingRowIds.has(id);
  if (known(rowId)) return { ok: false, message: "That key already exists." };
  if (sep !== "") {
    // In nested files a key and a key below it cannot both hold a value: saving would
    // replace the existing text by an object, or the existing keys by a text.
    const holdsText = (id: string) =>
      (known(id) && !input.pluralGroupRowIds?.has(id)) || input.sourceTextRowIds?.has(id) === true;
    const segments = key.split(sep);
    for (let n = 1; n < segments.length; n++) {
      const prefix = segments.slice(0, n).join(sep);
      if (holdsText(formatRowId(input.namespace, prefix))) {
        return { ok: false, message: `"${prefix}" already holds a text, so it can't have keys below it.` };
      }
    }
    const below = rowId + sep;
    for (const ids of [input.existingRowIds, input.pendingRowIds]) {
      for (const id of ids) {
        if (id.startsWith(below)) return { ok: false, message: `"${key}" already has keys below it, so it can't hold a text.` };
      }
    }
  }
  return { ok: true };
}
