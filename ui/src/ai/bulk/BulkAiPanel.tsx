// The bulk actions' AI panel: fill the shown rows' empty (or all) cells of one or every target
// language, as drafts, with live progress and a list of the cells that failed.
import { useEffect, useMemo, useRef, useState } from "react";
import { Link } from "@tanstack/react-router";
import { LoaderCircle, Sparkles, X } from "lucide-react";
import { useAiSuggestBatch, useHasAiKey } from "@/ai/aiCommands";
import { Button } from "@/components/Button";
import { AlertBox } from "@/components/AlertBox";
import type { ScopeWrites } from "@/editing/backgroundWrites";
import { errorText } from "@/lib/appError";
import type { DraftMap } from "@/locale/drafts";
import type { LocaleModel, Row } from "@/locale/localeModel";
import type { PromptRecord } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { bulkCellRef, bulkCellSeen, collectBulkCells, EMPTY_BULK_PROGRESS, runBulkTranslation, type BulkCell, type BulkError, type BulkProgress } from "./bulkTranslation";

const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

/** The one line shown while a run goes on. */
export function bulkRunningLine(progress: BulkProgress, total: number): string {
  const { inFlight, retrying, cancelled } = progress;
  const settled = progress.done + progress.failed;
  if (cancelled) return inFlight > 0 ? `Cancelling… waiting for ${inFlight} in-flight ${plural(inFlight, "cell")} to finish` : "Cancelling…";
  if (inFlight > 0) {
    return `Translating ~${inFlight} cells in parallel${retrying > 0 ? ` (${retrying} retrying)` : ""}… (${settled} of ${total} done)`;
  }
  return `Translating ${settled} of ${total}…`;
}

/** "N done · M failed", the counts line under the bar. */
export function bulkCountsLine(progress: BulkProgress): string {
  return `${progress.done} done · ${progress.failed} failed`;
}

export function bulkDoneLine(progress: BulkProgress): string {
  return `Done. ${bulkCountsLine(progress)}${progress.cancelled ? " (cancelled)" : ""}.`;
}

export interface BulkAiPanelProps {
  filteredRows: readonly Row[];
  model: LocaleModel;
  project: ProjectConfig;
  defaultTargetLanguage: string;
  defaultShowAllLanguages: boolean;
  drafts: DraftMap;
  aiPrompts: PromptRecord;
  /** The screen's background writes: answers land as drafts only where the user changed nothing since. */
  writes: ScopeWrites;
}

const ALL = "__all__";

type Phase = "idle" | "running" | "done";

function ErrorList({ errors }: { errors: readonly BulkError[] }) {
  if (errors.length === 0) return null;
  return (
    <AlertBox aria-label="Bulk translation errors" className="max-h-40 overflow-y-auto p-2 text-xs">
      <ul className="flex flex-col gap-0.5">
        {errors.map((e, i) => (
          <li key={i} className="break-words">{`${e.rowId} · ${e.language.toUpperCase()}: ${e.message}`}</li>
        ))}
      </ul>
    </AlertBox>
  );
}

const NO_CELLS: BulkCell[] = [];

export function BulkAiPanel(props: BulkAiPanelProps) {
  const { model, project, drafts } = props;
  const source = model.sourceLanguage;
  const targets = useMemo(() => model.languages.filter((l) => l !== source), [model, source]);
  const [choice, setChoice] = useState(() => (props.defaultShowAllLanguages ? ALL : props.defaultTargetLanguage));
  const [overwrite, setOverwrite] = useState(false);
  const [phase, setPhase] = useState<Phase>("idle");
  const [progress, setProgress] = useState<BulkProgress>(EMPTY_BULK_PROGRESS);
  const [total, setTotal] = useState(0);
  const [runError, setRunError] = useState<string | null>(null);
  const runRef = useRef<{ cancel: () => void } | null>(null);
  const hasKey = useHasAiKey("gemini");
  const batch = useAiSuggestBatch();

  const selected = useMemo(() => (choice === ALL ? targets : targets.filter((l) => l === choice)), [choice, targets]);
  // Only the idle panel shows and starts the cells: a run's own answers do not collect them again.
  const idle = phase === "idle";
  const cells = useMemo(
    () => (idle ? collectBulkCells({ rows: props.filteredRows, sourceLanguage: source, selectedLanguages: selected, drafts, overwrite }) : NO_CELLS),
    [idle, props.filteredRows, source, selected, drafts, overwrite],
  );

  useEffect(() => () => runRef.current?.cancel(), []);

  const keyReady = hasKey.data === true;
  const start = () => {
    setProgress(EMPTY_BULK_PROGRESS);
    setRunError(null);
    setTotal(cells.length);
    setPhase("running");
    // Leaving the scope, Discard and "Discard drafts" cancel the writer, and with it the run.
    const writer = props.writes.start("bulk");
    const mark = props.writes.mark();
    const run = runBulkTranslation(
      { cells, project, sourceLang: source, prompts: props.aiPrompts },
      {
        aiSuggestBatch: (req) => batch.mutateAsync(req),
        writeMany: (answers) => writer.writeMany(answers.map(({ cell, value }) => ({ cell: bulkCellRef(cell), value, seen: bulkCellSeen(cell, mark) }))),
        onProgress: setProgress,
        signal: writer.signal,
      },
    );
    runRef.current = run;
    run.promise.then(
      (final) => setProgress(final),
      (error: unknown) => setRunError(errorText(error)),
    ).finally(() => {
      writer.finish();
      if (runRef.current === run) runRef.current = null;
      setPhase("done");
    });
  };

  return (
    <section className="flex flex-col gap-3 text-sm" aria-label="AI translation">
      <h3 className="flex items-center gap-1.5 font-semibold">
        <Sparkles className="h-4 w-4" aria-hidden="true" />
        AI translation
      </h3>
      {phase === "idle" ? (
        <>
          <dl className="grid grid-cols-[auto_1fr] items-center gap-x-3 gap-y-1.5">
            <dt className="text-muted-foreground">From</dt>
            <dd className="uppercase">{source}</dd>
            <dt className="text-muted-foreground">To</dt>
            <dd>
              <select
                aria-label="Target language for bulk translation"
                className="w-full rounded-md border border-border bg-background px-1.5 py-1"
                value={choice}
                onChange={(event) => setChoice(event.target.value)}
              >
                <option value={ALL}>All languages</option>
                {targets.map((l) => (
                  <option key={l} value={l}>
                    {l.toUpperCase()}
                  </option>
                ))}
              </select>
            </dd>
            <dt className="text-muted-foreground">Provider</dt>
            <dd>Gemini (gemini-flash-latest)</dd>
          </dl>
          <label className="flex items-center gap-2">
            <input type="checkbox" aria-label="Include translated cells (overwrite existing)" checked={overwrite} onChange={(event) => setOverwrite(event.target.checked)} />
            Include translated (overwrite)
          </label>
          <p data-testid="bulk-count">{`Will translate: ${cells.length} ${plural(cells.length, "cell")}.`}</p>
          <div className="flex items-center gap-3">
            <Button size="sm" disabled={cells.length === 0 || !keyReady} title={hasKey.data === false ? "Add an AI key in Settings" : undefined} onClick={start}>
              Start
            </Button>
            {hasKey.data === false ? (
              <Link to="/settings" className="text-xs underline">
                Add AI key
              </Link>
            ) : null}
          </div>
        </>
      ) : null}
      {phase === "running" ? (
        <>
          <p className="flex items-center gap-2" data-testid="bulk-status">
            <LoaderCircle className="h-4 w-4 shrink-0 animate-spin" aria-hidden="true" />
            <span>{bulkRunningLine(progress, total)}</span>
          </p>
          <progress aria-label="Bulk translation progress" className="w-full" max={total} value={progress.done + progress.failed} />
          <p>{bulkCountsLine(progress)}</p>
          <ErrorList errors={progress.errors} />
          <Button variant="outline" size="sm" disabled={progress.cancelled} onClick={() => runRef.current?.cancel()} className="gap-1.5">
            <X className="h-4 w-4" aria-hidden="true" />
            {progress.cancelled ? "Cancelling…" : "Cancel"}
          </Button>
        </>
      ) : null}
      {phase === "done" ? (
        <>
          <p data-testid="bulk-status">{bulkDoneLine(progress)}</p>
          {runError !== null ? (
            <p role="alert" className="whitespace-pre-line break-words text-red-700">
              {runError}
            </p>
          ) : null}
          <ErrorList errors={progress.errors} />
          <Button
            size="sm"
            onClick={() => {
              setProgress(EMPTY_BULK_PROGRESS);
              setRunError(null);
              setPhase("idle");
            }}
          >
            Done
          </Button>
        </>
      ) : null}
    </section>
  );
}
