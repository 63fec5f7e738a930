// The save pipeline: plan the files, check the working tree's branch, write, branch, commit, push.

import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import type { LocaleFile } from "@/editor/model/types";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { retryPush } from "./saveCommands";
import type { SaveTarget } from "./saveTarget";
import { planSave, type SaveProject, type UnplacedEdit } from "./savePlan";

export type SaveStage = "serializing" | "writing" | "branching" | "committing" | "pushing" | "done";
export type BusyStage = Exclude<SaveStage, "done">;

export interface SaveInput {
  repoPath: string;
  currentBranch: string;
  project: SaveProject;
  drafts: DraftMap;
  deletions?: DeletionSet;
  localeFiles: readonly LocaleFile[];
  target: SaveTarget;
  commitMessage: string;
  onStage?: (stage: SaveStage) => void;
  onCommitSuccess?: () => void;
}

export interface SaveResult {
  branch: string;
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

async function stage<T>(failedAt: BusyStage, partial: () => SavePartial, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (cause) {
    throw new SaveStageError(failedAt, cause, partial());
  }
}

/** Runs a save; resolves with what was done or throws a `SaveStageError` (a plain error while planning). */
export async function runSaveFlow(input: SaveInput, call: InvokeCommand = invokeCommand): Promise<SaveResult> {
  const { repoPath, currentBranch, target, onStage } = input;
  onStage?.("serializing");
  const plan = planSave(input.project, input.drafts, input.deletions, input.localeFiles);
  const writtenPaths = plan.files.map((f) => f.path);
  // The commit lands on whatever HEAD is; a checkout made elsewhere since the editor opened
  // must not receive it.
  const status = await stage("serializing", () => ({ writtenPaths: [] }), () => call("git_status", { repoPath }));
  if (status.currentBranch !== currentBranch) {
    throw new SaveStageError("serializing", new Error(wrongBranchMessage(status.currentBranch, currentBranch)), {
      writtenPaths: [],
    });
  }

  onStage?.("writing");
  await stage("writing", () => ({ writtenPaths }), () => call("write_locale_files", { repoPath, files: plan.files }));

  let branch = currentBranch;
  let suffixed = false;
  if (target.kind === "newBranch") {
    onStage?.("branching");
    const created = await stage("branching", () => ({ writtenPaths }), () =>
      call("git_create_branch", { repoPath, branch: target.branch }),
    );
    branch = created.branch;
    suffixed = created.suffixed;
  }

  onStage?.("committing");
  const commit = await stage("committing", () => ({ branch, writtenPaths }), () =>
    call("git_commit", { repoPath, files: writtenPaths, message: input.commitMessage }),
  );
  if (commit.branch !== "") branch = commit.branch;
  input.onCommitSuccess?.();

  const committed = {
    branch,
    sha: commit.sha,
    writtenPaths,
    committedDrafts: plan.committedDrafts,
    committedDeletions: plan.committedDeletions,
    unplaced: plan.unplaced,
  };
  let pushed = false;
  if (target.kind !== "currentBranch") {
    onStage?.("pushing");
    if (commit.branch === "") {
      throw new SaveStageError("pushing", new Error(DETACHED_COMMIT_MESSAGE), { ...committed, branch: "" });
    }
    await stage("pushing", () => committed, () => retryPush(repoPath, branch, call));
    pushed = true;
  }
  onStage?.("done");
  return { ...committed, pushed, suffixed };
}
