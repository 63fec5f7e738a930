// The save pipeline: check the working tree's branch, bring it up to origin's (its files read
// again, commits origin lacks back as drafts), refuse drafts whose saved value changed under
// them, plan the files, write, branch, commit, push. Never a force-push. A run that fails before its commit holds the files puts back
// what it wrote.

import { draftConflicts, NO_BASES, type DraftBases, type DraftConflict } from "@/locale/draftBases";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import { translatedValuesByCellKey } from "@/locale/cellQueries";
import type { LocalePlurals } from "@/locale/types";
import { draftsFromCommits, type CommitTranslations } from "@/locale/commitDrafts";
import type { LocaleFile } from "@/locale/types";
import { readWorkingTreeFiles } from "@/locale/localeFiles";
import { readFilesAtRef } from "@/locale/filesAtRef";
import type { NamedCommit, OriginState } from "@/git/gitTypes";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { configuredLanguageFolders } from "@/lib/languageFolders";
import { retryPush } from "./saveCommands";
import { undoSaveWrites, type UndoOutcome } from "@/locale/unfinishedSave";
import type { SaveTarget } from "./saveTarget";
import { noChangesError, planSaveFiles, type SaveProject, type UnplacedEdit } from "./savePlan";
import type { CommitResult } from "./saveTypes";

export type SaveStage = "serializing" | "writing" | "branching" | "committing" | "pushing" | "done";
export type BusyStage = Exclude<SaveStage, "done">;

export interface SaveInput {
  repoPath: string;
  currentBranch: string;
  project: SaveProject & { plurals?: LocalePlurals; languageBcp47?: Record<string, string> };
  drafts: DraftMap;
  /** What each draft started from; a draft without one (an older build's) is never in conflict. */
  draftBases?: DraftBases;
  deletions?: DeletionSet;
  localeFiles: readonly LocaleFile[];
  /** Origin's work came in before the commit: the files changed, and these are the commits' drafts that came back (if any). */
  onBroughtIn?: (brought: BroughtIn) => unknown;
  /** The project's name in the configuration. */
  projectName?: string;
  /** Every project of the configuration: commits that leave the branch bring back the drafts of each project they touch. */
  projects?: readonly CarriedProject[];
  /** Files of the working tree in the way of origin's work are set aside (kept) and the save goes on. */
  setAside?: boolean;
  /**
   * Where the form said the branch stands on origin: a branch origin lacks is pushed only when
   * the user chose to push it again ("gone") or it was never there ("never").
   */
  originSeen?: OriginState;
  /** The new branch an earlier failed run created and left the working tree on. */
  createdBranch?: CreatedBranch;
  target: SaveTarget;
  commitMessage: string;
  onStage?: (stage: SaveStage) => void;
  /** Aborted when the user stops the save: no further stage starts, and what it wrote is put back. */
  signal?: AbortSignal;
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
  /** Commits origin held and dropped, which left the branch: kept, not pushed again. */
  dropped?: NamedCommit[];
  /** Files of the working tree set aside (kept) before the branch moved; null when none. */
  setAside?: SetAside | null;
  /** Other projects whose translations came back as drafts from commits that left the branch. */
  otherProjects?: string[];
}

/** Files of the working tree kept under a ref before the branch moved. */
export interface SetAside {
  ref: string;
  files: string[];
}

export interface SavePartial {
  writtenPaths: string[];
  branch?: string;
  sha?: string;
  committedDrafts?: Map<string, string>;
  committedDeletions?: string[];
  unplaced?: UnplacedEdit[];
  /** The new branch this run created and left the working tree on. */
  createdBranch?: CreatedBranch;
  /** How putting back this run's files went, when it failed before its commit. */
  undone?: UndoOutcome;
  /** Drafts whose saved value changed under them; nothing was written. */
  conflicts?: DraftConflict[];
  /** Files of the working tree in the way of origin's work; nothing moved. */
  inTheWay?: string[];
  /** The branch is gone from origin and the user did not choose to push it again; nothing was pushed. */
  originGone?: boolean;
}

/** What a run brought in from origin before its commit. */
export interface BroughtIn {
  /** This project's translations of the clone's commits that origin never had, now drafts; null when there were none. */
  recovered: CommitTranslations | null;
  /** Other projects' translations of those commits, to be kept as their drafts. */
  others: { project: string; translations: CommitTranslations }[];
  /** The ref that keeps the clone's earlier tip, when commits left the branch. */
  keptRef: string | null;
  /** Commits origin held and dropped: kept under `keptRef`, not applied again. */
  dropped: NamedCommit[];
  /** Files of the working tree set aside before the move; null when none. */
  setAside: SetAside | null;
}

/** A branch a run created: the name it was asked for and the one it got. */
export interface CreatedBranch {
  requested: string;
  branch: string;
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

/** "2 cells changed on origin since you drafted them. Keep yours or take origin's, then save." */
export function conflictMessage(count: number): string {
  const cells = count === 1 ? "1 cell" : `${count} cells`;
  return `${cells} changed on origin since you drafted ${count === 1 ? "it" : "them"}. Keep yours or take origin's, then save.`;
}

const NO_PLURALS: LocalePlurals = { enabled: false, suffixes: [] };

/** A project whose drafts commits leaving the branch can bring back. */
export type CarriedProject = SaveProject & { name: string; plurals?: LocalePlurals };

/** The text a save shows when origin no longer has the branch and the user did not choose to push it again. */
export function goneMessage(branch: string): string {
  return `\`${branch}\` is gone from origin: it was deleted there since this dialog opened. Nothing was pushed. Save to a new branch, or push it to origin again only if you mean to bring it back.`;
}

function listed(items: readonly string[]): string {
  const shown = items.slice(0, 20).join(", ");
  return items.length > 20 ? `${shown} and ${items.length - 20} more` : shown;
}

/** The text a save shows when files of the working tree are in the way of origin's work. */
export function inTheWayMessage(files: readonly string[]): string {
  return `Origin's changes would overwrite files in the working tree: ${listed(files)}. Nothing was changed. Set them aside to keep them in the list of kept work and save.`;
}

/** The text a save shows when commits origin never had change files outside the translations. */
export function wouldMoveMessage(commits: number, outside: readonly string[]): string {
  const which = commits === 1 ? "1 commit on this branch that origin never had changes" : `${commits} commits on this branch that origin never had change`;
  return `Origin moved on, and ${which} files outside the translations: ${listed(outside)}. Saving here would move ${commits === 1 ? "it" : "them"} off the branch, so nothing was changed. Save to a new branch instead: it takes ${commits === 1 ? "the commit" : "the commits"} as ${commits === 1 ? "it is" : "they are"}.`;
}

/** The message of a save the user stopped. */
export const STOPPED_MESSAGE = "The save was stopped; what it wrote before its commit is put back.";

/** The back end's word for a git run it stopped; what follows it says what else holds the clone. */
const GIT_STOPPED = "Stopped before git finished.";

/** The stopped save's error, with the back end's note of another program holding the clone. */
function stoppedError(cause: unknown): Error {
  const said = typeof cause === "object" && cause !== null && "message" in cause && typeof cause.message === "string" ? cause.message : "";
  const note = said.startsWith(GIT_STOPPED) ? said.slice(GIT_STOPPED.length).trim() : "";
  return new Error(note === "" ? STOPPED_MESSAGE : `${STOPPED_MESSAGE} ${note}`);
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

/**
 * Runs a save; resolves with what was done or throws a `SaveStageError` (a plain error while planning).
 * Only the planned files are written and committed; a branch ahead of origin is pushed even when
 * there is nothing new to commit.
 */
export async function runSaveFlow(input: SaveInput, call: InvokeCommand = invokeCommand): Promise<SaveResult> {
  const { repoPath, currentBranch, target, onStage, project, signal } = input;
  onStage?.("serializing");
  // Planned first so that a file the writer cannot take stops the save before any command.
  planSaveFiles(project, input.drafts, input.deletions, input.localeFiles);
  const nothingYet = () => ({ writtenPaths: [] });
  const stopped = (failedAt: BusyStage, partial: () => SavePartial) => {
    if (signal?.aborted) throw new SaveStageError(failedAt, new Error(STOPPED_MESSAGE), partial());
  };
  // An earlier save that could not be undone is tried again first; files a hook rewrote that
  // still hold their edits are committed as they are.
  const settled = await undoSaveWrites(repoPath, call);
  const offered = new Set("report" in settled ? (settled.report?.offered ?? []) : []);
  const headHolds = new Set<string>();
  const planFor = (d: DraftMap, del: DeletionSet | undefined, files: readonly LocaleFile[]) =>
    planSaveFiles(project, d, del, files, offered, headHolds);
  let plan = planFor(input.drafts, input.deletions, input.localeFiles);
  stopped("serializing", nothingYet);
  // The commit lands on whatever HEAD is; a checkout made elsewhere since the editor opened
  // must not receive it.
  const status = await stage("serializing", nothingYet, () => call("git_status", { repoPath }));
  // A failed run may have created the new branch and left the tree on it: the same save goes on there.
  const created = input.createdBranch;
  const reused =
    target.kind === "newBranch" && created?.requested === target.branch && status.currentBranch === created.branch
      ? created.branch
      : null;
  if (status.currentBranch !== currentBranch && reused === null) {
    throw new SaveStageError("serializing", new Error(wrongBranchMessage(status.currentBranch, currentBranch)), nothingYet());
  }
  const localeProject = { ...project, plurals: project.plurals ?? NO_PLURALS };
  // Read again, the files keep every folder the editor showed: configured ones named like no language too.
  const languageFolders = configuredLanguageFolders(project, input.localeFiles.map((f) => f.language));
  let { drafts, localeFiles } = input;
  let deletions = input.deletions ?? new Set<string>();
  let bases = input.draftBases ?? NO_BASES;
  // The undo just put files back: the save starts from what they hold now, not from what the editor read.
  if ("report" in settled && (settled.report?.restored?.length ?? 0) > 0) {
    localeFiles = await stage("serializing", nothingYet, () =>
      readWorkingTreeFiles(repoPath, project, languageFolders, call),
    );
    plan = planFor(drafts, deletions, localeFiles);
  }
  let brought: BroughtIn | null = null;
  // A push to the branch goes on from origin's tip: a colleague's push comes in first.
  if (target.kind === "updateCurrentBranch") {
    const projects = input.projects ?? [{ ...localeProject, name: "" }];
    const synced = await stage("serializing", nothingYet, () =>
      call("git_sync_branch", {
        repoPath,
        branch: currentBranch,
        setAside: input.setAside === true,
        translationFolders: projects.map((p) => p.localesDir),
      }),
    );
    stopped("serializing", nothingYet);
    if (synced.state === "notOnOrigin" && input.originSeen !== "gone" && input.originSeen !== "never") {
      throw new SaveStageError("serializing", new Error(goneMessage(currentBranch)), { writtenPaths: [], originGone: true });
    }
    if (synced.state === "treeInTheWay") {
      throw new SaveStageError("serializing", new Error(inTheWayMessage(synced.files)), { writtenPaths: [], inTheWay: synced.files });
    }
    if (synced.state === "wouldMove") {
      throw new SaveStageError("serializing", new Error(wouldMoveMessage(synced.carried.length, synced.outside)), { writtenPaths: [] });
    }
    if (synced.state === "fastForwarded" || synced.state === "movedOver") {
      let recovered: CommitTranslations | null = null;
      const others: BroughtIn["others"] = [];
      if (synced.carried.length > 0) {
        const commits = synced.carried.map((c) => c.sha);
        for (const p of projects) {
          const own = p.name === "" || p.name === input.projectName;
          const back = await stage("serializing", nothingYet, () =>
            draftsFromCommits(repoPath, own ? localeProject : { ...p, plurals: p.plurals ?? NO_PLURALS }, commits, call),
          );
          if (own) recovered = back;
          else if (back.drafts.length > 0 || back.deletions.length > 0) others.push({ project: p.name, translations: back });
        }
      }
      if (recovered) {
        // The user's drafts are later work than their commits: theirs win.
        const mergedDrafts = new Map(drafts);
        const mergedBases = new Map(bases);
        const mergedDeletions = new Set(deletions);
        for (const { key, text, base } of recovered.drafts) {
          if (mergedDrafts.has(key) || mergedDeletions.has(key)) continue;
          mergedDrafts.set(key, text);
          mergedBases.set(key, base);
        }
        for (const key of recovered.deletions) if (!mergedDrafts.has(key)) mergedDeletions.add(key);
        drafts = mergedDrafts;
        bases = mergedBases;
        deletions = mergedDeletions;
      }
      brought = {
        recovered,
        others,
        keptRef: synced.kept.at(-1)?.ref ?? null,
        dropped: synced.dropped,
        setAside: synced.setAsideRef ? { ref: synced.setAsideRef, files: synced.files } : null,
      };
      await input.onBroughtIn?.(brought);
      localeFiles = await stage("serializing", nothingYet, () =>
        readWorkingTreeFiles(repoPath, project, languageFolders, call),
      );
      plan = planFor(drafts, deletions, localeFiles);
    }
  }
  // Nothing replaces a value the user has not seen: drafts over a changed saved value wait for a choice.
  const saved = translatedValuesByCellKey(localeFiles, localeProject);
  const conflicts = draftConflicts(drafts, bases, (key) => saved.get(key));
  if (conflicts.length > 0) {
    throw new SaveStageError("serializing", new Error(conflictMessage(conflicts.length)), { writtenPaths: [], conflicts });
  }
  // The working tree holding a draft's text is no sign that a commit holds it (a failed save's
  // undo could not put the file back, or another tool wrote it): such a file is saved as it is.
  if (plan.unchangedPaths.length > 0) {
    const unchanged = plan.unchangedPaths;
    const atHead = await stage("serializing", nothingYet, () =>
      readFilesAtRef(repoPath, "HEAD", project.localesDir, unchanged, call),
    );
    const now = new Map(localeFiles.map((f) => [f.path, f.contents]));
    unchanged.forEach((path, i) => (atHead[i] === now.get(path) ? headHolds : offered).add(path));
    plan = planFor(drafts, deletions, localeFiles);
  }
  // Only files whose text already held their edits: git may find nothing new to commit.
  const rewritesOnly = plan.files.every((f) => f.contents === f.expectedContents);
  const writtenPaths = plan.files.map((f) => f.path);

  const pushes = target.kind !== "currentBranch";
  const unpushed = pushes ? await stage("serializing", nothingYet, () => call("git_unpushed_count", { repoPath })) : 0;
  const pushesEarlierCommits = unpushed > 0;
  if (plan.files.length === 0 && !pushesEarlierCommits) throw noChangesError(plan.unplaced);

  // Until the commit holds them, a failure puts this run's files back as they were.
  const failed = async (failedAt: BusyStage, cause: unknown, partial: SavePartial): Promise<never> => {
    const undone = await undoSaveWrites(repoPath, call);
    throw new SaveStageError(failedAt, signal?.aborted ? stoppedError(cause) : cause, { ...partial, undone });
  };
  stopped("serializing", nothingYet);

  if (plan.files.length > 0) {
    onStage?.("writing");
    try {
      await call("write_locale_files", { repoPath, files: plan.files });
    } catch (cause) {
      await failed("writing", cause, { writtenPaths });
    }
  }

  let branch = currentBranch;
  let suffixed = false;
  if (target.kind === "newBranch" && reused !== null) {
    branch = reused;
    suffixed = reused !== target.branch;
  } else if (target.kind === "newBranch") {
    onStage?.("branching");
    try {
      if (signal?.aborted) throw new Error(STOPPED_MESSAGE);
      const made = await call("git_create_branch", { repoPath, branch: target.branch });
      branch = made.branch;
      suffixed = made.suffixed;
    } catch (cause) {
      await failed("branching", cause, { writtenPaths });
    }
  }
  const createdBranch = target.kind === "newBranch" ? { requested: target.branch, branch } : undefined;

  let commit: CommitResult | null = null;
  if (writtenPaths.length > 0) {
    onStage?.("committing");
    try {
      if (signal?.aborted) throw new Error(STOPPED_MESSAGE);
      commit = await call("git_commit", { repoPath, files: writtenPaths, message: input.commitMessage });
    } catch (cause) {
      // The files already match HEAD (an earlier run committed them); its commits still go out.
      if (!((pushesEarlierCommits || rewritesOnly) && isNothingToCommit(cause))) {
        await failed("committing", cause, { branch, writtenPaths, createdBranch });
      }
      await undoSaveWrites(repoPath, call);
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
  };
  let pushed = false;
  if (pushes) {
    onStage?.("pushing");
    if (commit?.branch === "") {
      throw new SaveStageError("pushing", new Error(DETACHED_COMMIT_MESSAGE), { ...committed, branch: "" });
    }
    stopped("pushing", () => committed);
    await stage("pushing", () => committed, () => retryPush(repoPath, branch, call));
    pushed = true;
  }
  onStage?.("done");
  return { ...committed, pushed, suffixed, dropped: brought?.dropped ?? [], setAside: brought?.setAside ?? null, otherProjects: brought?.others.map((o) => o.project) ?? [] };
}
