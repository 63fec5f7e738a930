// The editor screen of one project on one branch: loads the files, builds the model, restores the
// editor state and derives what the grid and the sidebar show.
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { editorLoadingPhases } from "@/app/loadingPhases";
import { parseCellKey, formatRowId, type CellRef } from "@/editor/model/cellKeys";
import {
  buildLocaleModel,
  newKeyRows,
  pendingNewRowIds,
  rowCellRefs,
  type LocaleModel,
  type Row,
} from "@/editor/model/localeModel";
import { countRows, filterRows, type FilterChip } from "@/editor/model/rowFilter";
import type { LocaleFile } from "@/editor/model/types";
import { useLocaleFiles } from "@/editor/localeFilesQuery";
import type { CommitPayload } from "@/editor/state/useEditorState";
import { GhostSuggestionStore } from "@/editor/state/ghostStore";
import { EditorSelectionProvider } from "@/editor/state/selection";
import { TranslationGrid, translationGridKey } from "@/editor/grid/TranslationGrid";
import { FilterSidebar } from "@/editor/sidebar/FilterSidebar";
import { countNamespaces, firstTargetLanguage, revealNewKey } from "@/editor/sidebar/viewRules";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { useEditorState } from "@/editor/state/useEditorState";
import { formatAppError, toAppErrorOrUnknown } from "@/lib/appError";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { clonePath, findCloneByPath, recordLastProjectAndPr } from "@/clones/cloneRegistry";
import type { ViewMode } from "@/settings/schema";
import { EditorFrame } from "./EditorFrame";
import {
  AddKeyButton,
  AddKeyDialogSlot,
  AlertBox,
  ConfigErrorBanner,
  CountsLine,
  DeleteKeyDialogSlot,
  EditorLoadFrame,
  emptyReasonOf,
  EmptyStateSlot,
  ParseErrorBanner,
} from "./editorPieces";
import { useLoadingPhase } from "./useLoadingPhase";
import { RemovedInPrSection } from "@/editor/review/RemovedInPrSection";
import { usePrReview } from "@/editor/review/usePrReview";
import { BulkViewedCheckbox } from "@/editor/review/ViewedCheckbox";
import { aiSuggestBatch } from "@/ai/aiCommands";
import { ChatPanel } from "@/ai/chat/ChatPanel";
import { ChatToggleButton, useAiChatOpen } from "@/ai/chat/chatOpen";
import { buildEditorChatContext } from "@/ai/chat/editorChatContext";
import { BulkAiPanel } from "@/ai/bulk/BulkAiPanel";
import { AiCellSection } from "@/ai/cells/AiCellSection";
import { AutoSuggestEmptyCells } from "@/ai/cells/AutoSuggestEmptyCells";
import { PrModeBanners, PrModeDialogs } from "@/prs/PrModeSlots";
import { usePrInfoState, usePrMode } from "@/prs/usePrMode";

export interface ProjectEditorScreenProps {
  repoPath: string;
  repoId: string;
  branchName: string;
  project: ProjectConfig;
  activePrNumber: number | null;
  aiSystemPrompt?: string | undefined;
  aiLanguagePrompts?: Record<string, string> | undefined;
}

function useRecordOpening(repoPath: string, projectName: string, branchName: string, activePrNumber: number | null) {
  useEffect(() => {
    void (async () => {
      try {
        const clone = await findCloneByPath(repoPath, (record) => clonePath(record.owner, record.name));
        if (!clone) return;
        await recordLastProjectAndPr(
          clone.owner,
          clone.name,
          projectName,
          activePrNumber !== null ? { number: activePrNumber, headRefName: branchName } : null,
        );
      } catch {
        // The registry only remembers where the user was; nothing depends on it here.
      }
    })();
  }, [repoPath, projectName, branchName, activePrNumber]);
}

export function ProjectEditorScreen(props: ProjectEditorScreenProps) {
  const { repoPath, repoId, branchName, project, activePrNumber } = props;
  const files = useLocaleFiles(repoPath, branchName, project);
  useLoadingPhase("locale-files", files.isPending, editorLoadingPhases["locale-files"]);
  useRecordOpening(repoPath, project.name, branchName, activePrNumber);
  const model = useMemo(() => (files.data ? buildLocaleModel(files.data, project) : null), [files.data, project]);

  const frame = { repoId, branchName, projectName: project.name, repoPath };
  if (files.isError) {
    return (
      <EditorLoadFrame {...frame}>
        <AlertBox>{formatAppError(toAppErrorOrUnknown(files.error))}</AlertBox>
      </EditorLoadFrame>
    );
  }
  if (!model || !files.data) return <EditorLoadFrame {...frame} />;
  return <EditorWorkspace {...props} model={model} localeFiles={files.data} />;
}

const sameItems = <T,>(a: readonly T[], b: readonly T[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]));

function EditorWorkspace({
  repoPath,
  repoId,
  branchName,
  project,
  activePrNumber,
  aiSystemPrompt,
  aiLanguagePrompts,
  model,
  localeFiles,
}: ProjectEditorScreenProps & { model: LocaleModel; localeFiles: LocaleFile[] }) {
  const source = model.sourceLanguage;
  const prModeActive = activePrNumber !== null;
  const defaults = useMemo(() => editorDefaults(model), [model]);
  const { state, setState, hydrated, drafts: draftOps } = useEditorState({ repo: repoPath, branch: branchName, project: project.name, defaults });
  const { drafts, deletions } = state;
  const prInfo = usePrInfoState(repoPath, activePrNumber);
  const review = usePrReview({ repoPath, branchName, project, prModeActive, draftOps, prInfoPending: prInfo.prInfoPending });
  const resetFilterChip = useCallback(() => setState({ filterChip: "all" }), [setState]);
  const prMode = usePrMode({
    repoId,
    branchName,
    projectName: project.name,
    prNumber: activePrNumber,
    infoState: prInfo,
    baseRef: review.baseRef,
    setBaseRef: review.setBaseRef,
    resetFilterChip,
  });
  useLoadingPhase("pr-diff", review.pendingPrDiff, editorLoadingPhases["pr-diff"]);
  const prDiff = review.diff;

  // A stored target language the project no longer has falls back to the first target language.
  useEffect(() => {
    if (!hydrated || model.languages.includes(state.targetLanguage)) return;
    const first = firstTargetLanguage(model.languages, source);
    if (first !== null && first !== state.targetLanguage) setState({ targetLanguage: first });
  }, [hydrated, model, source, state.targetLanguage, setState]);

  const [scrollToRowId, setScrollToRowId] = useState<string | null>(null);
  const [deleteAskRowId, setDeleteAskRowId] = useState<string | null>(null);
  const [addKeyOpen, setAddKeyOpen] = useState(false);
  // The rows in view, kept by the grid for the chat; null until the grid has reported.
  const viewportRowIdsRef = useRef<readonly string[] | null>(null);
  const chatPanel = useAiChatOpen();

  const allRows = useMemo(() => newKeyRows(model, drafts, source), [model, drafts, source]);
  const searchLanguagesNow = state.showAllLanguages ? model.languages.filter((l) => l !== source) : [state.targetLanguage];
  const shownLanguagesNow = state.showAllLanguages ? model.languages : [state.targetLanguage];
  const searchLanguages = useSameList(searchLanguagesNow);
  const shownLanguages = useSameList(shownLanguagesNow);
  const deferredSearch = useDeferredValue(state.searchQuery);
  const draftInfo = useMemo(() => ({ drafts, draftLanguages: shownLanguages }), [drafts, shownLanguages]);

  const firstStage = useMemo(() => {
    if (!hydrated) return allRows;
    return filterRows(
      allRows,
      { filterChip: "all", searchQuery: deferredSearch, namespaces: state.namespaces, prModeActive, searchLanguages, statusLanguages: searchLanguages },
      source,
      state.targetLanguage,
      draftInfo,
      { diff: prDiff },
    );
  }, [hydrated, allRows, deferredSearch, state.namespaces, prModeActive, searchLanguages, source, state.targetLanguage, draftInfo, prDiff]);
  const chipCounts = useMemo(() => countRows(firstStage, searchLanguages, draftInfo), [firstStage, searchLanguages, draftInfo]);
  const filteredRowsNow = useMemo<readonly Row[]>(() => {
    if (!hydrated || state.filterChip === "all") return firstStage;
    return filterRows(
      firstStage,
      { filterChip: state.filterChip, searchQuery: "", namespaces: [], statusLanguages: searchLanguages },
      source,
      state.targetLanguage,
      draftInfo,
      null,
    );
  }, [hydrated, state.filterChip, firstStage, searchLanguages, source, state.targetLanguage, draftInfo]);
  // A draft commit filters the rows again; when the same rows pass, the grid keeps its list.
  const filteredRows = useSameList(filteredRowsNow);
  const filteredRowIds = useMemo(() => filteredRows.map((r) => r.rowId), [filteredRows]);

  const modelNamespaces = useMemo(() => [...new Set(model.rows.map((r) => r.namespace))].sort(), [model]);
  // A pull request's review lists only the namespaces it changed, counted over its changed rows;
  // nothing while the comparison has no result.
  const prChangedRowIds = prDiff?.changedRowIds;
  const namespaceCounts = useMemo(() => {
    if (!prModeActive) return countNamespaces(allRows);
    return prChangedRowIds ? countNamespaces(model.rows, prChangedRowIds) : new Map<string, number>();
  }, [prModeActive, allRows, model, prChangedRowIds]);
  const namespaces = useMemo(
    () => (prModeActive ? [...namespaceCounts.keys()].sort() : modelNamespaces),
    [prModeActive, namespaceCounts, modelNamespaces],
  );
  const pendingRowIds = useMemo(() => pendingNewRowIds(model, drafts), [model, drafts]);
  const pendingDeletionRowIds = useMemo(() => new Set([...deletions].map((k) => parseCellKey(k).rowId)), [deletions]);
  const expanded = useMemo(() => new Set(state.expandedPluralRowIds), [state.expandedPluralRowIds]);

  const commitDraft = useCallback(
    (payload: CommitPayload) => {
      if (pendingDeletionRowIds.has(payload.rowId)) return;
      draftOps.setDraft(payload, { flush: true });
      review.onCellCommitted(payload.rowId);
    },
    [pendingDeletionRowIds, draftOps, review],
  );
  const revertDraft = useCallback((cell: CellRef) => draftOps.revertDraft(cell, { flush: true }), [draftOps]);

  const addKey = useCallback(
    (namespace: string, keyPath: string, value: string) => {
      const rowId = formatRowId(namespace, keyPath);
      draftOps.setDraft({ language: source, rowId, value, baseline: "" }, { flush: true });
      const changes = revealNewKey(state, { namespace, keyPath, value });
      if (Object.keys(changes).length > 0) setState(changes);
      setScrollToRowId(rowId);
    },
    [draftOps, source, state, setState],
  );
  const removeNewKey = useCallback(
    (rowId: string) => {
      for (const language of model.languages) draftOps.revertDraft({ language, rowId }, { flush: true });
    },
    [model, draftOps],
  );
  const rowRefs = useCallback(
    (rowId: string): CellRef[] => {
      const row = model.byRowId.get(rowId);
      return row ? rowCellRefs(row, model.languages) : model.languages.map((language) => ({ language, rowId }));
    },
    [model],
  );
  const deleteRow = useCallback(
    (rowId: string) => {
      for (const cell of rowRefs(rowId)) draftOps.addDeletion(cell, { flush: true });
    },
    [rowRefs, draftOps],
  );
  const undoDeleteRow = useCallback(
    (rowId: string) => {
      for (const cell of rowRefs(rowId)) draftOps.removeDeletion(cell, { flush: true });
    },
    [rowRefs, draftOps],
  );
  const togglePlural = useCallback(
    (rowId: string) => {
      const ids = state.expandedPluralRowIds;
      setState({ expandedPluralRowIds: ids.includes(rowId) ? ids.filter((id) => id !== rowId) : [...ids, rowId] });
    },
    [state.expandedPluralRowIds, setState],
  );

  // The grid gets callbacks that keep their identity, so it renders only when what it shows changes.
  const gridTogglePlural = useLatestCallback(togglePlural);
  const gridCommitDraft = useLatestCallback(commitDraft);
  const gridRevertDraft = useLatestCallback(revertDraft);
  const gridRemoveNewKey = useLatestCallback(removeNewKey);
  const gridUndoDeleteRow = useLatestCallback(undoDeleteRow);
  const gridRestoreOld = useLatestCallback(review.restoreOld);
  const noteVisibleRows = useCallback((ids: string[]) => {
    viewportRowIdsRef.current = ids;
  }, []);

  const targetLanguages = useSameList(state.showAllLanguages ? model.languages.filter((l) => l !== source) : [state.targetLanguage]);
  const emptyReason = emptyReasonOf(
    filteredRows.length,
    prModeActive,
    prModeActive ? { hasResult: prDiff !== undefined, error: review.comparison.error } : null,
  );
  const visibleRowIds = useMemo(() => review.visibleRowIdsOf(filteredRowIds), [review, filteredRowIds]);
  const { viewedRowIds } = review.viewed;
  const visibleViewedCount = useMemo(() => visibleRowIds.filter((id) => viewedRowIds.has(id)).length, [visibleRowIds, viewedRowIds]);
  const aiPrompts = useMemo(
    () => ({ ...(aiSystemPrompt ? { systemPrompt: aiSystemPrompt } : {}), ...(aiLanguagePrompts ? { languagePrompts: aiLanguagePrompts } : {}) }),
    [aiSystemPrompt, aiLanguagePrompts],
  );

  const chatContext = buildEditorChatContext({
    repoPath,
    branchName,
    project,
    prNumber: activePrNumber,
    model,
    rows: allRows,
    filteredRows,
    diff: prDiff,
    viewedRowIds,
    drafts,
    deletions,
    prompts: aiPrompts,
    view: { targetLanguage: state.targetLanguage, showAllLanguages: state.showAllLanguages, filterChip: state.filterChip, searchQuery: state.searchQuery, namespaces: state.namespaces },
    actions: {
      setDraft: commitDraft,
      revertDraft,
      setView: ({ removedSectionCollapsed, ...view }) => {
        if (removedSectionCollapsed !== undefined) review.setRemovedSectionCollapsed(removedSectionCollapsed);
        if (Object.keys(view).length > 0) setState(view);
      },
      setViewed: (rowIds, viewed) => (viewed ? review.markAllVisible(rowIds) : review.unmarkAllVisible(rowIds)),
      restoreRemoved: (items) => {
        for (const item of items) draftOps.setDraft({ ...item, baseline: "" }, { flush: true });
      },
      aiSuggestBatch,
    },
  });
  const bulkRows = useMemo(() => filteredRows.filter((r) => !pendingDeletionRowIds.has(r.rowId)), [filteredRows, pendingDeletionRowIds]);

  const sidebar = (
    <FilterSidebar
      searchQuery={state.searchQuery}
      onSearchQueryChange={(searchQuery) => setState({ searchQuery })}
      filterChip={state.filterChip}
      onFilterChipChange={(filterChip: FilterChip) => setState({ filterChip })}
      chipCounts={chipCounts}
      languages={model.languages}
      sourceLanguage={source}
      targetLanguage={state.targetLanguage}
      showAllLanguages={state.showAllLanguages}
      onTargetLanguageChange={(language) =>
        setState(language === null ? { showAllLanguages: true } : { targetLanguage: language, showAllLanguages: false })
      }
      namespaces={namespaces}
      selectedNamespace={state.namespaces[0] ?? null}
      namespaceCounts={namespaceCounts}
      onSelectedNamespaceChange={(ns) => setState({ namespaces: ns === null ? [] : [ns] })}
      viewMode={state.viewMode}
      onViewModeChange={(viewMode: ViewMode) => setState({ viewMode })}
      filteredCount={filteredRows.length}
      bulkContent={
        <BulkAiPanel
          filteredRows={bulkRows}
          model={model}
          project={project}
          defaultTargetLanguage={state.targetLanguage}
          defaultShowAllLanguages={state.showAllLanguages}
          drafts={drafts}
          aiPrompts={aiPrompts}
          onCommitDraft={commitDraft}
        />
      }
      addKeyButton={<AddKeyButton prModeActive={prModeActive} hasNamespaces={modelNamespaces.length > 0} onClick={() => setAddKeyOpen(true)} />}
    />
  );

  return (
    <GhostSuggestionStore>
      <EditorSelectionProvider
        sourceLanguage={source}
        modelLanguages={model.languages}
        showAllLanguages={state.showAllLanguages}
        targetLanguage={state.targetLanguage}
        filteredRowIds={filteredRowIds}
        expandedPluralRowIds={state.expandedPluralRowIds}
      >
        <EditorFrame
          repoId={repoId}
          repoPath={repoPath}
          branchName={branchName}
          project={project}
          activePr={prMode.activePr}
          drafts={drafts}
          deletions={deletions}
          deletionCount={deletions.size}
          onDiscardAll={() => draftOps.clearAllChanges({ flush: true })}
          onRemoveDeletions={(cellKeys) => draftOps.removeDeletions(cellKeys, { flush: true })}
          localeFiles={localeFiles}
          onPruneDrafts={(lookup) => draftOps.pruneAgainstBaseline(lookup, { flush: true })}
          detailsCollapsed={state.detailsCollapsed}
          onDetailsCollapsedChange={(detailsCollapsed) => setState({ detailsCollapsed })}
          model={model}
          aiPrompts={aiPrompts}
          onCommitDraft={commitDraft}
          pendingPrDiff={review.pendingPrDiff}
          filterPanel={sidebar}
          chatToggle={<ChatToggleButton open={chatPanel.open} onToggle={chatPanel.toggle} />}
          chatRail={
            <ChatPanel context={chatContext} viewportRowIdsRef={viewportRowIdsRef} repoPath={repoPath} open={chatPanel.open} onClose={chatPanel.close} />
          }
          detailsAiSection={
            <AiCellSection model={model} project={project} aiPrompts={aiPrompts} repoId={repoId} branchName={branchName} drafts={drafts} onCommitDraft={commitDraft} />
          }
        >
          <AutoSuggestEmptyCells model={model} project={project} aiPrompts={aiPrompts} drafts={drafts} />
          <ConfigErrorBanner configError={model.configError} repoId={repoId} branchName={branchName} projectName={project.name} />
          <ParseErrorBanner model={model} />
          <PrModeBanners active={prModeActive} mode={prMode} comparison={review.comparison} baseRef={review.baseRef} prNumber={activePrNumber} onRetry={review.retry} />
          {prDiff ? (
            <CountsLine
              shownCount={visibleRowIds.length}
              totalCount={review.viewed.totalCount}
              bulkActions={
                review.viewed.scopeKey !== null ? (
                  <BulkViewedCheckbox
                    visibleRowCount={visibleRowIds.length}
                    visibleViewedCount={visibleViewedCount}
                    pending={review.bulkPending}
                    onMarkAllVisible={() => review.markAllVisible(visibleRowIds)}
                    onUnmarkAllVisible={() => review.unmarkAllVisible(visibleRowIds)}
                  />
                ) : undefined
              }
            />
          ) : (
            <CountsLine shownCount={filteredRows.length} totalCount={allRows.length} />
          )}
          {prDiff && (
            <RemovedInPrSection
              syntheticRows={prDiff.syntheticRows}
              sourceLanguage={source}
              visibleLanguages={shownLanguages}
              drafts={drafts}
              actions={review.removedActions}
              prViewed={review.viewedControls}
              collapsed={review.removedSectionCollapsed}
              onCollapsedChange={review.setRemovedSectionCollapsed}
            />
          )}
          <EmptyStateSlot totalCount={allRows.length} reason={emptyReason} draftCount={drafts.size} onRetry={review.retry} refused={model.configError !== null}>
            <TranslationGrid
              key={translationGridKey(state.viewMode, source, targetLanguages)}
              model={model}
              project={project}
              targetLanguages={targetLanguages}
              viewMode={state.viewMode}
              filteredRows={filteredRows}
              expandedPluralRowIds={expanded}
              onTogglePlural={gridTogglePlural}
              drafts={drafts}
              onCommitDraft={gridCommitDraft}
              onRevertDraft={gridRevertDraft}
              pendingRowIds={pendingRowIds}
              onRemoveNewKey={gridRemoveNewKey}
              pendingDeletionRowIds={pendingDeletionRowIds}
              onRequestDeleteRow={prModeActive ? undefined : setDeleteAskRowId}
              onUndoDeleteRow={gridUndoDeleteRow}
              scrollToRowId={scrollToRowId}
              onVisibleRowsChange={noteVisibleRows}
              prDiffRowMeta={prDiff?.rowMeta}
              onPrRestoreOld={prDiff ? gridRestoreOld : undefined}
              prViewed={review.viewedControls}
            />
          </EmptyStateSlot>
          <AddKeyDialogSlot
            open={addKeyOpen}
            onClose={() => setAddKeyOpen(false)}
            onAdd={addKey}
            model={model}
            project={project}
            namespaces={modelNamespaces}
            defaultNamespace={state.namespaces[0]}
            pendingRowIds={pendingRowIds}
          />
          <DeleteKeyDialogSlot
            row={deleteAskRowId !== null ? model.byRowId.get(deleteAskRowId) : undefined}
            onConfirm={(rowId) => {
              deleteRow(rowId);
              setDeleteAskRowId(null);
            }}
            onCancel={() => setDeleteAskRowId(null)}
          />
          <PrModeDialogs repoPath={repoPath} mode={prMode} baseRef={review.baseRef} currentBranch={branchName} currentRepo={prInfo.currentRepo} />
        </EditorFrame>
      </EditorSelectionProvider>
    </GhostSuggestionStore>
  );
}

/** A function of stable identity that calls the newest `fn`. */
function useLatestCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

/** The same list object while its items stay the same, so memoised consumers skip work. */
function useSameList<T>(list: readonly T[]): readonly T[] {
  const held = useRef(list);
  if (!sameItems(held.current, list)) held.current = list;
  return held.current;
}
