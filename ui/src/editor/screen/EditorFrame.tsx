// The editor's layout: the header with its actions, then one row of the filter panel, the editor
// body, the details sidebar and the chat rail; the Discard dialog.
import { useState, type ReactNode } from "react";
import type { CellRef } from "@/editor/model/cellKeys";
import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import type { LocaleModel } from "@/editor/model/localeModel";
import type { LocaleFile } from "@/editor/model/types";
import type { ProjectConfig } from "@/lib/translationsConfig";
import type { CommitPayload } from "@/editor/grid/CellEditor";
import { DiscardDialog } from "@/editor/dialogs/KeyDialogs";
import { EditorHeader } from "@/editor/header/EditorHeader";
import { DiscardButton } from "@/editor/header/SaveButton";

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
  onClearDeletions: () => void;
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
  /** The header; until the editor header exists, the load frame's top line. */
  header?: ReactNode;
  /** The details sidebar, right of the body. */
  detailsSidebar?: ReactNode;
  children: ReactNode;
}

export function EditorFrame(props: EditorFrameProps) {
  const [discardOpen, setDiscardOpen] = useState(false);
  const draftCount = props.drafts.size;
  const header = props.header ?? (
    <EditorHeader
      repoId={props.repoId}
      repoPath={props.repoPath}
      branchName={props.branchName}
      projectName={props.project.name}
      headerSlot={
        <>
          {props.chatToggle}
          <DiscardButton draftCount={draftCount} deletionCount={props.deletionCount} onClick={() => setDiscardOpen(true)} />
        </>
      }
    />
  );
  return (
    <div className="flex h-full min-h-0 flex-col">
      {header}
      <div className="flex min-h-0 flex-1">
        {props.filterPanel}
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">{props.children}</div>
        {props.detailsSidebar}
        {props.chatRail}
      </div>
      <DiscardDialog
        open={discardOpen}
        draftCount={draftCount}
        deletionCount={props.deletionCount}
        branchName={props.branchName}
        projectName={props.project.name}
        onConfirm={() => {
          props.onDiscardAll();
          setDiscardOpen(false);
        }}
        onCancel={() => setDiscardOpen(false)}
      />
    </div>
  );
}
