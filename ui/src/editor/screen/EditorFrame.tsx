// The editor's layout and its save: the header with its actions, then one row of the filter
// panel, the editor body, the details sidebar and the chat rail; the Save and Discard dialogs.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import type { CellRef } from "@/editor/model/cellKeys";
import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import { translatedValuesByCellKey, type LocaleModel } from "@/editor/model/localeModel";
import type { LocaleFile } from "@/editor/model/types";
import type { ProjectConfig } from "@/lib/translationsConfig";
import type { CommitPayload } from "@/editor/state/useEditorState";
import { isInsideAppShell, openExternalUrl } from "@/lib/externalLinks";
import { DetailsSidebar } from "@/editor/details/DetailsSidebar";
import { DiscardDialog } from "@/editor/dialogs/KeyDialogs";
import { EditorHeader } from "@/editor/header/EditorHeader";
import { DiscardButton, SaveButton } from "@/editor/header/SaveButton";
import { localeFilesPrefixKey } from "@/editor/localeFilesQuery";
import { branchesQueryKey, gitStatusQueryKey, useGitStatus } from "@/git/gitCommands";
import { useDefaultBranch, useRemoteUrl } from "@/git/repoIdentity";
import { SaveDialog, type SaveDialogServices } from "@/save/SaveDialog";
import type { LeftBehind } from "@/save/runSaveFlow";
import type { DoneRecord } from "@/save/saveDialogModel";

export interface ActivePr {
  number: number;
  headRefName: string;
}

export interface EditorFrameProps {
  repoId: string;
  repoPath: string;
  branchName: string;
  project: ProjectConfig;
  activePr: ActivePr | null;
  drafts: DraftMap;
  deletions: DeletionSet;
  deletionCount: number;
  onDiscardAll: () => void;
  /** Ends the given pending deletions (cell keys) and keeps the others. */
  onRemoveDeletions: (cellKeys: readonly string[]) => void;
  localeFiles: readonly LocaleFile[];
  onPruneDrafts: (lookup: (cellKey: string) => string | undefined) => void;
  detailsCollapsed: boolean;
  onDetailsCollapsedChange: (collapsed: boolean) => void;
  model: LocaleModel;
  aiPrompts: { systemPrompt?: string; languagePrompts?: Record<string, string> };
  onCommitDraft: (payload: CommitPayload) => void;
  onRevertDraft?: (cell: CellRef) => void;
  pendingPrDiff: boolean;
  filterPanel: ReactNode;
  chatToggle?: ReactNode;
  chatRail?: ReactNode;
  /** The AI section of the details sidebar. */
  detailsAiSection?: ReactNode;
  /** Replaces the header (screens that draw their own). */
  header?: ReactNode;
  /** Replaces the details sidebar. */
  detailsSidebar?: ReactNode;
  /** Replaces the Save dialog's services (tests). */
  saveServices?: Partial<SaveDialogServices>;
  children: ReactNode;
}

export function EditorFrame(props: EditorFrameProps) {
  const { repoPath, branchName, project, drafts, deletions, localeFiles, onPruneDrafts } = props;
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const status = useGitStatus(repoPath);
  const remote = useRemoteUrl(repoPath);
  const defaultBranch = useDefaultBranch(repoPath);
  const [saveOpen, setSaveOpen] = useState(false);
  const [discardOpen, setDiscardOpen] = useState(false);
  const [postSave, setPostSave] = useState(false);
  const savedToBranch = useRef<string | null>(null);
  // What failed saves left in the working tree, true until the files are read again.
  const [left, setLeft] = useState<{ files: readonly LocaleFile[]; behind: LeftBehind } | null>(null);
  const leftBehind = left?.files === localeFiles ? left.behind : undefined;
  const onLeftBehind = (next: LeftBehind) =>
    setLeft({
      files: localeFiles,
      behind: {
        onDisk: new Map([...(leftBehind?.onDisk ?? []), ...next.onDisk]),
        createdBranch: next.createdBranch ?? leftBehind?.createdBranch,
      },
    });
  const draftCount = drafts.size;

  // After a save, drafts that equal the files the frame then holds go, once.
  useEffect(() => {
    if (!postSave || localeFiles.length === 0) return;
    const saved = translatedValuesByCellKey(localeFiles, project);
    onPruneDrafts((cellKey) => saved.get(cellKey));
    setPostSave(false);
  }, [postSave, localeFiles, project, onPruneDrafts]);

  const onSaved = (done: DoneRecord) => {
    void queryClient.invalidateQueries({ queryKey: localeFilesPrefixKey(repoPath) });
    void queryClient.invalidateQueries({ queryKey: gitStatusQueryKey(repoPath) });
    if (done.pushed) void queryClient.invalidateQueries({ queryKey: branchesQueryKey(repoPath) });
    onPruneDrafts((cellKey) => done.committedDrafts.get(cellKey));
    // Deletions end only with a successful save, and only those the saved files carry out.
    if (done.committedDeletions.length > 0) props.onRemoveDeletions(done.committedDeletions);
    setPostSave(true);
    if (done.branch !== branchName) savedToBranch.current = done.branch;
  };

  const closeSave = () => {
    setSaveOpen(false);
    const branch = savedToBranch.current;
    if (branch === null) return;
    savedToBranch.current = null;
    void navigate({
      to: "/repo/$repoId/branch/$branchName/project/$projectName",
      params: { repoId: props.repoId, branchName: branch, projectName: project.name },
    });
  };

  // A file changed under the editor: read the files again, keeping the drafts.
  const reload = () => {
    setSaveOpen(false);
    void queryClient.invalidateQueries({ queryKey: localeFilesPrefixKey(repoPath) });
  };

  const body = (
    <div className="flex min-h-0 flex-1">
      {props.filterPanel}
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">{props.children}</div>
      {props.detailsSidebar ?? (
        <DetailsSidebar
          collapsed={props.detailsCollapsed}
          onCollapsedChange={props.onDetailsCollapsedChange}
          project={project}
          aiPrompts={props.aiPrompts}
          repoPath={repoPath}
          repoId={props.repoId}
          branchName={branchName}
          model={props.model}
          drafts={drafts}
          onCommitDraft={props.onCommitDraft}
          aiSection={props.detailsAiSection}
        />
      )}
      {props.chatRail}
    </div>
  );
  const header = props.header !== undefined ? (
    <>
      {props.header}
      {body}
    </>
  ) : (
    <EditorHeader
      repoId={props.repoId}
      repoPath={repoPath}
      branchName={branchName}
      projectName={project.name}
      activePr={props.activePr}
      pendingPrDiff={props.pendingPrDiff}
      onDraftsDiscarded={props.onDiscardAll}
      headerSlot={
        <>
          {props.chatToggle}
          <DiscardButton draftCount={draftCount} deletionCount={props.deletionCount} onClick={() => setDiscardOpen(true)} />
          <SaveButton draftCount={draftCount} deletionCount={props.deletionCount} onClick={() => setSaveOpen(true)} />
        </>
      }
    >
      {body}
    </EditorHeader>
  );
  const remoteRef = remote.data ? { host: remote.data.host, owner: remote.data.owner, repo: remote.data.repo } : null;

  return (
    <div className="flex h-full min-h-0 flex-col">
      {header}
      <SaveDialog
        open={saveOpen}
        onClose={closeSave}
        onSuccess={onSaved}
        onReload={reload}
        onLeftBehind={onLeftBehind}
        leftBehind={leftBehind}
        repoPath={repoPath}
        currentBranch={branchName}
        project={project}
        drafts={drafts}
        deletions={deletions}
        localeFiles={localeFiles}
        isDirty={status.data?.isDirty ?? false}
        remote={remoteRef}
        defaultBranch={defaultBranch.data ?? ""}
        openExternalUrl={openExternalUrl}
        isInsideAppShell={isInsideAppShell}
        {...props.saveServices}
      />
      <DiscardDialog
        open={discardOpen}
        draftCount={draftCount}
        deletionCount={props.deletionCount}
        branchName={branchName}
        projectName={project.name}
        onConfirm={() => {
          props.onDiscardAll();
          setDiscardOpen(false);
        }}
        onCancel={() => setDiscardOpen(false)}
      />
    </div>
  );
}
