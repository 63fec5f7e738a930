// What several chat tools share: values with drafts applied, the key record, the limit and the
// language rules.
import type { EditorChatContext, RemovedRowValues, ToolCell } from "@/ai/chat/editorChatContext";
import { restoreCells, type CellText } from "@/locale/baseDiff";
import { formatCellKey, parseCellKey } from "@/locale/cellKeys";
import type { DraftMap } from "@/locale/drafts";
import type { Row } from "@/locale/localeModel";
import type { CellSelection } from "@/editing/selection";

export const DEFAULT_LIMIT = 25;
export const MAX_LIMIT = 100;

export interface CellValue {
  value: string;
  baseline: string;
  drafted: boolean;
}

/** The saved value of a cell (of the named plural variant when given), "" when there is none. */
export function savedValue(row: Row, language: string, variantSuffix?: string): string {
  if (variantSuffix) {
    const variant = row.variants.find((v) => v.suffix === variantSuffix);
    return variant?.values.get(language)?.value ?? "";
  }
  return row.values.get(language)?.value ?? "";
}

const NO_TEXTS: ReadonlyMap<string, string> = new Map();

/**
 * The cells that bring back a key the pull request removed, in one language, with their old
 * texts: the key's own cell, or for a plural group each form, as the removed-keys section
 * restores it (a group's base key names no member of the file).
 */
export function removedKeyCells(removed: RemovedRowValues, language: string): CellText[] {
  const row = { baseValues: removed.baseValues, currentValues: NO_TEXTS, ...(removed.variants ? { variants: removed.variants } : {}) };
  return restoreCells(row, removed.rowId, language);
}

export function cellValueWithDrafts(row: Row, language: string, drafts: DraftMap, variantSuffix?: string): CellValue {
  const baseline = savedValue(row, language, variantSuffix);
  const key = formatCellKey({ language, rowId: row.rowId, ...(variantSuffix ? { variantSuffix } : {}) });
  if (drafts.has(key)) return { value: drafts.get(key) ?? "", baseline, drafted: true };
  return { value: baseline, baseline, drafted: false };
}

export interface KeyRecord {
  key: string;
  keyPath: string;
  namespace: string;
  isPlural: boolean;
  values: Record<string, string>;
  variants?: Record<string, Record<string, string>>;
  drafted: string[];
}

export function keyRecord(row: Row, languages: readonly string[], drafts: DraftMap): KeyRecord {
  const values: Record<string, string> = {};
  const drafted: string[] = [];
  if (!row.isPluralGroup) {
    for (const language of languages) {
      const cell = cellValueWithDrafts(row, language, drafts);
      values[language] = cell.value;
      if (cell.drafted) drafted.push(language);
    }
    return { key: row.rowId, keyPath: row.keyPath, namespace: row.namespace, isPlural: false, values, drafted };
  }
  const variants: Record<string, Record<string, string>> = {};
  for (const variant of row.variants) {
    const byLanguage: Record<string, string> = {};
    // A form a language's rules do not have is no cell of that language, as in the grid.
    for (const language of languages) {
      if (!variant.values.has(language)) continue;
      const cell = cellValueWithDrafts(row, language, drafts, variant.suffix);
      byLanguage[language] = cell.value;
      if (cell.drafted && !drafted.includes(language)) drafted.push(language);
    }
    variants[variant.suffix] = byLanguage;
  }
  for (const language of languages) {
    if (!row.ownKey) {
      values[language] = savedValue(row, language);
      continue;
    }
    // A group whose base is a key of its own: its value is that key's, drafts applied.
    const cell = cellValueWithDrafts(row, language, drafts);
    values[language] = cell.value;
    if (cell.drafted && !drafted.includes(language)) drafted.push(language);
  }
  return { key: row.rowId, keyPath: row.keyPath, namespace: row.namespace, isPlural: true, values, variants, drafted };
}

/**
 * The value with drafts applied is empty. For a plural row the cells judged are those the grid
 * judges: the forms the language's rules ask for, and the group's own key when it has one.
 */
export function hasEmptyCell(row: Row, language: string, drafts: DraftMap): boolean {
  if (row.isPluralGroup && row.variants.length > 0) {
    if (row.ownKey && cellValueWithDrafts(row, language, drafts).value === "") return true;
    return row.variants.some(
      (v) => v.values.has(language) && (v.neededBy?.has(language) ?? true) && cellValueWithDrafts(row, language, drafts, v.suffix).value === "",
    );
  }
  return row.values.get(language)?.kind !== "blocked" && cellValueWithDrafts(row, language, drafts).value === "";
}

export function toolCellOfSelection(selection: CellSelection): ToolCell | null {
  if (selection.kind !== "cell") return null;
  return {
    key: selection.rowId,
    language: selection.language,
    ...(selection.variantSuffix ? { variant: selection.variantSuffix } : {}),
  };
}

/** 25 when missing or not finite; otherwise truncated and clamped to 1..100. */
export function resolveLimit(limit: number | undefined): number {
  if (limit === undefined || !Number.isFinite(limit)) return DEFAULT_LIMIT;
  return Math.min(MAX_LIMIT, Math.max(1, Math.trunc(limit)));
}

/** The languages the user is looking at: all in all-languages mode, else the source and the target. */
export function defaultLanguages(ctx: Pick<EditorChatContext, "model" | "view">): string[] {
  const { languages, sourceLanguage } = ctx.model;
  if (ctx.view.showAllLanguages) return [...languages];
  if (ctx.view.targetLanguage === sourceLanguage) return [sourceLanguage];
  return [sourceLanguage, ctx.view.targetLanguage];
}

/** Absent or empty → the defaults; ["all"] → every language; otherwise the known ones as given. */
export function resolveLanguages(ctx: Pick<EditorChatContext, "model" | "view">, given: readonly string[] | undefined): string[] {
  if (given === undefined || given.length === 0) return defaultLanguages(ctx);
  if (given.length === 1 && given[0] === "all") return [...ctx.model.languages];
  return given.filter((l) => ctx.model.languages.includes(l));
}

/** Row ids with at least one pending deletion. */
export function deletionRowIds(deletions: Iterable<string>): Set<string> {
  const ids = new Set<string>();
  for (const key of deletions) {
    const { rowId } = parseCellKey(key);
    if (rowId !== "") ids.add(rowId);
  }
  return ids;
}

export function rowsById(rows: readonly Row[]): Map<string, Row> {
  return new Map(rows.map((r) => [r.rowId, r]));
}

/** The source value of a row with drafts applied. */
export function sourceText(ctx: Pick<EditorChatContext, "model" | "drafts">, row: Row): string {
  return cellValueWithDrafts(row, ctx.model.sourceLanguage, ctx.drafts).value;
}

/** {key, keyPath, namespace, isPlural}: the short form listing tools return. */
export function keyBrief(row: Row) {
  return { key: row.rowId, keyPath: row.keyPath, namespace: row.namespace, isPlural: row.isPluralGroup };
}
