// The AI part of the details sidebar: translate, rephrase, shorten or a custom instruction on the
// selected cell, written as a draft with a one-step revert.
import { useEffect, useMemo, useRef, useState } from "react";
import { Link } from "@tanstack/react-router";
import { ExternalLink, LoaderCircle, Settings2, Sparkles } from "lucide-react";
import { useAiSuggest, useHasAiKey } from "@/ai/aiCommands";
import type { AiIntent } from "@/ai/aiTypes";
import { Button } from "@/components/Button";
import type { CommitPayload } from "@/editing/useEditorState";
import { errorText } from "@/lib/appError";
import type { CellSeen, ScopeWrites } from "@/editing/backgroundWrites";
import { useGhostSuggestion } from "@/editing/ghostStore";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftMap } from "@/locale/drafts";
import type { LocaleModel } from "@/locale/localeModel";
import type { PromptRecord } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { AutoSuggestSwitch } from "@/settings/AutoSuggestSwitch";
import { useSelectedCell } from "./AutoSuggestEmptyCells";
import { cellContextOf, promptPreviewOf, resultLabel, runningLabels, suggestRequestOf } from "./cellSuggestion";

export interface AiCellSectionProps {
  model: LocaleModel;
  project: ProjectConfig;
  aiPrompts: PromptRecord;
  repoId: string;
  branchName: string;
  drafts: DraftMap;
  /** The user's own writes: accepting a ghost, Apply, Revert. */
  onCommitDraft: (payload: CommitPayload) => void;
  /** Where answers land: only into a cell that did not change while the AI answered. */
  writes: ScopeWrites;
}

/** An answer that found its cell changed: shown with Apply instead of written. */
interface Offer {
  cellKey: string;
  intent: AiIntent;
  label: string;
  text: string;
}

interface LastAiResult {
  intent: AiIntent;
  label: string;
  previous: { kind: "draft" | "baseline"; value: string };
  lastAiValue: string;
}

const NO_CELL: CellRef = { language: "", rowId: "" };

const SOURCE_CHANGED = "Not applied: the source text changed while the AI answered. Ask again.";

/** The section's state lives while it is mounted, across cells; it shows only while a cell is selected. */
export function AiCellSection({ model, project, aiPrompts, repoId, branchName, drafts, onCommitDraft, writes }: AiCellSectionProps) {
  const selected = useSelectedCell();
  const cell = selected ?? NO_CELL;
  const cellKey = selected ? formatCellKey(cell) : "";
  const hasKey = useHasAiKey("gemini");
  const suggest = useAiSuggest();
  const ghost = useGhostSuggestion(cellKey);
  const [running, setRunning] = useState<AiIntent | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [customOpen, setCustomOpen] = useState(false);
  const [customText, setCustomText] = useState("");
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [lastResults, setLastResults] = useState<ReadonlyMap<string, LastAiResult>>(new Map());
  const [offer, setOffer] = useState<Offer | null>(null);
  const counter = useRef(0);
  // The latest request per cell: an answer gives way only to a newer request for its own cell.
  const cellCounters = useRef(new Map<string, number>());

  const context = useMemo(() => (selected ? cellContextOf(selected, model, drafts) : null), [selected, model, drafts]);
  const request = useMemo(() => (context ? suggestRequestOf(context, project, aiPrompts, true) : null), [context, project, aiPrompts]);
  const preview = request ? promptPreviewOf(request) : null;

  // A result whose draft is gone (saved, discarded, edited back) has nothing left to revert.
  useEffect(() => {
    setLastResults((results) => {
      const kept = [...results].filter(([key]) => drafts.has(key));
      return kept.length === results.size ? results : new Map(kept);
    });
  }, [drafts]);
  useEffect(() => setError(null), [cellKey]);

  const last = lastResults.get(cellKey);
  const available = cell.language !== model.sourceLanguage && hasKey.data === true && context !== null;
  const hasCurrent = context !== null && context.currentTargetText !== "";

  const remember = (key: string, result: LastAiResult | null) =>
    setLastResults((results) => {
      const next = new Map(results);
      if (result) next.set(key, result);
      else next.delete(key);
      return next;
    });

  // The value a write replaces now: the cell's draft, else its saved value.
  const previousNow = (): LastAiResult["previous"] => {
    const draft = drafts.get(cellKey);
    return draft !== undefined ? { kind: "draft", value: draft } : { kind: "baseline", value: context?.baseline ?? "" };
  };

  const runIntent = (intent: AiIntent, instruction?: string) => {
    if (!context || !request) return;
    const target = cell;
    const key = cellKey;
    const baseline = context.baseline;
    setOffer(null);
    if (intent === "translate" && ghost.ghost !== undefined) {
      const text = ghost.ghost;
      onCommitDraft({ ...target, value: text, baseline });
      remember(key, { intent, label: resultLabel(intent), previous: previousNow(), lastAiValue: text });
      ghost.clearGhost(key);
      return;
    }
    const mine = ++counter.current;
    cellCounters.current.set(key, mine);
    // What the answer must find when it lands: the cell and its source as they are now.
    const seen: CellSeen = { current: context.currentTargetText, baseline, sourceText: context.sourceText, mark: writes.mark() };
    const previous = previousNow();
    const writer = writes.start();
    setRunning(intent);
    setError(null);
    suggest
      .mutateAsync({ ...request, intent, ...(intent === "custom" ? { customInstruction: instruction ?? "" } : {}) })
      .then(
        ({ text }) => {
          if (cellCounters.current.get(key) !== mine) return;
          const label = resultLabel(intent, instruction);
          const refused = writer.write(target, text, seen);
          if (refused === null) remember(key, { intent, label, previous, lastAiValue: text });
          else if (refused === "changed" || refused === "editing") setOffer({ cellKey: key, intent, label, text });
          else if (refused === "source-changed") setError(SOURCE_CHANGED);
        },
        (failure: unknown) => {
          if (counter.current === mine) setError(errorText(failure));
        },
      )
      .finally(() => {
        writer.finish();
        if (counter.current === mine) setRunning(null);
      });
  };

  const apply = (shown: Offer) => {
    if (!context) return;
    onCommitDraft({ ...cell, value: shown.text, baseline: context.baseline });
    remember(cellKey, { intent: shown.intent, label: shown.label, previous: previousNow(), lastAiValue: shown.text });
    setOffer(null);
  };

  const revert = () => {
    if (!last || !context) return;
    onCommitDraft({ ...cell, value: last.previous.value, baseline: context.baseline });
    remember(cellKey, null);
  };

  let status = null;
  if (running) {
    status = <span>{runningLabels[running]}</span>;
  } else if (ghost.ghost !== undefined) {
    status = <span>{ghost.liveEmpty ? "AI suggestion ready · Tab to accept · Esc to dismiss" : "AI suggestion ready"}</span>;
  } else if (offer && offer.cellKey === cellKey) {
    const shown = offer;
    status = (
      <span className="flex items-center gap-2">
        {`${shown.label} not applied: the cell changed meanwhile`}
        <Button variant="ghost" size="sm" className="h-6 px-2" onClick={() => apply(shown)}>
          Apply
        </Button>
      </span>
    );
  } else if (last) {
    status = (
      <span className="flex items-center gap-2">
        {`Replaced with ${last.label}`}
        <Button variant="ghost" size="sm" className="h-6 px-2" onClick={revert}>
          Revert
        </Button>
      </span>
    );
  }

  const intentButton = (intent: AiIntent, label: string, needsCurrent: boolean) => (
    <Button
      variant="outline"
      size="sm"
      className="h-7 gap-1 px-2 text-xs"
      disabled={!available || (needsCurrent && !hasCurrent) || running === intent}
      onClick={() => runIntent(intent)}
    >
      {running === intent ? <LoaderCircle className="h-3 w-3 animate-spin" aria-hidden="true" /> : null}
      {label}
    </Button>
  );

  if (!selected) return null;

  const sendCustom = () => {
    if (customText.trim() === "" || running !== null) return;
    setCustomOpen(false);
    runIntent("custom", customText);
  };

  return (
    <section aria-label="AI translation" className="flex flex-col gap-2 text-sm">
      <div className="relative flex items-center gap-1.5">
        <Sparkles className="h-4 w-4" aria-hidden="true" />
        <h3 className="font-semibold">AI translation</h3>
        <button
          type="button"
          aria-label="AI section settings"
          aria-expanded={popoverOpen}
          className="ml-auto rounded p-1 hover:bg-muted"
          onClick={() => setPopoverOpen((open) => !open)}
        >
          <Settings2 className="h-3.5 w-3.5" aria-hidden="true" />
        </button>
        {popoverOpen ? (
          <div role="dialog" aria-label="AI section settings" className="absolute right-0 top-7 z-10 flex w-60 flex-col gap-1 rounded-md border border-border bg-background p-3 shadow-md">
            <div className="flex items-center justify-between gap-2">
              <span className="font-medium">Auto-suggest empty cells</span>
              <AutoSuggestSwitch />
            </div>
            <p className="text-xs text-muted-foreground">Whenever you select an empty cell, its source text is sent to the AI and the answer shows greyed in the cell.</p>
          </div>
        ) : null}
      </div>
      <div className="flex flex-wrap gap-1.5">
        {intentButton("translate", "Translate from source", false)}
        {intentButton("rephrase", "Rephrase", true)}
        {intentButton("shorten", "Shorten", true)}
        <Button
          variant="outline"
          size="sm"
          className="h-7 gap-1 px-2 text-xs"
          disabled={!available || running === "custom"}
          aria-expanded={customOpen}
          onClick={() => setCustomOpen((open) => !open)}
        >
          {running === "custom" ? <LoaderCircle className="h-3 w-3 animate-spin" aria-hidden="true" /> : null}
          Custom…
        </Button>
      </div>
      {customOpen ? (
        <div className="flex flex-col gap-1.5">
          <textarea
            rows={2}
            aria-label="Custom prompt"
            placeholder="e.g. make it more formal"
            className="rounded-md border border-border bg-background p-1.5 text-sm"
            value={customText}
            onChange={(event) => setCustomText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.stopPropagation();
                setCustomOpen(false);
              }
            }}
          />
          <Button size="sm" className="h-7 self-end px-3 text-xs" disabled={customText.trim() === "" || running !== null} onClick={sendCustom}>
            Send
          </Button>
        </div>
      ) : null}
      {hasKey.data === false ? (
        <Link to="/settings" className="inline-flex items-center gap-1 text-xs underline">
          Add an AI key in Settings
          <ExternalLink className="h-3 w-3" aria-hidden="true" />
        </Link>
      ) : null}
      {status ? (
        <p className="text-xs text-muted-foreground" data-testid="ai-status">
          {status}
        </p>
      ) : null}
      {error !== null ? (
        <p role="alert" className="text-xs whitespace-pre-line break-words text-red-700">
          {error}
        </p>
      ) : null}
      {preview ? (
        <Link
          to="/repo/$repoId/config"
          params={{ repoId }}
          search={{ returnBranch: branchName, returnProject: project.name, expand: "advanced" } as never}
          title={preview.full}
          className="truncate text-xs text-muted-foreground underline"
        >
          {`${preview.label}: ${preview.shown}`}
        </Link>
      ) : null}
    </section>
  );
}
