// The Save dialog: what will be written, the commit message and target, then the run.

import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import type { LocaleFile } from "@/editor/model/types";
import { buildCompareUrl, type RemoteRef } from "@/lib/github";
import { buildCommitMessage, languageOrderOf } from "./commitMessage";
import { invokeCommand } from "@/lib/invokeCommand";
import {
  SaveStageError,
  runSaveFlow as defaultRunSaveFlow,
  type LeftBehind,
  type SaveInput,
  type SaveResult,
} from "./runSaveFlow";
import { retryPush as defaultRetryPush } from "./saveCommands";
import {
  changedFiles,
  countsLine,
  errorRecordOf,
  fileChangesText,
  isBusyStage,
  stageLabel,
  type DialogStage,
  type DoneRecord,
  type ErrorRecord,
} from "./saveDialogModel";
import { describeUnplaced, type SaveProject } from "./savePlan";
import { canUpdateCurrentBranch, defaultSaveTarget, initialBranchName, type SaveTarget, type SaveTargetKind } from "./saveTarget";

export interface SaveDialogServices {
  runSaveFlow: (input: SaveInput) => Promise<SaveResult>;
  retryPush: (repoPath: string, branch: string) => Promise<unknown>;
  openExternalUrl: (url: string) => Promise<boolean>;
  isInsideAppShell: () => boolean;
}

export interface SaveDialogProps extends Partial<SaveDialogServices> {
  open: boolean;
  onClose: () => void;
  onSuccess: (done: DoneRecord) => void;
  /** Reads the files again after one changed under the editor; the drafts are kept. */
  onReload?: () => void;
  /** A failed run left files written (or a branch checked out); the next run is given it as `leftBehind`. */
  onLeftBehind?: (left: LeftBehind) => void;
  leftBehind?: LeftBehind;
  repoPath: string;
  currentBranch: string;
  project: SaveProject;
  drafts: DraftMap;
  deletions?: DeletionSet;
  onCommitSuccess?: () => void;
  localeFiles: readonly LocaleFile[];
  isDirty: boolean;
  remote: RemoteRef | null;
  defaultBranch: string;
}

interface RunContext {
  sourceBranch: string;
  target: SaveTargetKind;
  openNewPrChosen: boolean;
}

/** Renders nothing while closed; every opening starts afresh. */
export function SaveDialog(props: SaveDialogProps) {
  if (!props.open) return null;
  return <SaveDialogBody {...props} />;
}

function Code({ children }: { children: string }) {
  return <code className="rounded bg-muted px-1 font-mono text-xs">{children}</code>;
}

function SaveDialogBody(props: SaveDialogProps) {
  const { repoPath, currentBranch, project, drafts, deletions, localeFiles, remote, onClose } = props;
  const services: SaveDialogServices = {
    runSaveFlow: props.runSaveFlow ?? ((input) => defaultRunSaveFlow(input)),
    retryPush: props.retryPush ?? ((path, branch) => defaultRetryPush(path, branch, invokeCommand)),
    openExternalUrl: props.openExternalUrl ?? (async () => false),
    isInsideAppShell: props.isInsideAppShell ?? (() => false),
  };

  const [target, setTarget] = useState<SaveTargetKind>(() =>
    defaultSaveTarget({ currentBranch, branchPrefix: project.branchPrefix }),
  );
  const [expanded, setExpanded] = useState(false);
  const [branchName, setBranchName] = useState(() => initialBranchName(currentBranch, project.branchPrefix));
  const [commitMessage, setCommitMessage] = useState(() =>
    buildCommitMessage(drafts, deletions, languageOrderOf(localeFiles)),
  );
  const [openNewPr, setOpenNewPr] = useState(true);
  const [stage, setStage] = useState<DialogStage>("idle");
  const [done, setDone] = useState<DoneRecord | null>(null);
  const [runContext, setRunContext] = useState<RunContext | null>(null);
  const [error, setError] = useState<ErrorRecord | null>(null);

  const busy = isBusyStage(stage);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Caught before other handlers, so nothing behind the dialog reacts to an Escape it swallowed.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      if (!busyRef.current) onCloseRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const updateAllowed = canUpdateCurrentBranch(currentBranch, props.defaultBranch);
  const files = useMemo(() => changedFiles(localeFiles, drafts, deletions), [localeFiles, drafts, deletions]);
  const deletionCount = deletions?.size ?? 0;
  const saveDisabled =
    (target === "newBranch" && branchName.trim() === "") ||
    (target === "updateCurrentBranch" && !updateAllowed) ||
    commitMessage.trim() === "";

  const finish = (record: DoneRecord) => {
    setDone(record);
    setError(null);
    setStage("done");
    props.onSuccess(record);
  };

  const save = async () => {
    if (target === "updateCurrentBranch" && !updateAllowed) return;
    const saveTarget: SaveTarget =
      target === "newBranch" ? { kind: "newBranch", branch: branchName.trim() } : { kind: target };
    const context = { sourceBranch: currentBranch, target, openNewPrChosen: target === "newBranch" && openNewPr };
    setStage("serializing");
    setError(null);
    setDone(null);
    setRunContext(context);
    try {
      const result = await services.runSaveFlow({
        repoPath,
        currentBranch,
        project,
        drafts,
        deletions,
        localeFiles,
        leftBehind: props.leftBehind,
        target: saveTarget,
        commitMessage,
        onStage: setStage,
        onCommitSuccess: props.onCommitSuccess,
      });
      finish({
        branch: result.branch,
        sha: result.sha,
        pushed: result.pushed,
        writtenPaths: result.writtenPaths,
        committedDrafts: result.committedDrafts,
        committedDeletions: result.committedDeletions,
        unplaced: result.unplaced,
      });
      if (context.openNewPrChosen && context.target === "newBranch" && result.pushed && remote) {
        const url = buildCompareUrl(remote, result.branch, context.sourceBranch);
        if (url) void services.openExternalUrl(url);
      }
    } catch (e) {
      if (e instanceof SaveStageError && e.partial.onDisk?.size) {
        props.onLeftBehind?.({ onDisk: e.partial.onDisk, createdBranch: e.partial.createdBranch });
      }
      setError(errorRecordOf(e));
      setStage("error");
    }
  };

  const retry = async () => {
    const branch = error?.partialBranch;
    if (!error || error.failedAt !== "pushing" || !branch) return;
    const failed = error;
    setStage("pushing");
    try {
      await services.retryPush(repoPath, branch);
      finish({
        branch,
        sha: "",
        pushed: true,
        writtenPaths: [],
        committedDrafts: failed.partialCommittedDrafts ?? new Map(drafts),
        committedDeletions: failed.partialCommittedDeletions ?? [...(deletions ?? [])],
        unplaced: [],
      });
    } catch (e) {
      // The commit is the same, so what it carries still counts for the next try.
      setError({
        ...errorRecordOf(new SaveStageError("pushing", e, { writtenPaths: [], branch })),
        partialCommittedDrafts: failed.partialCommittedDrafts,
        partialCommittedDeletions: failed.partialCommittedDeletions,
      });
      setStage("error");
    }
  };

  const onBackdrop = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && !busy) onClose();
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40" onMouseDown={onBackdrop}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="save-dialog-title"
        className="flex max-h-[calc(100vh-2rem)] w-full max-w-[36rem] flex-col overflow-auto rounded-lg border border-border bg-background p-4 shadow-lg"
      >
        <div className="mb-3 flex items-center justify-between gap-2">
          <h2 id="save-dialog-title" className="text-base font-semibold">
            Save translations
          </h2>
          <span className="text-xs text-muted-foreground" data-testid="save-stage">
            {stageLabel(stage, target)}
          </span>
        </div>
        {stage === "idle" && (
          <form
            className="flex flex-col gap-3 text-sm"
            onSubmit={(event) => {
              event.preventDefault();
              if (!saveDisabled) void save();
            }}
          >
            {props.isDirty && (
              <p className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900">
                You have other uncommitted changes in this repo. They won't be included in this commit.
              </p>
            )}
            <p>
              {target === "updateCurrentBranch" && (
                <>
                  Update <Code>{currentBranch}</Code> — push to remote.
                </>
              )}
              {target === "newBranch" && (
                <>
                  Create <Code>{branchName.trim() || "<branch>"}</Code> from <Code>{currentBranch}</Code> and push it.
                </>
              )}
              {target === "currentBranch" && (
                <>
                  Commit to <Code>{currentBranch}</Code> (no push).
                </>
              )}
            </p>
            <div>
              <p className="text-muted-foreground">{countsLine(files.length, drafts.size, deletionCount)}</p>
              <ul className="mt-1 max-h-32 overflow-auto">
                {files.map((f) => (
                  <li key={f.path}>
                    <Code>{f.path}</Code> — {fileChangesText(f)}
                  </li>
                ))}
              </ul>
            </div>
            <label className="flex flex-col gap-1">
              <span className="font-medium">Commit message</span>
              <textarea
                rows={5}
                className="rounded-md border border-border bg-background p-2 font-mono text-xs"
                value={commitMessage}
                onChange={(event) => setCommitMessage(event.target.value)}
              />
            </label>
            <div>
              <button
                type="button"
                className="text-sm underline"
                aria-expanded={expanded}
                onClick={() => setExpanded((value) => !value)}
              >
                Change target…
              </button>
              {expanded && (
                <fieldset className="mt-2 flex flex-col gap-2">
                  <label
                    className="flex items-start gap-2"
                    title={updateAllowed ? undefined : "Don't write directly to the default branch."}
                  >
                    <input
                      type="radio"
                      name="save-target"
                      value="updateCurrentBranch"
                      checked={target === "updateCurrentBranch"}
                      disabled={!updateAllowed}
                      onChange={() => setTarget("updateCurrentBranch")}
                    />
                    <span>
                      Update this branch (push)
                      <span className="block text-xs text-muted-foreground">
                        Commits and pushes to <Code>{currentBranch}</Code>.
                      </span>
                    </span>
                  </label>
                  <div className="flex items-start gap-2">
                    <input
                      id="save-target-new"
                      type="radio"
                      name="save-target"
                      value="newBranch"
                      checked={target === "newBranch"}
                      onChange={() => setTarget("newBranch")}
                    />
                    <div className="flex flex-1 flex-col gap-1">
                      <label htmlFor="save-target-new">Save to a new branch</label>
                      {target === "newBranch" ? (
                        <>
                          <label className="flex flex-col gap-1 text-xs">
                            New branch name
                            <Input
                              value={branchName}
                              placeholder={`${project.branchPrefix}<descriptive-name>`}
                              onChange={(event) => setBranchName(event.target.value)}
                            />
                          </label>
                          <label className="flex items-start gap-2 text-xs">
                            <input type="checkbox" checked={openNewPr} onChange={(event) => setOpenNewPr(event.target.checked)} />
                            <span>
                              Open a new PR after save — pops GitHub's compare page in your browser with{" "}
                              <Code>{currentBranch}</Code> as the base, so the new commits merge into it.
                            </span>
                          </label>
                        </>
                      ) : (
                        <span className="text-xs text-muted-foreground">
                          Creates a branch off <Code>{currentBranch}</Code>, commits, and pushes it.
                        </span>
                      )}
                    </div>
                  </div>
                  <label className="flex items-start gap-2">
                    <input
                      type="radio"
                      name="save-target"
                      value="currentBranch"
                      checked={target === "currentBranch"}
                      onChange={() => setTarget("currentBranch")}
                    />
                    <span>
                      Commit only — no push
                      <span className="block text-xs text-muted-foreground">
                        Commits to <Code>{currentBranch}</Code> without pushing.
                      </span>
                    </span>
                  </label>
                </fieldset>
              )}
            </div>
            <div className="flex justify-end gap-2">
              <Button type="button" variant="outline" onClick={onClose}>
                Cancel
              </Button>
              <Button type="submit" disabled={saveDisabled}>
                Save
              </Button>
            </div>
          </form>
        )}
        {busy && (
          <div className="flex flex-col gap-2 text-sm" aria-live="polite">
            <p>{stageLabel(stage, target)}</p>
            {stage === "branching" && (
              <p>
                Branch: <Code>{branchName.trim()}</Code>
              </p>
            )}
          </div>
        )}
        {stage === "done" && done && (
          <DoneView done={done} runContext={runContext} remote={remote} services={services} onClose={onClose} />
        )}
        {stage === "error" && error && (
          <div className="flex flex-col gap-3 text-sm">
            <p className="font-medium">Save failed at stage: {error.failedAt}</p>
            <p className="whitespace-pre-wrap break-words text-red-700">{error.message}</p>
            <div className="flex justify-end gap-2">
              {error.reloadable && props.onReload && (
                <Button type="button" variant="outline" onClick={props.onReload}>
                  Reload
                </Button>
              )}
              <Button type="button" variant="outline" onClick={onClose}>
                Close
              </Button>
              {error.failedAt === "pushing" && error.partialBranch && (
                <Button type="button" onClick={() => void retry()}>
                  Try again
                </Button>
              )}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

function DoneView({
  done,
  runContext,
  remote,
  services,
  onClose,
}: {
  done: DoneRecord;
  runContext: RunContext | null;
  remote: RemoteRef | null;
  services: SaveDialogServices;
  onClose: () => void;
}) {
  const base = runContext?.target === "newBranch" ? runContext.sourceBranch : null;
  const compareUrl = remote ? buildCompareUrl(remote, done.branch, base) : null;
  return (
    <div className="flex flex-col gap-3 text-sm">
      <p>
        {done.pushed ? "Saved and pushed to" : "Committed to"} <Code>{done.branch}</Code>.
      </p>
      {done.sha !== "" && <p>Commit {done.sha.slice(0, 7)}</p>}
      {compareUrl ? (
        <a
          href={compareUrl}
          target="_blank"
          rel="noreferrer"
          className="underline"
          onClick={(event) => {
            if (services.isInsideAppShell()) {
              event.preventDefault();
              void services.openExternalUrl(compareUrl);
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
            <Code>{done.branch}</Code>
            <Button
              type="button"
              size="sm"
              variant="outline"
              onClick={() => void navigator.clipboard?.writeText(done.branch).catch(() => undefined)}
            >
              Copy branch name
            </Button>
          </p>
        </div>
      )}
      {done.unplaced.length > 0 && (
        <p className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900">
          {done.unplaced.length === 1 ? "1 edit" : `${done.unplaced.length} edits`} could not be placed in
          {done.unplaced.length === 1 ? " its file" : " their files"} and stay pending: {describeUnplaced(done.unplaced)}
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
