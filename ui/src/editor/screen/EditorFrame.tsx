// The editor's layout: the header with its actions, then one row of the filter panel, the editor
// body, the details sidebar and the chat rail; the Save and Discard dialogs.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import type { DraftBases, DraftConflict } from "@/locale/draftBases";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { DraftConflictActions } from "@/save/draftConflicts";
import type { RestoredDraft } from "@/editing/useEditorState";
import type { LocaleModel } from "@/locale/localeModel";
import type { LocaleFile } from "@/locale/types";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { DetailsSidebar } from "@/editor/details/DetailsSidebar";
import { DiscardDialog } from "@/editor/dialogs/KeyDialogs";
import { EditorHeader } from "@/editor/header/EditorHeader";
import { DiscardButton, SaveButton } from "@/editor/header/SaveButton";
import { useGitStatus } from "@/git/gitCommands";
import { useDefaultBranch, useRemoteUrl } from "@/git/repoIdentity";
import { SaveDialog } from "@/save/SaveDialog";
import { useSave } from "@/save/useSave";
import { EDITOR_MIN_WIDTH, panelToClose, panelsMaxWidth, type SidePanel } from "./panelLayout";

/**
 * The width the side panels may take beside a grid of `EDITOR_MIN_WIDTH`; null until measured.
 * Worked out before the first paint and on every size change.
 */
function usePanelRoom(b: HTMLElement | null, c: HTMLElement | null) {
  const [room, setRoom] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (!b || !c) return;
    // The filter panel keeps its width; what is left of the body goes to the grid and the panels.
    const update = () => setRoom(b.clientWidth - c.offsetLeft - EDITOR_MIN_WIDTH);
    update();
    if (typeof ResizeObserver === "undefined") return;
    // Applied in the observer's turn, before the page is painted: no frame shows the editor squeezed.
    const observer = new ResizeObserver(() => flushSync(update));
    observer.observe(b);
    window.addEventListener("resize", update);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", update);
    };
  }, [b, c]);
  return room;
}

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
  /** What each draft started from. */
  draftBases?: DraftBases;
  /** Drafts whose saved value changed under them, and the user's two ways out. */
  conflicts?: readonly DraftConflict[];
  conflictActions?: DraftConflictActions;
  /** Stores drafts a save brought back from commits that left the branch. */
  onRestoreDrafts?: (drafts: readonly RestoredDraft[], deletions: readonly string[]) => void;
  deletions: DeletionSet;
  deletionCount: number;
  onDiscardAll: () => void;
  /** Ends the given pending deletions (cell keys) and keeps the others. */
  onRemoveDeletions: (cellKeys: readonly string[]) => void;
  localeFiles: readonly LocaleFile[];
  /** The details sidebar reads the selected row's namespace and key path from it. */
  model: Pick<LocaleModel, "byRowId" | "namespaces">;
  onPruneDrafts: (lookup: (cellKey: string) => string | undefined) => void;
  detailsCollapsed: boolean;
  onDetailsCollapsedChange: (collapsed: boolean) => void;
  pendingPrDiff: boolean;
  filterPanel: ReactNode;
  chatToggle?: ReactNode;
  chatRail?: ReactNode;
  /** Whether the chat rail shows, its own width, and closing it (when it yields to the details panel). */
  chatOpen?: boolean;
  chatWidth?: number;
  onCloseChat?: () => void;
  /** The AI section of the details sidebar. */
  detailsAiSection?: ReactNode;
  children: ReactNode;
}

const NO_CONFLICTS: readonly DraftConflict[] = [];
const NO_CONFLICT_ACTIONS: DraftConflictActions = { keepMine: () => {}, takeOrigins: () => {} };

export function EditorFrame(props: EditorFrameProps) {
  const { repoPath, branchName, project, drafts, deletions, localeFiles } = props;
  const status = useGitStatus(repoPath);
  const remote = useRemoteUrl(repoPath);
  const defaultBranch = useDefaultBranch(repoPath);
  const remoteRef = remote.data ? { host: remote.data.host, owner: remote.data.owner, repo: remote.data.repo } : null;
  const save = useSave({
    repoId: props.repoId,
    repoPath,
    branchName,
    project,
    drafts,
    deletions,
    localeFiles,
    remote: remoteRef,
    onPruneDrafts: props.onPruneDrafts,
    onRemoveDeletions: props.onRemoveDeletions,
    ...(props.draftBases ? { draftBases: props.draftBases } : {}),
    ...(props.onRestoreDrafts ? { onRestoreDrafts: props.onRestoreDrafts } : {}),
  });
  const [discardOpen, setDiscardOpen] = useState(false);
  const draftCount = drafts.size;

  // The grid keeps its width beside the open panels: their row is bounded by the room left, and
  // when the details panel and the chat don't both fit, the one opened earlier yields.
  // The elements are kept as state: the effect that watches them runs again once they exist.
  const [body, setBody] = useState<HTMLDivElement | null>(null);
  const [column, setColumn] = useState<HTMLDivElement | null>(null);
  const room = usePanelRoom(body, column);
  const detailsOpen = !props.detailsCollapsed;
  const chatOpen = props.chatOpen ?? false;
  // Which panel the user opened last; with both open from the start, the chat counts as the later.
  const lastOpened = useRef<SidePanel>("chat");
  const chatWasOpen = useRef(chatOpen);
  if (chatOpen && !chatWasOpen.current) lastOpened.current = "chat";
  chatWasOpen.current = chatOpen;
  const setDetailsCollapsed = (collapsed: boolean) => {
    if (!collapsed) lastOpened.current = "details";
    props.onDetailsCollapsedChange(collapsed);
  };
  const chatWidth = props.chatWidth ?? 0;
  const { onDetailsCollapsedChange, onCloseChat } = props;
  // Decided on the body's width as it is now, not as last reported.
  useEffect(() => {
    if (!body || !column) return;
    const now = body.clientWidth - column.offsetLeft - EDITOR_MIN_WIDTH;
    const yielding = panelToClose({ room: now, detailsOpen, chatOpen, chatWidth, lastOpened: lastOpened.current });
    if (yielding === "details") onDetailsCollapsedChange(true);
    else if (yielding === "chat") onCloseChat?.();
  }, [body, column, room, detailsOpen, chatOpen, chatWidth, onDetailsCollapsedChange, onCloseChat]);
  const bodyView = (
    <div ref={setBody} className="flex min-h-0 flex-1">
      {props.filterPanel}
      <div ref={setColumn} className="flex min-h-0 min-w-0 flex-1 flex-col">
        {props.children}
      </div>
      <div className="flex min-h-0 shrink-0 overflow-hidden" style={room === null ? undefined : { maxWidth: panelsMaxWidth(room) }}>
        <DetailsSidebar
          collapsed={props.detailsCollapsed}
          onCollapsedChange={setDetailsCollapsed}
          project={project}
          repoPath={repoPath}
          branchName={branchName}
          model={props.model}
          aiSection={props.detailsAiSection}
        />
        {props.chatRail}
      </div>
    </div>
  );
  const header = (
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
          <SaveButton draftCount={draftCount} deletionCount={props.deletionCount} onClick={save.open} />
        </>
      }
    >
      {bodyView}
    </EditorHeader>
  );
  return (
    <div className="flex h-full min-h-0 flex-col">
      {header}
      <SaveDialog
        save={save}
        currentBranch={branchName}
        project={project}
        drafts={drafts}
        deletions={deletions}
        localeFiles={localeFiles}
        isDirty={status.data?.isDirty ?? false}
        remote={remoteRef}
        defaultBranch={defaultBranch.data ?? ""}
        conflicts={props.conflicts ?? NO_CONFLICTS}
        conflictActions={props.conflictActions ?? NO_CONFLICT_ACTIONS}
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
