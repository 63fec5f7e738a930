// The locale model: the editor's table of one project, a row per key or plural group and a cell
// per language, built from the project's files.
import { formatRowId } from "./cellKeys";
import { EMPTY_SEPARATOR_MESSAGE, pluralSuffixProblem } from "./formatChecks";
import { cellOrText, LanguageCells, type Cell, type CellKind } from "./languageCells";
import { hasNestedMember, isObject, leafText, parseLocaleFiles, withNumberSpellings, type LocaleParseError } from "./localeReader";
import { blockedCells, fillNested, keyAt, newKeyNode, type NamespaceTexts, type TextColumns } from "./namespaceTexts";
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

// Shared cells: most cells of a big project are one of these two.
export const EMPTY_CELL: Cell = Object.freeze({ kind: "empty", value: "" });
export const SOURCE_ONLY_CELL: Cell = Object.freeze({ kind: "source-only", value: "" });

/** Plain UTF-16 code unit order, no locale rules. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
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

// A translated cell is held as its text: the cells map makes its object when it is read, and a
// model a worker sends on is never read.
function cellState(text: string | undefined, isSource: boolean, sourceText: string | undefined): Cell | string {
  if (text !== undefined && text !== "") return text;
  if (isSource) return EMPTY_CELL;
  if (sourceText !== undefined && sourceText !== "") return SOURCE_ONLY_CELL;
  return EMPTY_CELL;
}

function cellsFor(keyAt: number, texts: TextColumns, sourceIndex: number, index: ReadonlyMap<string, number>, blocked?: ReadonlyMap<number, string>): LanguageCells {
  const sourceText = texts[sourceIndex]?.[keyAt];
  const cells = new Array<Cell | string>(texts.length);
  for (let i = 0; i < texts.length; i++) {
    const reason = blocked?.get(i);
    cells[i] = reason !== undefined ? { kind: "blocked", value: "", reason } : cellState(texts[i]?.[keyAt], i === sourceIndex, sourceText);
  }
  return new LanguageCells(index, cells);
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
  const cells = new Array<Cell | string | undefined>(texts.length);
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

function groupCell(variants: readonly PluralVariant[], language: string): Cell | string {
  let translated = false;
  let sourceOnly = false;
  let value = "";
  for (const variant of variants) {
    const held = cellOrText(variant.values, language);
    if (held === undefined) continue;
    const cell = typeof held === "string" ? { kind: "translated" as const, value: held } : held;
    if (cell.kind === "translated") translated = true;
    else if (cell.kind === "source-only") sourceOnly = true;
    if (value === "" && cell.value !== "") value = cell.value;
  }
  const kind: CellKind = translated ? "translated" : sourceOnly ? "source-only" : "empty";
  if (kind === "translated") return value;
  if (value === "") return kind === "empty" ? EMPTY_CELL : SOURCE_ONLY_CELL;
  return { kind, value };
}
