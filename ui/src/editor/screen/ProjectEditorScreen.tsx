// The editor screen of one project on one branch: loads the files, builds the model, restores the
// editor state and derives what the grid and the sidebar show.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { editorLoadingPhases } from "@/lib/loadingPhases";
import { translatedValueOf } from "@/locale/cellQueries";
import type { LocaleModel } from "@/locale/localeModel";
import { useLocaleModel } from "@/locale/worker/useLocaleModel";
import { parseCellKey } from "@/locale/cellKeys";
import { draftConflicts } from "@/locale/draftBases";
import { DraftConflictsProvider, type DraftConflictActions } from "@/save/draftConflicts";
import type { FilterChip } from "@/locale/rowFilter";
import type { LocaleFile } from "@/locale/types";
import { useLocaleFiles, useLocalesFolderCheck, withPromptLanguages } from "@/locale/localeFiles";
import { GhostSuggestionStore } from "@/editing/ghostStore";
import { EditorSelectionProvider } from "@/editing/selection";
import { TranslationGrid, translationGridKey } from "@/editor/grid/TranslationGrid";
import { FilterSidebar } from "@/editor/sidebar/FilterSidebar";
import { firstTargetLanguage } from "@/editor/sidebar/viewRules";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { useEditorState } from "@/editing/useEditorState";
import { editorScopeKey } from "@/editing/storedScopes";
import { formatAppError, toAppErrorOrUnknown } from "@/lib/appError";
import { bcp47TagFor } from "@/lib/languageFolders";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { clonePath, findCloneByPath, recordLastProjectAndPr } from "@/clones/cloneRegistry";
import type { ViewMode } from "@/settings/schema";
import { settingsStore } from "@/settings/settingsStore";
import { useSettingOf } from "@/settings/useSetting";
import { AlertBox } from "@/components/AlertBox";
import { EditorFrame } from "./EditorFrame";
import { KeptCommitsBanner } from "./KeptCommitsBanner";
import {
  AddKeyButton,
  AddKeyDialogSlot,
  ConfigErrorBanner,
  CountsLine,
  DeleteKeyDialogSlot,
  EditorLoadFrame,
  emptyReasonOf,
  EmptyStateSlot,
  LocalesFolderNotice,
  ParseErrorBanner,
} from "./editorPieces";
import { screenChatContext } from "./chatContext";
import { useDraftActions } from "./useDraftActions";
import { useEditorRows } from "./useEditorRows";
import { useLoadingPhase } from "@/lib/useLoadingPhase";
import { RemovedInPrSection } from "@/editor/review/RemovedInPrSection";
import { usePrReview } from "@/editor/review/usePrReview";
import { BulkViewedCheckbox } from "@/editor/review/ViewedCheckbox";
import { ChatPanel } from "@/ai/chat/ChatPanel";
import { ChatToggleButton, useAiChatOpen } from "@/ai/chat/chatOpen";
import { clampChatWidth } from "@/ai/chat/chatSummary";
import { BulkAiPanel } from "@/ai/bulk/BulkAiPanel";
import { AiCellSection } from "@/ai/cells/AiCellSection";
import { AutoSuggestEmptyCells } from "@/ai/cells/AutoSuggestEmptyCells";
import { PrModeBanners, PrModeDialogs } from "@/prs/PrModeSlots";
import { prStateNote } from "@/prs/prResolution";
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
  const { repoPath, repoId, branchName, activePrNumber, aiLanguagePrompts } = props;
  // The prompts' language keys name language folders too, for every read of the project's files.
  const project = useMemo(() => withPromptLanguages(props.project, aiLanguagePrompts), [props.project, aiLanguagePrompts]);
  const files = useLocaleFiles(repoPath, branchName, project);
  // Built off the page's main thread; the files' phase lasts until the model is there.
  const built = useLocaleModel(files.data, project);
  useLoadingPhase("locale-files", files.isPending || (files.data !== undefined && built === null), editorLoadingPhases["locale-files"]);
  // The workspace's first render is large: deferred, also on a mount with the model at hand, it
  // runs in slices that let frames through.
  // A later model (a save, a new head) replaces the shown one at once, files and model together.
  const ready = useMemo(() => (built && files.data ? { model: built, files: files.data } : null), [built, files.data]);
  const deferred = useDeferredValue(ready, null);
  const shown = deferred === null ? null : ready;
  useRecordOpening(repoPath, project.name, branchName, activePrNumber);

  const frame = { repoId, branchName, projectName: project.name, repoPath };
  if (files.isError) {
    return (
      <EditorLoadFrame {...frame}>
        <AlertBox>{formatAppError(toAppErrorOrUnknown(files.error))}</AlertBox>
      </EditorLoadFrame>
    );
  }
  if (!shown) return <EditorLoadFrame {...frame} />;
  return <EditorWorkspace {...props} project={project} model={shown.model} localeFiles={shown.files} />;
}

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
  // Drafts whose saved value changed since they were made (origin's work came in), looked up in
  // the model the screen holds: the open parses and models the files once.
  const conflicts = useMemo(() => draftConflicts(drafts, draftOps.draftBases, (key) => translatedValueOf(model, key)), [drafts, draftOps.draftBases, model]);
  const conflictActions = useMemo<DraftConflictActions>(
    () => ({
      keepMine: (conflict) => draftOps.keepDraft(conflict.key, conflict.saved, { flush: true }),
      takeOrigins: (conflict) => draftOps.revertDraft(parseCellKey(conflict.key), { flush: true }),
    }),
    [draftOps],
  );
  const conflictsValue = useMemo(() => ({ byKey: new Map(conflicts.map((c) => [c.key, c])), actions: conflictActions }), [conflicts, conflictActions]);
  const folderCheck = useLocalesFolderCheck(repoPath, branchName, project);
  const prInfo = usePrInfoState(repoPath, activePrNumber);
  const review = usePrReview({
    repoPath,
    branchName,
    project,
    prModeActive,
    draftOps,
    prInfoPending: prInfo.prInfoPending,
    prBaseRef: prInfo.info?.baseRefName ?? null,
    prNumber: activePrNumber,
  });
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
  const chatWidth = clampChatWidth(useSettingOf(settingsStore, "aiChatWidth"));

  const rows = useEditorRows({ model, state, hydrated, prModeActive, diff: prDiff });
  const { allRows, filteredRows, filteredRowIds, targetLanguages, pendingRowIds, pendingDeletionRowIds } = rows;
  const emptyReason = emptyReasonOf(
    filteredRows.length,
    prModeActive,
    prModeActive ? { hasResult: prDiff !== undefined, error: review.comparison.error } : null,
  );
  const visibleRowIds = useMemo(() => review.visibleRowIdsOf(filteredRowIds), [review, filteredRowIds]);
  const { viewedRowIds } = review.viewed;
  const visibleViewedCount = useMemo(() => visibleRowIds.filter((id) => viewedRowIds.has(id)).length, [visibleRowIds, viewedRowIds]);
  const bulkRows = useMemo(() => filteredRows.filter((r) => !pendingDeletionRowIds.has(r.rowId)), [filteredRows, pendingDeletionRowIds]);

  const scope = editorScopeKey({ repo: repoPath, branch: branchName, project: project.name });
  const actions = useDraftActions({ scope, model, state, setState, draftOps, review, pendingDeletionRowIds, onKeyAdded: setScrollToRowId });
  const noteVisibleRows = useCallback((ids: string[]) => {
    viewportRowIdsRef.current = ids;
  }, []);
  const aiPrompts = useMemo(
    () => ({ ...(aiSystemPrompt ? { systemPrompt: aiSystemPrompt } : {}), ...(aiLanguagePrompts ? { languagePrompts: aiLanguagePrompts } : {}) }),
    [aiSystemPrompt, aiLanguagePrompts],
  );
  const chatContext = screenChatContext({
    repoPath,
    branchName,
    project,
    prNumber: activePrNumber,
    model,
    rows: allRows,
    filteredRows,
    diff: prDiff,
    viewedRowIds,
    state,
    prompts: aiPrompts,
    actions: actions.chat,
  });

  const sidebar = (
    <FilterSidebar
      searchQuery={state.searchQuery}
      onSearchQueryChange={(searchQuery) => setState({ searchQuery })}
      filterChip={state.filterChip}
      onFilterChipChange={(filterChip: FilterChip) => setState({ filterChip })}
      chipCounts={rows.chipCounts}
      languages={model.languages}
      sourceLanguage={source}
      targetLanguage={state.targetLanguage}
      showAllLanguages={state.showAllLanguages}
      onTargetLanguageChange={(language) =>
        setState(language === null ? { showAllLanguages: true } : { targetLanguage: language, showAllLanguages: false })
      }
      namespaces={rows.namespaces}
      selectedNamespace={state.namespaces[0] ?? null}
      namespaceCounts={rows.namespaceCounts}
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
          writes={actions.writes}
        />
      }
      addKeyButton={
        <AddKeyButton
          prModeActive={prModeActive}
          hasNamespaces={rows.modelNamespaces.length > 0}
          configRefused={model.configError !== null}
          onClick={() => setAddKeyOpen(true)}
        />
      }
    />
  );

  return (
    <GhostSuggestionStore>
      <DraftConflictsProvider value={conflictsValue}>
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
          draftBases={draftOps.draftBases}
          conflicts={conflicts}
          conflictActions={conflictActions}
          onRestoreDrafts={(restored, restoredDeletions) => draftOps.restoreDrafts(restored, restoredDeletions, { flush: true })}
          deletions={deletions}
          deletionCount={deletions.size}
          onDiscardAll={actions.discardAll}
          onRemoveDeletions={actions.removeDeletions}
          localeFiles={localeFiles}
          model={model}
          onPruneDrafts={actions.pruneDrafts}
          detailsCollapsed={state.detailsCollapsed}
          onDetailsCollapsedChange={(detailsCollapsed) => setState({ detailsCollapsed })}
          pendingPrDiff={review.pendingPrDiff}
          filterPanel={sidebar}
          chatToggle={<ChatToggleButton open={chatPanel.open} onToggle={chatPanel.toggle} />}
          chatOpen={chatPanel.open}
          chatWidth={chatWidth}
          onCloseChat={chatPanel.close}
          chatRail={
            <ChatPanel context={chatContext} viewportRowIdsRef={viewportRowIdsRef} repoPath={repoPath} open={chatPanel.open} onClose={chatPanel.close} />
          }
          detailsAiSection={
            <AiCellSection model={model} project={project} aiPrompts={aiPrompts} repoId={repoId} branchName={branchName} drafts={drafts} onCommitDraft={actions.commitDraft} writes={actions.writes} />
          }
        >
          <AutoSuggestEmptyCells model={model} project={project} aiPrompts={aiPrompts} drafts={drafts} />
          <ConfigErrorBanner configError={model.configError} repoId={repoId} branchName={branchName} projectName={project.name} />
          <KeptCommitsBanner
            repoPath={repoPath}
            branchName={branchName}
            projectName={project.name}
            onRestoreDrafts={(restored, restoredDeletions) => draftOps.restoreDrafts(restored, restoredDeletions, { flush: true })}
          />
          <ParseErrorBanner model={model} />
          <LocalesFolderNotice check={folderCheck.data} />
          <PrModeBanners
            active={prModeActive}
            mode={prMode}
            comparison={review.comparison}
            baseRef={review.baseRef}
            prNumber={activePrNumber}
            onRetry={review.retry}
            stateNote={prStateNote(prInfo.info, review.baseRef ?? "", !!prDiff && prDiff.changedRowIds.size === 0 && prDiff.syntheticRows.length === 0)}
            headMoved={review.headMoved}
            onUpdateHead={review.updateHead}
            updatingHead={review.updatingHead}
          />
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
              visibleLanguages={rows.shownLanguages}
              drafts={drafts}
              actions={review.removedActions}
              prViewed={review.viewedControls}
              collapsed={review.removedSectionCollapsed}
              onCollapsedChange={review.setRemovedSectionCollapsed}
              languageTag={(language) => bcp47TagFor(project, language)}
            />
          )}
          <EmptyStateSlot
            totalCount={allRows.length}
            reason={emptyReason}
            draftCount={drafts.size}
            onRetry={review.retry}
            refused={model.configError !== null}
            missingFolder={folderCheck.data?.exists === false ? project.localesDir : undefined}
          >
            <TranslationGrid
              key={translationGridKey(state.viewMode, source, targetLanguages)}
              model={model}
              project={project}
              targetLanguages={targetLanguages}
              viewMode={state.viewMode}
              filteredRows={filteredRows}
              expandedPluralRowIds={rows.expandedPluralRowIds}
              onTogglePlural={actions.grid.togglePlural}
              drafts={drafts}
              onCommitDraft={actions.grid.commitDraft}
              onRevertDraft={actions.grid.revertDraft}
              pendingRowIds={pendingRowIds}
              onRemoveNewKey={actions.grid.removeNewKey}
              pendingDeletionRowIds={pendingDeletionRowIds}
              onRequestDeleteRow={prModeActive ? undefined : setDeleteAskRowId}
              onUndoDeleteRow={actions.grid.undoDeleteRow}
              scrollToRowId={scrollToRowId}
              onVisibleRowsChange={noteVisibleRows}
              prDiffRowMeta={prDiff?.rowMeta}
              onPrRestoreOld={prDiff ? actions.grid.restoreOld : undefined}
              prViewed={review.viewedControls}
            />
          </EmptyStateSlot>
          <AddKeyDialogSlot
            open={addKeyOpen}
            onClose={() => setAddKeyOpen(false)}
            onAdd={actions.addKey}
            model={model}
            project={project}
            localeFiles={localeFiles}
            namespaces={rows.modelNamespaces}
            defaultNamespace={state.namespaces[0]}
            pendingRowIds={pendingRowIds}
          />
          <DeleteKeyDialogSlot
            row={deleteAskRowId !== null ? model.byRowId.get(deleteAskRowId) : undefined}
            onConfirm={(rowId) => {
              actions.deleteRow(rowId);
              setDeleteAskRowId(null);
            }}
            onCancel={() => setDeleteAskRowId(null)}
          />
          <PrModeDialogs repoPath={repoPath} mode={prMode} baseRef={review.baseRef} currentBranch={branchName} currentRepo={prInfo.currentRepo} />
        </EditorFrame>
      </EditorSelectionProvider>
      </DraftConflictsProvider>
    </GhostSuggestionStore>
  );
}
