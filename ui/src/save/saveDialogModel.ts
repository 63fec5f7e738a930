// The Save dialog's texts and records, apart from React.

import type { DraftConflict } from "@/locale/draftBases";
import { parseCellKey, rowIdReader } from "@/locale/cellKeys";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { LocaleFile } from "@/locale/types";
import type { NamedCommit } from "@/git/gitTypes";
import { formatAppError, isAppError } from "@/lib/appError";
import { SaveStageError, type BusyStage, type SaveStage, type SetAside } from "./runSaveFlow";
import { leftFilesText, offeredText, unfinishedText, type UndoOutcome } from "@/locale/unfinishedSave";
import type { SaveTargetKind } from "./saveTarget";
import { fileKey, type UnplacedEdit } from "./savePlan";

export type DialogStage = "idle" | SaveStage | "error";

/** The message `write_locale_files` gives for a file that changed since the editor read it. */
export const CHANGED_ON_DISK_MESSAGE = "the file changed on disk since the editor read it";

export const TARGET_LABELS: Record<SaveTargetKind, string> = {
  newBranch: "New branch",
  updateCurrentBranch: "Update this branch",
  currentBranch: "Commit only",
};

const STAGE_LABELS: Record<Exclude<DialogStage, "idle">, string> = {
  serializing: "Preparing files…",
  writing: "Writing locale files…",
  branching: "Creating branch…",
  committing: "Committing…",
  pushing: "Pushing to origin…",
  done: "Done",
  error: "Failed",
};

export function isBusyStage(stage: DialogStage): stage is BusyStage {
  return stage !== "idle" && stage !== "done" && stage !== "error";
}

/** The label at the right of the dialog's title. */
export function stageLabel(stage: DialogStage, target: SaveTargetKind): string {
  return stage === "idle" ? TARGET_LABELS[target] : STAGE_LABELS[stage];
}

function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

export interface FileChanges {
  path: string;
  updates: number;
  deletions: number;
}

/** Every loaded file with drafts or deletions, in load order, with its counts. */
export function changedFiles(localeFiles: readonly LocaleFile[], drafts: DraftMap, deletions?: DeletionSet): FileChanges[] {
  const readRowId = rowIdReader(localeFiles.map((f) => f.namespace));
  const count = (keys: Iterable<string>) => {
    const byFile = new Map<string, number>();
    for (const key of keys) {
      const { language, rowId } = parseCellKey(key);
      const file = fileKey(language, readRowId(rowId)?.namespace ?? rowId);
      byFile.set(file, (byFile.get(file) ?? 0) + 1);
    }
    return byFile;
  };
  const updates = count(drafts.keys());
  const removals = count(deletions ?? []);
  return localeFiles
    .map((f) => {
      const key = fileKey(f.language, f.namespace);
      return { path: f.path, updates: updates.get(key) ?? 0, deletions: removals.get(key) ?? 0 };
    })
    .filter((f) => f.updates > 0 || f.deletions > 0);
}

/** "2 files · 3 drafts · 1 deletion". */
export function countsLine(fileCount: number, draftCount: number, deletionCount: number): string {
  const parts = [counted(fileCount, "file"), counted(draftCount, "draft")];
  if (deletionCount > 0) parts.push(counted(deletionCount, "deletion"));
  return parts.join(" · ");
}

/** "2 updates, 1 deletion", leaving out a zero count. */
export function fileChangesText(changes: FileChanges): string {
  const parts: string[] = [];
  if (changes.updates > 0) parts.push(counted(changes.updates, "update"));
  if (changes.deletions > 0) parts.push(counted(changes.deletions, "deletion"));
  return parts.join(", ");
}

export interface ErrorRecord {
  failedAt: BusyStage;
  message: string;
  partialBranch?: string;
  partialCommittedDrafts?: Map<string, string>;
  partialCommittedDeletions?: string[];
  /** A file changed under the editor: reading the files again is the way on. */
  reloadable: boolean;
  /** The push was refused because origin moved on: Try again runs the save again from origin's tip. */
  behind?: boolean;
  /** Drafts whose saved value changed under them; the form lists them. */
  conflicts?: DraftConflict[];
  /** Files of the working tree in the way of origin's work: setting them aside is the way on. */
  inTheWay?: string[];
  /** The branch is gone from origin: the form asks where the work goes. */
  originGone?: boolean;
}

/** A rejection worded for the user. */
export function causeMessage(cause: unknown): string {
  if (isAppError(cause)) return formatAppError(cause);
  if (cause instanceof Error) return cause.message;
  if (typeof cause === "string") return cause;
  return "Save failed.";
}

// git's own rejection line reads "[rejected] … (non-fast-forward)" or "(fetch first)";
// "[remote rejected]" is a hook's refusal, which pulling does not mend, except when origin's ref
// moved while the push ran ("cannot lock ref '…': is at X but expected Y"): a colleague's push
// that came in between.
export function isBehindRejection(message: string): boolean {
  const lower = message.toLowerCase();
  return (
    lower.includes("[rejected]") ||
    lower.includes("non-fast-forward") ||
    (lower.includes("cannot lock ref") && lower.includes("but expected"))
  );
}

/** What the error view shows for a failed run. */
export function errorRecordOf(error: unknown): ErrorRecord {
  const failedAt: BusyStage = error instanceof SaveStageError ? error.failedAt : "serializing";
  const cause = error instanceof SaveStageError ? error.cause : error;
  const partial = error instanceof SaveStageError ? error.partial : undefined;
  const partialBranch = partial?.branch;
  let message = causeMessage(cause);
  const behind = failedAt === "pushing" && isBehindRejection(message);
  if (behind) {
    message = `Push rejected — your branch is behind origin/${partialBranch || "<branch>"}. Pull and re-save.`;
  }
  const undone = partial?.undone && undoneText(partial.undone);
  if (undone) message = `${message}\n${undone}`;
  const reloadable =
    failedAt === "writing" && isAppError(cause) && cause.kind === "io" && cause.message === CHANGED_ON_DISK_MESSAGE;
  return {
    failedAt,
    message,
    partialBranch,
    partialCommittedDrafts: partial?.committedDrafts,
    partialCommittedDeletions: partial?.committedDeletions,
    reloadable,
    ...(behind ? { behind } : {}),
    ...(partial?.conflicts ? { conflicts: partial.conflicts } : {}),
    ...(partial?.inTheWay ? { inTheWay: partial.inTheWay } : {}),
    ...(partial?.originGone ? { originGone: true } : {}),
  };
}

// The files a failed run put back go unmentioned: they are as they were, and the drafts still
// hold the edits. Those it could not put back are named.
function undoneText(undone: UndoOutcome): string | null {
  if ("report" in undone) {
    const { left = [], offered = [], unfinished = [], reason = "" } = undone.report ?? {};
    const lines = [leftFilesText(left), offeredText(offered), unfinishedText({ unfinished, reason })].filter((line) => line !== null);
    return lines.length === 0 ? null : lines.join("\n");
  }
  return `The files this save wrote could not be put back (${causeMessage(undone.failure)}); that is tried again when the project's files are next read.`;
}

/** What the done view and the editor receive after a successful run or retry. */
export interface DoneRecord {
  branch: string;
  sha: string;
  pushed: boolean;
  writtenPaths: string[];
  committedDrafts: Map<string, string>;
  committedDeletions: string[];
  unplaced: UnplacedEdit[];
  /** Commits origin held and dropped, which left the branch: kept, not pushed again. */
  dropped?: NamedCommit[];
  /** Files of the working tree set aside (kept) before the branch moved. */
  setAside?: SetAside | null;
  /** Other projects whose translations came back as drafts. */
  otherProjects?: string[];
}

function commitsText(commits: readonly NamedCommit[]): string {
  return commits.map((c) => `${c.sha.slice(0, 7)} ${c.subject}`).join("; ");
}

/** What the done view says beyond the save itself: commits origin dropped, files set aside, drafts brought back elsewhere. */
export function doneNotes(done: Pick<DoneRecord, "dropped" | "setAside" | "otherProjects">): string[] {
  const notes: string[] = [];
  const dropped = done.dropped ?? [];
  if (dropped.length > 0) {
    const count = dropped.length === 1 ? "1 commit" : `${dropped.length} commits`;
    notes.push(
      `Origin dropped ${count} that ${dropped.length === 1 ? "was" : "were"} on this branch (a force-push, or the branch started again): ${commitsText(dropped)}. ` +
        `${dropped.length === 1 ? "It is" : "They are"} kept in the list of kept work and ${dropped.length === 1 ? "was" : "were"} not pushed again.`,
    );
  }
  if (done.setAside) notes.push(`Set aside before the branch moved, and kept: ${done.setAside.files.join(", ")}.`);
  const others = done.otherProjects ?? [];
  if (others.length > 0) notes.push(`Your commits' translations came back as drafts in ${others.join(", ")}: save ${others.length === 1 ? "that project" : "those projects"} too.`);
  return notes;
}
