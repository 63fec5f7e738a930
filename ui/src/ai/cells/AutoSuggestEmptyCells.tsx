// Asks for a translation of the selected cell while it is empty and shows the answer as a ghost.
// Renders nothing; lives inside the ghost store and selection providers of the editor screen.
import { useEffect, useMemo, useRef } from "react";
import { useAiSuggest, useHasAiKey } from "@/ai/aiCommands";
import { useGhostSuggestion } from "@/editing/ghostStore";
import { useSelection } from "@/editing/selection";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { DraftMap } from "@/locale/drafts";
import type { LocaleModel } from "@/locale/localeModel";
import type { PromptRecord } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { useSameForKey } from "@/lib/useSameForKey";
import { useSetting } from "@/settings/useSetting";
import { cellContextOf, changedSourceRests, suggestRequestOf } from "./cellSuggestion";

export interface AutoSuggestEmptyCellsProps {
  model: LocaleModel;
  project: ProjectConfig;
  aiPrompts: PromptRecord;
  drafts: DraftMap;
  debounceMs?: number;
}

/** The selected cell as a CellRef, or null. */
export function useSelectedCell(): CellRef | null {
  const { selection } = useSelection();
  const isCell = selection.kind === "cell";
  const language = isCell ? selection.language : "";
  const rowId = isCell ? selection.rowId : "";
  const variantSuffix = isCell ? selection.variantSuffix : "";
  // A new selection object for the same cell keeps the same ref.
  return useMemo(
    () => (isCell ? { language, rowId, ...(variantSuffix ? { variantSuffix } : {}) } : null),
    [isCell, language, rowId, variantSuffix],
  );
}

export function AutoSuggestEmptyCells({ model, project, aiPrompts, drafts, debounceMs = 250 }: AutoSuggestEmptyCellsProps) {
  const cell = useSelectedCell();
  const cellKey = cell ? formatCellKey(cell) : "";
  const enabled = useSetting("aiAutoSuggestEmpty");
  const hasKey = useHasAiKey("gemini");
  const ghostState = useGhostSuggestion(cellKey);
  const { setGhost, clearGhost, setLoading } = ghostState;
  const suggest = useAiSuggest();
  const suggestRef = useRef(suggest.mutateAsync);
  suggestRef.current = suggest.mutateAsync;
  const inFlight = useRef(new Set<string>());
  const counter = useRef(0);
  const source = model.sourceLanguage;
  // An answer is checked against the cell's source as it is when the answer lands.
  const latest = useRef({ model, drafts });
  latest.current = { model, drafts };

  const context = useMemo(() => (cell ? cellContextOf(cell, model, drafts) : null), [cell, model, drafts]);
  const request = useMemo(() => (context ? suggestRequestOf(context, project, aiPrompts, false) : null), [context, project, aiPrompts]);
  // The effect follows `request` through its text, so a new but equal object does not restart the wait.
  const sameRequest = useSameForKey(request, request ? JSON.stringify(request) : "");
  const empty = context !== null && context.currentTargetText === "";

  useEffect(() => {
    if (!cell || !enabled || hasKey.data !== true || cell.language === source || !sameRequest) return;
    if (!(empty || ghostState.liveEmpty) || inFlight.current.has(cellKey) || ghostState.ghost !== undefined) return;
    const asked = cell;
    const timer = setTimeout(() => {
      inFlight.current.add(cellKey);
      const mine = ++counter.current;
      setLoading(cellKey, true);
      suggestRef
        .current({ ...sameRequest, intent: "translate" })
        .then(
          ({ text }) => {
            const now = cellContextOf(asked, latest.current.model, latest.current.drafts);
            // A translation of a source the user has since changed is no suggestion for this cell.
            if (counter.current === mine && now?.sourceText === sameRequest.sourceText) setGhost(cellKey, text);
          },
          () => {
            // An automatic suggestion fails quietly: no ghost, no message.
          },
        )
        .finally(() => {
          inFlight.current.delete(cellKey);
          setLoading(cellKey, false);
        });
    }, debounceMs);
    return () => clearTimeout(timer);
  }, [cell, cellKey, enabled, hasKey.data, source, sameRequest, empty, ghostState.liveEmpty, ghostState.ghost, drafts, debounceMs, setGhost, setLoading]);

  // A ghost never outlives an edit of its source text.
  const previousDrafts = useRef<DraftMap | null>(null);
  useEffect(() => {
    const before = previousDrafts.current;
    previousDrafts.current = drafts;
    if (before === null) return;
    for (const rest of changedSourceRests(before, drafts, source)) {
      for (const language of model.languages) {
        if (language !== source) clearGhost(`${language}::${rest}`);
      }
    }
  }, [drafts, source, model, clearGhost]);

  return null;
}
