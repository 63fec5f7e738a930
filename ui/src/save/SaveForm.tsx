// The Save dialog's form: what will be written, the commit message and the target.
import { OutsideName } from "@/components/OutsideName";
import { useMemo, useState } from "react";
import { Button } from "@/components/Button";
import { Code } from "@/components/Code";
import { Input } from "@/components/Input";
import { formatAppError, type AppError } from "@/lib/appError";
import type { DraftConflict } from "@/locale/draftBases";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import { DraftConflictNote, type DraftConflictActions } from "@/save/draftConflicts";
import type { LocaleFile } from "@/locale/types";
import type { OriginState } from "@/git/gitTypes";
import { buildCommitMessage, languageOrderOf } from "./commitMessage";
import { changedFiles, countsLine, fileChangesText } from "./saveDialogModel";
import type { SaveProject } from "./savePlan";
import { canUpdateCurrentBranch, initialBranchName, pullRequestBase, type SaveTargetKind } from "./saveTarget";
import type { SaveRequest } from "./useSave";
import { visibleControls } from "@/lib/outsideName";

export interface SaveFormProps {
  currentBranch: string;
  project: SaveProject;
  drafts: DraftMap;
  deletions: DeletionSet;
  localeFiles: readonly LocaleFile[];
  isDirty: boolean;
  defaultBranch: string;
  /** Commits origin lacks, which the push sends too; unknown until git answers. */
  unpushedCount: number | undefined;
  /** Asking for them failed: the run asks again. */
  unpushedCountFailed: boolean;
  /** The author the commit will carry, or why there is none; unknown until git answers. */
  author: { name: string } | { error: AppError } | undefined;
  /** Where the current branch stands on origin; undefined until git answers. */
  originState?: OriginState;
  /** The target, kept by the dialog: its title shows it. */
  target: SaveTargetKind;
  onTargetChange: (target: SaveTargetKind) => void;
  /** Drafts whose saved value changed under them: Save waits until each is kept or dropped. */
  conflicts: readonly DraftConflict[];
  conflictActions: DraftConflictActions;
  onSave: (request: SaveRequest) => void;
  onCancel: () => void;
}

export function SaveForm(props: SaveFormProps) {
  const { currentBranch, drafts, deletions, localeFiles, target } = props;
  const gone = props.originState === "gone";
  // A gone branch shows its choices at once: where the work goes is the user's call.
  const [expanded, setExpanded] = useState(gone);
  if (gone && !expanded) setExpanded(true);
  const [branchName, setBranchName] = useState(() => initialBranchName(currentBranch, props.project.branchPrefix));
  const [commitMessage, setCommitMessage] = useState(() => buildCommitMessage(drafts, deletions, languageOrderOf(localeFiles)));
  const [openNewPr, setOpenNewPr] = useState(true);

  const updateAllowed = canUpdateCurrentBranch(currentBranch, props.defaultBranch);
  const files = useMemo(() => changedFiles(localeFiles, drafts, deletions), [localeFiles, drafts, deletions]);
  const pushes = target !== "currentBranch";
  const unpushed = pushes ? (props.unpushedCount ?? 0) : 0;
  // Everything the save does beyond its own files is named before it can start.
  const unpushedUnknown = pushes && props.unpushedCount === undefined && !props.unpushedCountFailed;
  // A push to this branch waits to know whether origin deleted it. A new branch never waits: while
  // origin hasn't answered (a stalled server), its pull request is offered against the branch it
  // came from, as when origin can't be asked.
  const originUnknown = target === "updateCurrentBranch" && props.originState === undefined;
  const prBase = pullRequestBase(currentBranch, props.originState, props.defaultBranch);
  const saveDisabled =
    props.conflicts.length > 0 ||
    unpushedUnknown ||
    originUnknown ||
    (target === "newBranch" && branchName.trim() === "") ||
    (target === "updateCurrentBranch" && !updateAllowed) ||
    commitMessage.trim() === "";

  return (
    <form
      className="flex flex-col gap-3 text-sm"
      onSubmit={(event) => {
        event.preventDefault();
        if (saveDisabled) return;
        props.onSave({
          target: target === "newBranch" ? { kind: "newBranch", branch: branchName.trim() } : { kind: target },
          commitMessage,
          openPullRequest: target === "newBranch" && openNewPr,
          pullRequestBase: prBase,
        });
      }}
    >
      {props.isDirty && (
        <p className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900">
          You have other uncommitted changes in this repo. They won't be included in this commit.
        </p>
      )}
      {gone && (
        <p role="status" className="rounded border border-amber-300 bg-amber-50 p-2 text-amber-900">
          <Code><OutsideName name={currentBranch} /></Code> is gone from origin: it was deleted there, perhaps after a merge. Save to a new
          branch, or push it to origin again only if you mean to bring it back.
        </p>
      )}
      <p>
        {target === "updateCurrentBranch" &&
          (gone ? (
            <>
              Push <Code><OutsideName name={currentBranch} /></Code> to origin again.
            </>
          ) : (
            <>
              Update <Code><OutsideName name={currentBranch} /></Code> — push to remote.
            </>
          ))}
        {target === "newBranch" && (
          <>
            Create <Code><OutsideName name={branchName.trim() || "<branch>"} /></Code> from <Code><OutsideName name={currentBranch} /></Code> and push it.
          </>
        )}
        {target === "currentBranch" && (
          <>
            Commit to <Code><OutsideName name={currentBranch} /></Code> (no push).
          </>
        )}
      </p>
      <div>
        <p className="text-muted-foreground">{countsLine(files.length, drafts.size, deletions.size)}</p>
        <ul className="mt-1 max-h-32 overflow-auto">
          {files.map((f) => (
            <li key={f.path}>
              <Code><OutsideName name={f.path} /></Code> — {fileChangesText(f)}
            </li>
          ))}
        </ul>
        {unpushed > 0 && (
          <p className="mt-1">
            {unpushed === 1 ? "1 earlier commit that origin does not have yet is pushed too." : `${unpushed} earlier commits that origin does not have yet are pushed too.`}
          </p>
        )}
      </div>
      {props.conflicts.length > 0 && (
        <section aria-label="Changed on origin since you drafted them" className="flex flex-col gap-1">
          <p className="font-medium">Changed on origin since you drafted them — keep yours or take origin's before saving:</p>
          <ul className="flex max-h-48 flex-col gap-1 overflow-auto">
            {props.conflicts.map((conflict) => (
              <li key={conflict.key}>
                <Code><OutsideName name={conflict.key} /></Code> — yours: <span className="whitespace-pre-wrap">{conflict.draft}</span>
                <DraftConflictNote conflict={conflict} actions={props.conflictActions} label={`Changed on origin: ${visibleControls(conflict.key)}`} />
              </li>
            ))}
          </ul>
        </section>
      )}
      <CommitAuthor author={props.author} />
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
        <button type="button" className="text-sm underline" aria-expanded={expanded} onClick={() => setExpanded((value) => !value)}>
          Change target…
        </button>
        {expanded && (
          <SaveTargetChooser
            currentBranch={currentBranch}
            prBase={prBase}
            gone={gone}
            branchPrefix={props.project.branchPrefix}
            updateAllowed={updateAllowed}
            target={target}
            onTargetChange={props.onTargetChange}
            branchName={branchName}
            onBranchNameChange={setBranchName}
            openNewPr={openNewPr}
            onOpenNewPrChange={setOpenNewPr}
          />
        )}
      </div>
      <div className="flex justify-end gap-2">
        <Button type="button" variant="outline" onClick={props.onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={saveDisabled}>
          Save
        </Button>
      </div>
    </form>
  );
}

interface SaveTargetChooserProps {
  currentBranch: string;
  /** The pull request's base; null: the repository's default branch. */
  prBase: string | null;
  /** The branch is gone from origin: updating it means pushing it there again. */
  gone: boolean;
  branchPrefix: string;
  updateAllowed: boolean;
  target: SaveTargetKind;
  onTargetChange: (target: SaveTargetKind) => void;
  branchName: string;
  onBranchNameChange: (name: string) => void;
  openNewPr: boolean;
  onOpenNewPrChange: (open: boolean) => void;
}

/** The three targets: update this branch, a new branch (with its name and the PR choice), commit only. */
function SaveTargetChooser(props: SaveTargetChooserProps) {
  const { currentBranch, updateAllowed, target, onTargetChange } = props;
  return (
    <fieldset className="mt-2 flex flex-col gap-2">
      <label className="flex items-start gap-2" title={updateAllowed ? undefined : "Don't write directly to the default branch."}>
        <input
          type="radio"
          name="save-target"
          value="updateCurrentBranch"
          checked={target === "updateCurrentBranch"}
          disabled={!updateAllowed}
          onChange={() => onTargetChange("updateCurrentBranch")}
        />
        {props.gone ? (
          <span>
            Push it to origin again
            <span className="block text-xs text-muted-foreground">
              Commits to <Code><OutsideName name={currentBranch} /></Code> and creates it on origin again.
            </span>
          </span>
        ) : (
          <span>
            Update this branch (push)
            <span className="block text-xs text-muted-foreground">
              Commits and pushes to <Code><OutsideName name={currentBranch} /></Code>.
            </span>
          </span>
        )}
      </label>
      <div className="flex items-start gap-2">
        <input
          id="save-target-new"
          type="radio"
          name="save-target"
          value="newBranch"
          checked={target === "newBranch"}
          onChange={() => onTargetChange("newBranch")}
        />
        <div className="flex flex-1 flex-col gap-1">
          <label htmlFor="save-target-new">Save to a new branch</label>
          {target === "newBranch" ? (
            <>
              <label className="flex flex-col gap-1 text-xs">
                New branch name
                <Input
                  value={props.branchName}
                  placeholder={`${props.branchPrefix}<descriptive-name>`}
                  onChange={(event) => props.onBranchNameChange(event.target.value)}
                />
              </label>
              <label className="flex items-start gap-2 text-xs">
                <input type="checkbox" checked={props.openNewPr} onChange={(event) => props.onOpenNewPrChange(event.target.checked)} />
                <span>
                  Open a new PR after save — pops GitHub's compare page in your browser with{" "}
                  {props.prBase === null ? "the repository's default branch" : <Code><OutsideName name={props.prBase} /></Code>} as the base, so the new
                  commits merge into it.
                </span>
              </label>
            </>
          ) : (
            <span className="text-xs text-muted-foreground">
              Creates a branch off <Code><OutsideName name={currentBranch} /></Code>, commits, and pushes it.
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
          onChange={() => onTargetChange("currentBranch")}
        />
        <span>
          Commit only — no push
          <span className="block text-xs text-muted-foreground">
            Commits to <Code><OutsideName name={currentBranch} /></Code> without pushing.
          </span>
        </span>
      </label>
    </fieldset>
  );
}

function CommitAuthor({ author }: { author: SaveFormProps["author"] }) {
  // The line is there before git answers, so that the controls below it stay where the user aims.
  if (author === undefined) {
    return (
      <p aria-busy="true">
        Author: <span className="text-muted-foreground">…</span>
      </p>
    );
  }
  if ("error" in author) {
    return <p className="rounded border border-amber-300 bg-amber-50 p-2 whitespace-pre-line break-words text-amber-900">{formatAppError(author.error)}</p>;
  }
  return (
    <p>
      Author: <Code>{author.name}</Code>
    </p>
  );
}
