// The rows the editor shows: the search, namespace and pull-request stage, its chip counts, then
// the chip; the namespace list beside them; the new and deleted rows marked in the grid.
import { useDeferredValue, useMemo } from "react";
import { useSameList } from "@/components/hooks";
import type { BaseDiffRows } from "@/locale/types";
import { parseCellKey } from "@/locale/cellKeys";
import type { LocaleModel, Row } from "@/locale/localeModel";
import { newKeyRows, pendingNewRowIds } from "@/locale/newKeys";
import { countRows, filterRows } from "@/locale/rowFilter";
import { countNamespaces } from "@/editor/sidebar/viewRules";
import type { EditorState } from "@/editing/storedScopes";

export interface EditorRowsInput {
  model: LocaleModel;
  state: EditorState;
  /** Until the stored view is back every row passes, so nothing filters on a default. */
  hydrated: boolean;
  prModeActive: boolean;
  /** The pull request's comparison; undefined while it has no result. */
  diff: BaseDiffRows | undefined;
}

/** The namespaces the sidebar lists and their counts: a pull request's review lists only those it changed. */
export function namespacesOf(
  model: LocaleModel,
  allRows: readonly Row[],
  prModeActive: boolean,
  changedRowIds: ReadonlySet<string> | undefined,
): { counts: Map<string, number>; names: string[] } {
  if (!prModeActive) {
    return { counts: countNamespaces(allRows), names: [...model.namespaces] };
  }
  // Counted over the changed rows; nothing while the comparison has no result.
  const counts = changedRowIds ? countNamespaces(model.rows, changedRowIds) : new Map<string, number>();
  return { counts, names: [...counts.keys()].sort() };
}

export function useEditorRows({ model, state, hydrated, prModeActive, diff }: EditorRowsInput) {
  const source = model.sourceLanguage;
  const { drafts, deletions, targetLanguage } = state;
  const allRows = useMemo(() => newKeyRows(model, drafts, source), [model, drafts, source]);
  // The languages searched and counted are the target columns the grid shows.
  const targetLanguages = useSameList(state.showAllLanguages ? model.languages.filter((l) => l !== source) : [targetLanguage]);
  const shownLanguages = useSameList(state.showAllLanguages ? model.languages : [targetLanguage]);
  const deferredSearch = useDeferredValue(state.searchQuery);
  const draftInfo = useMemo(() => ({ drafts, draftLanguages: shownLanguages }), [drafts, shownLanguages]);

  const firstStage = useMemo(() => {
    if (!hydrated) return allRows;
    return filterRows(
      allRows,
      { filterChip: "all", searchQuery: deferredSearch, namespaces: state.namespaces, prModeActive, searchLanguages: targetLanguages, statusLanguages: targetLanguages },
      source,
      targetLanguage,
      draftInfo,
      { diff },
    );
  }, [hydrated, allRows, deferredSearch, state.namespaces, prModeActive, targetLanguages, source, targetLanguage, draftInfo, diff]);
  const chipCounts = useMemo(() => countRows(firstStage, targetLanguages, draftInfo), [firstStage, targetLanguages, draftInfo]);
  const filteredRowsNow = useMemo<readonly Row[]>(() => {
    if (!hydrated || state.filterChip === "all") return firstStage;
    return filterRows(
      firstStage,
      { filterChip: state.filterChip, searchQuery: "", namespaces: [], statusLanguages: targetLanguages },
      source,
      targetLanguage,
      draftInfo,
      null,
    );
  }, [hydrated, state.filterChip, firstStage, targetLanguages, source, targetLanguage, draftInfo]);
  // A draft commit filters the rows again; when the same rows pass, the grid keeps its list.
  const filteredRows = useSameList(filteredRowsNow);
  const filteredRowIds = useMemo(() => filteredRows.map((r) => r.rowId), [filteredRows]);

  const changedRowIds = diff?.changedRowIds;
  // Taken from the files, so a namespace whose files hold no keys yet can take the first one.
  const modelNamespaces = model.namespaces;
  const namespaceList = useMemo(
    () => namespacesOf(model, allRows, prModeActive, changedRowIds),
    [model, allRows, prModeActive, changedRowIds],
  );

  const pendingRowIds = useMemo(() => pendingNewRowIds(model, drafts), [model, drafts]);
  const pendingDeletionRowIds = useMemo(() => new Set([...deletions].map((k) => parseCellKey(k).rowId)), [deletions]);
  const expandedPluralRowIds = useMemo(() => new Set(state.expandedPluralRowIds), [state.expandedPluralRowIds]);

  return {
    allRows,
    /** After both stages; the same list while the same rows pass. */
    filteredRows,
    filteredRowIds,
    chipCounts,
    targetLanguages,
    /** The target columns and, with all languages shown, the source. */
    shownLanguages,
    /** Every namespace of the files, for Add key. */
    modelNamespaces,
    namespaces: prModeActive ? namespaceList.names : modelNamespaces,
    namespaceCounts: namespaceList.counts,
    pendingRowIds,
    pendingDeletionRowIds,
    expandedPluralRowIds,
  };
}
