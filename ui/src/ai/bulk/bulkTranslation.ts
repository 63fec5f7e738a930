// Which cells a bulk run fills, and the run itself: batches through the scheduler, each answer
// written as a draft at once, failures listed per cell.
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import { rowCellContext } from "@/ai/cells/cellSuggestion";
import type { CellRef } from "@/locale/cellKeys";
import { refusalText, type CellSeen, type WriteRefusal } from "@/editing/backgroundWrites";
import type { DraftMap } from "@/locale/drafts";
import type { Row } from "@/locale/localeModel";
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

// A cell whose file holds something else on its key's path cannot hold a text: it is never filled.
function fillableCells(row: Row, languages: readonly string[]): CellRef[] {
  const own = languages.filter((language) => row.values.get(language)?.kind !== "blocked");
  if (!row.isPluralGroup) return own.map((language) => ({ language, rowId: row.rowId }));
  const refs: CellRef[] = row.ownKey ? own.map((language) => ({ language, rowId: row.rowId })) : [];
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
  /**
   * Writes answers as the cells' drafts, many at once; per answer its refusal or null. A refusal
   * becomes the cell's error and it counts as failed.
   */
  writeMany: (answers: readonly BulkAnswer[]) => readonly (WriteRefusal | null)[];
  onProgress?: (progress: BulkProgress) => void;
  sleep?: (ms: number) => Promise<void>;
  /** Aborting it cancels the run, as `cancel` does. */
  signal?: AbortSignal;
}

export interface BulkAnswer {
  cell: BulkCell;
  value: string;
}

/** How long answers gather before they are written together: the drafts change a few times a second, not once per cell. */
export const APPLY_EVERY_MS = 500;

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
  // Answers wait here until they are written together; the scheduler counts them done, and those
  // the editor refuses then are moved to failed.
  let waiting: BulkAnswer[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let refused = 0;
  let last: SchedulerSnapshot<BulkCell> | null = null;
  const toProgress = (snap: SchedulerSnapshot<BulkCell>): BulkProgress => ({
    done: snap.done - refused,
    failed: snap.failed + refused,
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

  const apply = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (waiting.length === 0) return;
    const answers = waiting;
    waiting = [];
    const refusals = deps.writeMany(answers);
    answers.forEach(({ cell }, i) => {
      const refusal = refusals[i];
      if (!refusal) return;
      refused++;
      errors.push({ rowId: cell.rowId, language: cell.language, message: refusalText[refusal] });
    });
    if (last !== null) deps.onProgress?.(toProgress(last));
  };

  const onItemSettled = (cell: BulkCell, outcome: ItemOutcome) => {
    if (outcome.kind === "error") {
      errors.push({ rowId: cell.rowId, language: cell.language, message: outcome.message });
      return;
    }
    waiting.push({ cell, value: outcome.text });
    timer ??= setTimeout(apply, APPLY_EVERY_MS);
  };

  const run = MixedScheduler<BulkCell>({
    items: input.cells,
    dispatch,
    onItemSettled,
    onProgress: (snap) => {
      last = snap;
      deps.onProgress?.(toProgress(snap));
    },
    ...(deps.sleep ? { sleep: deps.sleep } : {}),
  });
  const signal = deps.signal;
  if (signal) {
    if (signal.aborted) run.cancel();
    else signal.addEventListener("abort", () => run.cancel(), { once: true });
  }
  const promise = run.promise.then((snap) => {
    last = snap;
    apply();
    return toProgress(snap);
  });
  return { promise, cancel: run.cancel };
}
