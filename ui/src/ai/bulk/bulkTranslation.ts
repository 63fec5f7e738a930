// Which cells a bulk run fills, and the run itself: batches through the scheduler, each answer
// written as a draft at once, failures listed per cell.
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import { rowCellContext } from "@/ai/cells/cellSuggestion";
import type { CellRef } from "@/editor/model/cellKeys";
import { refusalText, type CellSeen, type WriteRefusal } from "@/editor/state/backgroundWrites";
import type { DraftMap } from "@/editor/model/drafts";
import type { Row } from "@/editor/model/localeModel";
import { buildPromptContext, type PromptRecord } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { MixedScheduler, type ItemOutcome, type SchedulerSnapshot } from "./scheduler";

export interface BulkCell {
  rowId: string;
  language: string;
  variantSuffix?: string;
  sourceText: string;
  /** The draft, else the saved value, when the cell was collected. */
  currentTargetText: string;
  baseline: string;
  keyPath: string;
  namespace: string;
}

export interface CollectBulkCellsInput {
  rows: readonly Row[];
  sourceLanguage: string;
  selectedLanguages: readonly string[];
  drafts: DraftMap;
  overwrite: boolean;
}

/**
 * The cells to fill: per row (its own key, then each plural form), each selected language but
 * the source that has the cell; a plural form only where the language's rules ask for it.
 */
export function collectBulkCells({ rows, sourceLanguage, selectedLanguages, drafts, overwrite }: CollectBulkCellsInput): BulkCell[] {
  const targets = selectedLanguages.filter((l) => l !== sourceLanguage);
  const cells: BulkCell[] = [];
  for (const row of rows) {
    for (const ref of fillableCells(row, targets)) {
      const context = rowCellContext(row, ref, sourceLanguage, drafts);
      if (!context || context.sourceText === "") continue;
      if (!overwrite && context.currentTargetText !== "") continue;
      const { sourceText, currentTargetText, baseline, keyPath, namespace } = context;
      cells.push({ ...ref, sourceText, currentTargetText, baseline, keyPath, namespace });
    }
  }
  return cells;
}

function fillableCells(row: Row, languages: readonly string[]): CellRef[] {
  if (!row.isPluralGroup) return languages.map((language) => ({ language, rowId: row.rowId }));
  const refs: CellRef[] = row.ownKey ? languages.map((language) => ({ language, rowId: row.rowId })) : [];
  for (const variant of row.variants) {
    for (const language of languages) {
      if (variant.values.has(language) && (variant.neededBy?.has(language) ?? true)) {
        refs.push({ language, rowId: row.rowId, variantSuffix: variant.suffix });
      }
    }
  }
  return refs;
}

export interface BulkError {
  rowId: string;
  language: string;
  message: string;
}

export interface BulkProgress {
  done: number;
  failed: number;
  retrying: number;
  inFlight: number;
  cancelled: boolean;
  errors: BulkError[];
}

export const EMPTY_BULK_PROGRESS: BulkProgress = Object.freeze({ done: 0, failed: 0, retrying: 0, inFlight: 0, cancelled: false, errors: [] }) as BulkProgress;

export interface BulkRunInput {
  cells: readonly BulkCell[];
  project: Pick<ProjectConfig, "languageBcp47" | "sourceLanguage">;
  sourceLang: string;
  prompts: PromptRecord;
}

export interface BulkRunDeps {
  aiSuggestBatch: (req: BatchSuggestRequest) => Promise<{ texts: string[] }>;
  /** Writes one answer as the cell's draft; a refusal becomes the cell's error and it counts as failed. */
  write: (cell: BulkCell, value: string) => WriteRefusal | null;
  onProgress?: (progress: BulkProgress) => void;
  sleep?: (ms: number) => Promise<void>;
  /** Aborting it cancels the run, as `cancel` does. */
  signal?: AbortSignal;
}

/** The cell as the run saw it when it collected it, for the check when its answer lands. */
export function bulkCellSeen(cell: BulkCell, mark: number): CellSeen {
  return { current: cell.currentTargetText, baseline: cell.baseline, sourceText: cell.sourceText, mark };
}

/** The editor cell of a bulk cell. */
export function bulkCellRef(cell: BulkCell): CellRef {
  return { language: cell.language, rowId: cell.rowId, ...(cell.variantSuffix ? { variantSuffix: cell.variantSuffix } : {}) };
}

/** Starts the run; the promise resolves with the final progress (rejects only on a crashed worker). */
export function runBulkTranslation(input: BulkRunInput, deps: BulkRunDeps): { promise: Promise<BulkProgress>; cancel: () => void } {
  const errors: BulkError[] = [];
  const toProgress = (snap: SchedulerSnapshot<BulkCell>): BulkProgress => ({
    done: snap.done,
    failed: snap.failed,
    retrying: snap.retrying,
    inFlight: snap.inFlight,
    cancelled: snap.cancelled,
    errors: [...errors],
  });

  const dispatch = async (language: string, batch: readonly BulkCell[]) => {
    const req: BatchSuggestRequest = {
      provider: "gemini",
      sourceLang: input.sourceLang,
      targetLang: language,
      ...buildPromptContext(input.prompts, input.project, language),
      items: batch.map((cell) => ({
        sourceText: cell.sourceText,
        ...(cell.currentTargetText !== "" ? { currentTargetText: cell.currentTargetText } : {}),
        keyPath: cell.keyPath,
        namespace: cell.namespace,
        ...(cell.variantSuffix ? { variantSuffix: cell.variantSuffix } : {}),
      })),
    };
    return (await deps.aiSuggestBatch(req)).texts;
  };

  const onItemSettled = (cell: BulkCell, outcome: ItemOutcome) => {
    const refused = outcome.kind === "ok" ? deps.write(cell, outcome.text) : null;
    const failure = refused ? { kind: "error" as const, message: refusalText[refused] } : undefined;
    const message = failure?.message ?? (outcome.kind === "error" ? outcome.message : null);
    if (message !== null) errors.push({ rowId: cell.rowId, language: cell.language, message });
    return failure;
  };

  const run = MixedScheduler<BulkCell>({
    items: input.cells,
    dispatch,
    onItemSettled,
    onProgress: (snap) => deps.onProgress?.(toProgress(snap)),
    ...(deps.sleep ? { sleep: deps.sleep } : {}),
  });
  const signal = deps.signal;
  if (signal) {
    if (signal.aborted) run.cancel();
    else signal.addEventListener("abort", () => run.cancel(), { once: true });
  }
  return { promise: run.promise.then(toProgress), cancel: run.cancel };
}
