// Height estimates of grid rows before they are measured; close enough that the scroll bar is
// about right on first paint.
import type { Cell, Row } from "@/locale/localeModel";
import { isHugeValue, previewHead } from "./hugeValue";

export const ROW_HEADER_HEIGHT = 28;
export const CELL_MIN_HEIGHT = 40;
export const VARIANT_HEADER_HEIGHT = 22;
export const VARIANT_SEPARATOR = 1;
export const LINE_HEIGHT_ESTIMATE = 20;
export const CELL_PADDING_ESTIMATE = 16;
export const CHARS_PER_LINE_ESTIMATE = 38;
/** The line under a huge value's preview. */
export const PREVIEW_NOTE_HEIGHT = 20;
export const RENDER_REACH = 700;
export const OVERSCAN = 4;

export type ViewMode = "responsive" | "two" | "one";

/** Estimated height of one column's text: wrapped lines × 20 + 16, at least `minimum`; a huge value's preview and its note. */
export function textHeight(text: string, minimum = CELL_MIN_HEIGHT): number {
  if (isHugeValue(text)) return textHeight(previewHead(text), minimum) + PREVIEW_NOTE_HEIGHT;
  // Called for every unmeasured row: walks the line breaks without splitting the text.
  let lines = 0;
  let start = 0;
  for (;;) {
    const end = text.indexOf("\n", start);
    const length = (end < 0 ? text.length : end) - start;
    lines += length === 0 ? 1 : Math.ceil(length / CHARS_PER_LINE_ESTIMATE);
    if (end < 0) break;
    start = end + 1;
  }
  return Math.max(minimum, Math.max(1, lines) * LINE_HEIGHT_ESTIMATE + CELL_PADDING_ESTIMATE);
}

function stacked(values: ReadonlyMap<string, Cell>, columns: readonly string[], skip: string | null = null): number {
  let total = 0;
  for (const language of columns) if (language !== skip) total += textHeight(values.get(language)?.value ?? "") + 1;
  return total;
}

/** Height of one set of cells (a row's own or a variant's) under the view mode's layout. */
export function cellsHeight(
  values: ReadonlyMap<string, Cell>,
  columns: readonly string[],
  sourceLanguage: string,
  viewMode: ViewMode,
): number {
  const hasSource = columns.includes(sourceLanguage);
  if (viewMode !== "one" && hasSource && columns.length > 1) {
    return Math.max(textHeight(values.get(sourceLanguage)?.value ?? "") + 1, stacked(values, columns, sourceLanguage));
  }
  return stacked(values, columns);
}

export interface EstimateInput {
  columns: readonly string[];
  sourceLanguage: string;
  viewMode: ViewMode;
  expanded: boolean;
  collapsed: boolean;
}

/** The row's height until it is measured; drafts are not looked at. */
export function estimateRowHeight(row: Row, { columns, sourceLanguage, viewMode, expanded, collapsed }: EstimateInput): number {
  if (collapsed) return ROW_HEADER_HEIGHT;
  let total = ROW_HEADER_HEIGHT;
  if (row.isPluralGroup && expanded) {
    if (row.ownKey) total += VARIANT_HEADER_HEIGHT + cellsHeight(row.values, columns, sourceLanguage, viewMode) + VARIANT_SEPARATOR;
    for (const variant of row.variants) {
      const shown = columns.filter((language) => variant.values.has(language));
      if (shown.length > 0) total += VARIANT_HEADER_HEIGHT + cellsHeight(variant.values, shown, sourceLanguage, viewMode) + VARIANT_SEPARATOR;
    }
  } else {
    total += cellsHeight(row.values, columns, sourceLanguage, viewMode);
  }
  const hasTarget = columns.some((c) => c !== sourceLanguage);
  if (hasTarget && total === ROW_HEADER_HEIGHT) total += CELL_MIN_HEIGHT;
  return total;
}
