// The save pipeline: plan the files, check the working tree's branch and what earlier runs left,
// write, branch, commit, push.

import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import type { LocaleFile } from "@/editor/model/types";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { retryPush } from "./saveCommands";
import type { SaveTarget } from "./saveTarget";
import { noChangesError, planSaveFiles, type PlannedFile, type SaveProject, type UnplacedEdit } from "./savePlan";
import { leftoversOf } from "./saveLeftovers";
import type { CommitResult } from "./saveTypes";

export type SaveStage = "serializing" | "writing" | "branching" | "committing" | "pushing" | "done";
export type BusyStage = Exclude<SaveStage, "done">;

export interface SaveInput {
  repoPath: string;
  currentBranch: string;
  project: SaveProject;
  drafts: DraftMap;
  deletions?: DeletionSet;
  localeFiles: readonly LocaleFile[];
  /** What an earlier failed run left behind. */
  leftBehind?: LeftBehind;
  target: SaveTarget;
  commitMessage: string;
  onStage?: (stage: SaveStage) => void;
}

export interface SaveResult {
  branch: string;
  /** Empty when there was nothing new to commit and only earlier commits were pushed. */
  sha: string;
  pushed: boolean;
  suffixed: boolean;
  writtenPaths: string[];
  committedDrafts: Map<string, string>;
  /** Pending deletions that the saved files carry out; cleared once the save has succeeded. */
  committedDeletions: string[];
  /** Edits the files could not take; they stay pending. */
  unplaced: UnplacedEdit[];
}

export interface SavePartial {
  writtenPaths: string[];
  branch?: string;
  sha?: string;
  committedDrafts?: Map<string, string>;
  committedDeletions?: string[];
  unplaced?: UnplacedEdit[];
  /** The planned texts the files now hold (path → text): what a retry finds on disk. */
  onDisk?: Map<string, string>;
  /** The new branch this run created and left the working tree on, and the name it was asked for. */
  createdBranch?: { requested: string; branch: string };
}

/** What a failed run left for the next one: texts in files (see `planSave`) and a new branch checked out. */
export interface LeftBehind {
  onDisk: ReadonlyMap<string, string>;
  createdBranch?: { requested: string; branch: string };
}

/** A failure of one stage, with what had already happened. */
export class SaveStageError extends Error {
  constructor(
    readonly failedAt: BusyStage,
    readonly cause: unknown,
    readonly partial: SavePartial,
  ) {
    super(
      cause instanceof Error ? cause.message : typeof cause === "string" ? cause : `save failed at stage ${failedAt}`,
    );
    this.name = "SaveStageError";
  }
}

/** The text a save shows when the working tree is no longer on the editor's branch. */
export function wrongBranchMessage(actual: string | null, expected: string): string {
  const where = actual === null ? "a detached HEAD" : `\`${actual}\``;
  return `The working tree is on ${where}, not on \`${expected}\`. Open the branch again before saving.`;
}

const DETACHED_COMMIT_MESSAGE = "The commit was made on a detached HEAD, so there is no branch to push.";

function isNothingToCommit(cause: unknown): boolean {
  return typeof cause === "object" && cause !== null && "kind" in cause && cause.kind === "unexpected" && "message" in cause && cause.message === "No changes to commit";
}

async function stage<T>(failedAt: BusyStage, partial: () => SavePartial, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (cause) {
    throw new SaveStageError(failedAt, cause, partial());
  }
}

// A batch that failed part way wrote some files and not others: ask the disk which planned
// texts arrived, so the next try expects them. Nothing is known when the files cannot be read.
async function plannedTextsOnDisk(
  input: SaveInput,
  files: readonly PlannedFile[],
  call: InvokeCommand,
): Promise<Map<string, string>> {
  const onDisk = new Map<string, string>();
  try {
    const read = await call("read_locale_files", {
      repoPath: input.repoPath,
      localesDir: input.project.localesDir,
      sourceLanguage: input.project.sourceLanguage,
    });
    const planned = new Map(files.map((f) => [f.path, f.contents]));
    for (const file of read) if (planned.get(file.path) === file.contents) onDisk.set(file.path, file.contents);
  } catch {
    // The texts stay unknown; a retry of the same edits still passes, since a file that holds
    // its new text is never taken for one changed under the editor.
  }
  return onDisk;
}

/**
 * Runs a save; resolves with what was done or throws a `SaveStageError` (a plain error while planning).
 * What earlier runs left comes from git: the project's changed locale files go into the commit,
 * new ones nothing shows any more are removed, and a branch ahead of origin is pushed even when
 * there is nothing new to commit.
 */
export async function runSaveFlow(input: SaveInput, call: InvokeCommand = invokeCommand): Promise<SaveResult> {
  const { repoPath, currentBranch, target, onStage } = input;
  const { localesDir } = input.project;
  onStage?.("serializing");
  const plan = planSaveFiles(input.project, input.drafts, input.deletions, input.localeFiles, input.leftBehind?.onDisk);
  const writtenPaths = plan.files.map((f) => f.path);
  // The commit lands on whatever HEAD is; a checkout made elsewhere since the editor opened
  // must not receive it.
  const status = await stage("serializing", () => ({ writtenPaths: [] }), () => call("git_status", { repoPath }));
  // A failed run may have created the new branch and left the tree on it: the same save goes on there.
  const created = input.leftBehind?.createdBranch;
  const reused =
    target.kind === "newBranch" && created?.requested === target.branch && status.currentBranch === created.branch
      ? created.branch
      : null;
  if (status.currentBranch !== currentBranch && reused === null) {
    throw new SaveStageError("serializing", new Error(wrongBranchMessage(status.currentBranch, currentBranch)), {
      writtenPaths: [],
    });
  }
  const changes = await stage("serializing", () => ({ writtenPaths: [] }), () => call("git_locale_changes", { repoPath, localesDir }));
  const left = leftoversOf(changes, writtenPaths, input.localeFiles);
  const pushes = target.kind !== "currentBranch";
  const pushesEarlierCommits = pushes && left.unpushedCount > 0;
  if (plan.files.length === 0 && left.carried.length === 0 && !pushesEarlierCommits) throw noChangesError(plan.unplaced);

  const onDisk = new Map(plan.files.map((f) => [f.path, f.contents]));
  if (plan.files.length > 0 || left.removed.length > 0) onStage?.("writing");
  if (plan.files.length > 0) {
    try {
      await call("write_locale_files", { repoPath, files: plan.files });
    } catch (cause) {
      throw new SaveStageError("writing", cause, { writtenPaths, onDisk: await plannedTextsOnDisk(input, plan.files, call) });
    }
  }
  if (left.removed.length > 0) {
    await stage("writing", () => ({ writtenPaths, onDisk }), () =>
      call("remove_new_locale_files", { repoPath, localesDir, paths: left.removed }),
    );
  }

  let branch = currentBranch;
  let suffixed = false;
  if (target.kind === "newBranch" && reused !== null) {
    branch = reused;
    suffixed = reused !== target.branch;
  } else if (target.kind === "newBranch") {
    onStage?.("branching");
    const created = await stage("branching", () => ({ writtenPaths, onDisk }), () =>
      call("git_create_branch", { repoPath, branch: target.branch }),
    );
    branch = created.branch;
    suffixed = created.suffixed;
  }
  const createdBranch = target.kind === "newBranch" ? { requested: target.branch, branch } : undefined;

  const commitPaths = [...writtenPaths, ...left.carried];
  let commit: CommitResult | null = null;
  if (commitPaths.length > 0) {
    onStage?.("committing");
    try {
      commit = await call("git_commit", { repoPath, files: commitPaths, message: input.commitMessage });
    } catch (cause) {
      // The files already match HEAD (an earlier run committed them); its commits still go out.
      if (!(pushesEarlierCommits && isNothingToCommit(cause))) {
        throw new SaveStageError("committing", cause, { branch, writtenPaths, onDisk, createdBranch });
      }
    }
  }
  if (commit && commit.branch !== "") branch = commit.branch;

  const committed = {
    branch,
    sha: commit?.sha ?? "",
    writtenPaths,
    committedDrafts: plan.committedDrafts,
    committedDeletions: plan.committedDeletions,
    unplaced: plan.unplaced,
    onDisk,
  };
  let pushed = false;
  if (pushes) {
    onStage?.("pushing");
    if (commit?.branch === "") {
      throw new SaveStageError("pushing", new Error(DETACHED_COMMIT_MESSAGE), { ...committed, branch: "" });
    }
    await stage("pushing", () => committed, () => retryPush(repoPath, branch, call));
    pushed = true;
  }
  onStage?.("done");
  return { ...committed, pushed, suffixed };
}
