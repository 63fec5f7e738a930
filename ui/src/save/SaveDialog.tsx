// The Save dialog: the form, then the run's progress, then what it did or where it failed. The run
// and what follows it belong to `useSave`.
import { OutsideName } from "@/components/OutsideName";
import { useState } from "react";
import { Button } from "@/components/Button";
import { Code } from "@/components/Code";
import { ModalDialog } from "@/components/ModalDialog";
import type { DraftConflict } from "@/locale/draftBases";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { DraftConflictActions } from "@/save/draftConflicts";
import type { LocaleFile } from "@/locale/types";
import { isInsideAppShell, openExternalUrl } from "@/lib/externalLinks";
import { buildCompareUrl, type RemoteRef } from "@/lib/github";
import { doneNotes, isBusyStage, stageLabel, type DoneRecord, type ErrorRecord } from "./saveDialogModel";
import { SaveForm } from "./SaveForm";
import type { BusyStage } from "./runSaveFlow";
import { describeUnplaced, type SaveProject } from "./savePlan";
import { defaultSaveTarget, type SaveTargetKind } from "./saveTarget";
import type { Save, SaveRequest } from "./useSave";

export interface SaveDialogProps {
  save: Save;
  currentBranch: string;
  project: SaveProject;
  drafts: DraftMap;
  deletions: DeletionSet;
  localeFiles: readonly LocaleFile[];
  isDirty: boolean;
  remote: RemoteRef | null;
  defaultBranch: string;
  conflicts: readonly DraftConflict[];
  conflictActions: DraftConflictActions;
}

/** Renders nothing while closed; every opening starts afresh. */
export function SaveDialog(props: SaveDialogProps) {
  if (!props.save.isOpen) return null;
  return <SaveDialogBody {...props} />;
}

function SaveDialogBody(props: SaveDialogProps) {
  const { save, currentBranch } = props;
  const [chosenTarget, setTarget] = useState<SaveTargetKind | null>(null);
  // A branch gone from origin is pushed again only when the user picks it.
  const target = chosenTarget ?? defaultSaveTarget({ currentBranch, branchPrefix: props.project.branchPrefix, originState: save.originState });
  const { stage } = save;
  // Escape and the backdrop close it, except while a save runs.
  const cancel = () => {
    if (!isBusyStage(stage)) save.close();
  };
  const label = (
    <span className="text-xs text-muted-foreground" data-testid="save-stage">
      {stageLabel(stage, target)}
    </span>
  );
  return (
    <ModalDialog open onCancel={cancel} title="Save translations" aside={label} className="max-h-[calc(100vh-2rem)] w-[36rem] overflow-auto">
      {stage === "idle" && (
        <SaveForm
          {...props}
          unpushedCount={save.unpushedCount}
          unpushedCountFailed={save.unpushedCountFailed}
          author={save.author}
          originState={save.originState}
          target={target} onTargetChange={setTarget} onSave={save.save} onCancel={save.close} />
      )}
      {isBusyStage(stage) && <ProgressView stage={stage} target={target} request={save.request} onStop={save.stop} />}
      {stage === "done" && save.done && <DoneView done={save.done} request={save.request} remote={props.remote} onClose={save.close} />}
      {stage === "error" && save.error && (
        <ErrorView error={save.error} onReload={save.reload} onClose={save.close} onRetry={save.retryPush} onSetAside={save.setAsideAndSave} />
      )}
    </ModalDialog>
  );
}

function ProgressView({
  stage,
  target,
  request,
  onStop,
}: {
  stage: BusyStage;
  target: SaveTargetKind;
  request: SaveRequest | null;
  onStop?: () => void;
}) {
  const branch = request?.target.kind === "newBranch" ? request.target.branch : null;
  const [stopping, setStopping] = useState(false);
  return (
    <div className="flex flex-col gap-2 text-sm" aria-live="polite">
      <p>{stageLabel(stage, target)}</p>
      {stage === "branching" && branch !== null && (
        <p>
          Branch: <Code><OutsideName name={branch} /></Code>
        </p>
      )}
      {onStop && (
        <div className="flex justify-end">
          <Button
            type="button"
            variant="outline"
            disabled={stopping}
            onClick={() => {
              setStopping(true);
              onStop();
            }}
          >
            {stopping ? "Stopping…" : "Stop"}
          </Button>
        </div>
      )}
    </div>
  );
}

function DoneView({
  done,
  request,
  remote,
  onClose,
}: {
  done: DoneRecord;
  request: SaveRequest | null;
  remote: RemoteRef | null;
  onClose: () => void;
}) {
  // A new branch is compared with the base the form offered (the branch it came from while origin
  // has it); the others with the default branch.
  const base = request?.target.kind === "newBranch" ? request.pullRequestBase : null;
  const compareUrl = remote ? buildCompareUrl(remote, done.branch, base) : null;
  return (
    <div className="flex flex-col gap-3 text-sm">
      <p>
        {done.pushed ? "Saved and pushed to" : "Committed to"} <Code><OutsideName name={done.branch} /></Code>.
      </p>
      {done.sha !== "" && <p>Commit {done.sha.slice(0, 7)}</p>}
      {compareUrl ? (
        <a
          href={compareUrl}
          target="_blank"
          rel="noreferrer"
          className="underline"
          onClick={(event) => {
            if (isInsideAppShell()) {
              event.preventDefault();
              void openExternalUrl(compareUrl);
            }
          }}
        >
          Open PR on GitHub
        </a>
      ) : (
        <div className="rounded border border-border p-2">
          <p>
            {remote && remote.host !== ""
              ? `Remote is ${remote.host} — open a PR there manually using:`
              : "Remote URL did not parse — open a PR manually using:"}
          </p>
          <p className="mt-1 flex items-center gap-2">
            <Code><OutsideName name={done.branch} /></Code>
            <Button type="button" size="sm" variant="outline" onClick={() => void navigator.clipboard?.writeText(done.branch).catch(() => undefined)}>
              Copy branch name
            </Button>
          </p>
        </div>
      )}
      {doneNotes(done).map((note) => (
        <p key={note} className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900" data-testid="save-note">
          {note}
        </p>
      ))}
      {done.unplaced.length > 0 && (
        <p className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900">
          {done.unplaced.length === 1 ? "1 edit" : `${done.unplaced.length} edits`} could not be placed in
          {done.unplaced.length === 1 ? " its file" : " their files"} and stay pending: <OutsideName name={describeUnplaced(done.unplaced)} />
        </p>
      )}
      <div className="flex justify-end">
        <Button type="button" onClick={onClose}>
          Close
        </Button>
      </div>
    </div>
  );
}

function ErrorView({
  error,
  onReload,
  onClose,
  onRetry,
  onSetAside,
}: {
  error: ErrorRecord;
  onReload: () => void;
  onClose: () => void;
  onRetry: () => void;
  onSetAside: () => void;
}) {
  return (
    <div className="flex flex-col gap-3 text-sm">
      <p className="font-medium">Save failed at stage: {error.failedAt}</p>
      <p className="whitespace-pre-wrap break-words text-red-700">{error.message}</p>
      <div className="flex justify-end gap-2">
        {error.reloadable && (
          <Button type="button" variant="outline" onClick={onReload}>
            Reload
          </Button>
        )}
        <Button type="button" variant="outline" onClick={onClose}>
          Close
        </Button>
        {error.inTheWay && error.inTheWay.length > 0 && (
          <Button type="button" onClick={onSetAside}>
            Set aside and save
          </Button>
        )}
        {error.failedAt === "pushing" && error.partialBranch && (
          <Button type="button" onClick={onRetry}>
            Try again
          </Button>
        )}
      </div>
    </div>
  );
}
