// What a single-cell suggestion is built from: the selected cell's texts, the request, the labels
// of the AI section and the prompt preview. No React here.
import type { AiIntent, SuggestRequest } from "@/ai/aiTypes";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import { diffDrafts, type DraftMap } from "@/locale/drafts";
import { rowKeyOf } from "@/locale/cellQueries";
import type { Cell, LocaleModel, Row } from "@/locale/localeModel";
import { otherSuffixOf } from "@/locale/pluralForms";
import { buildPromptContext, type PromptRecord } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";

export interface CellContext {
  cell: CellRef;
  sourceText: string;
  baseline: string;
  currentTargetText: string;
  keyPath: string;
  namespace: string;
}

/**
 * The texts of `cell`; null for a plural cell without that variant, for a plural group's own
 * (folded) cell when the group has no key of its own, or for an id without ":".
 */
export function cellContextOf(cell: CellRef, model: Pick<LocaleModel, "byRowId" | "namespaces" | "sourceLanguage">, drafts: DraftMap): CellContext | null {
  const row = model.byRowId.get(cell.rowId);
  if (row) return rowCellContext(row, cell, model.sourceLanguage, drafts);
  const key = rowKeyOf(model, cell.rowId);
  if (!key) return null;
  const draft = (ref: CellRef) => drafts.get(formatCellKey(ref));
  return {
    cell,
    sourceText: draft({ ...cell, language: model.sourceLanguage }) ?? "",
    baseline: "",
    currentTargetText: draft(cell) ?? "",
    ...key,
  };
}

/**
 * The texts of `cell` of `row`. A plural form the source language does not have (Russian "few"
 * beside English "one" and "other") is translated from the source's "other" form.
 */
export function rowCellContext(row: Row, cell: CellRef, sourceLanguage: string, drafts: DraftMap): CellContext | null {
  let values: ReadonlyMap<string, Cell> | undefined;
  let source: CellRef = { ...cell, language: sourceLanguage };
  let sourceValues: ReadonlyMap<string, Cell> | undefined;
  if (cell.variantSuffix) {
    values = row.variants.find((v) => v.suffix === cell.variantSuffix)?.values;
    if (values && !values.has(sourceLanguage)) {
      const other = otherSuffixOf(cell.variantSuffix);
      source = { ...source, variantSuffix: other };
      sourceValues = row.variants.find((v) => v.suffix === other)?.values;
    }
  } else if (!row.isPluralGroup || row.ownKey) {
    values = row.values;
  }
  if (!values) return null;
  const baseline = values.get(cell.language)?.value ?? "";
  return {
    cell,
    sourceText: drafts.get(formatCellKey(source)) ?? (sourceValues ?? values).get(sourceLanguage)?.value ?? "",
    baseline,
    currentTargetText: drafts.get(formatCellKey(cell)) ?? baseline,
    keyPath: row.keyPath,
    namespace: row.namespace,
  };
}

/** The request for `context`, without an intent; the current text only when asked and non-empty. */
export function suggestRequestOf(
  context: CellContext,
  project: Pick<ProjectConfig, "languageBcp47" | "sourceLanguage">,
  prompts: PromptRecord,
  withCurrent: boolean,
): SuggestRequest {
  return {
    provider: "gemini",
    sourceLang: project.sourceLanguage,
    targetLang: context.cell.language,
    sourceText: context.sourceText,
    ...(withCurrent && context.currentTargetText !== "" ? { currentTargetText: context.currentTargetText } : {}),
    ...buildPromptContext(prompts, project, context.cell.language),
    keyPath: context.keyPath,
    namespace: context.namespace,
    ...(context.cell.variantSuffix ? { variantSuffix: context.cell.variantSuffix } : {}),
  };
}

export const runningLabels: Record<AiIntent, string> = {
  translate: "Translating…",
  rephrase: "Rephrasing…",
  shorten: "Shortening…",
  custom: "Asking AI…",
};

function cut(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length)}…` : text;
}

/** The label of an answer in "Replaced with {label}". */
export function resultLabel(intent: AiIntent, instruction = ""): string {
  switch (intent) {
    case "translate":
      return "Translate";
    case "rephrase":
      return "Rephrase";
    case "shorten":
      return "Shorten";
    case "custom":
      return `Custom: "${cut(instruction.trim(), 24)}"`;
  }
}

export interface PromptPreview {
  label: string;
  /** The prompt cut to 60 characters, in double quotes. */
  shown: string;
  full: string;
}

/** Which repository prompt shapes the answer: the language's, else the repository's, else none. */
export function promptPreviewOf(request: Pick<SuggestRequest, "languagePrompt" | "systemPrompt" | "targetLangName" | "targetLang">): PromptPreview | null {
  let label: string;
  let full: string;
  if (request.languagePrompt) {
    label = `${request.targetLangName || request.targetLang} prompt`;
    full = request.languagePrompt;
  } else if (request.systemPrompt) {
    label = "Repo prompt";
    full = request.systemPrompt;
  } else {
    return null;
  }
  return { label, shown: `"${cut(full, 60)}"`, full };
}

/**
 * The row-and-variant rests ("row id" or "row id::variant") whose source-language draft was added,
 * removed or changed between two draft maps.
 */
export function changedSourceRests(before: DraftMap, after: DraftMap, sourceLanguage: string): Set<string> {
  const prefix = `${sourceLanguage}::`;
  const { set, removed } = diffDrafts(before, after);
  const keys = [...set.map(([key]) => key), ...removed];
  return new Set(keys.filter((key) => key.startsWith(prefix)).map((key) => key.slice(prefix.length)));
}
