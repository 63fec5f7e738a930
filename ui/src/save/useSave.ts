// Save as one mutation: the run (plan, write, branch, commit, push) or a push tried again, and what
// follows it. After a save the files and the status are read again, the drafts and deletions the
// commit carried end, and closing the dialog opens the branch saved to; a new branch a failed run
// created is where the next run goes on.
import { useRef, useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useLatestCallback } from "@/components/hooks";
import { openExternalUrl } from "@/lib/externalLinks";
import type { DraftBases } from "@/locale/draftBases";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { RestoredDraft } from "@/editing/useEditorState";
import type { LocaleFile } from "@/locale/types";
import { localeFilesPrefixKey } from "@/locale/localeFiles";
import { invalidateWorkingTree } from "@/git/gitCommands";
import { buildCompareUrl, type RemoteRef } from "@/lib/github";
import { invokeCommand } from "@/lib/invokeCommand";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { goneMessage, runSaveFlow, SaveStageError, type CreatedBranch } from "./runSaveFlow";
import { useTranslationsConfig } from "@/config/configCommands";
import { editorPersistence } from "@/editing/editorPersistence";
import { branchOnOriginQueryKey, cancelSave, retryPush, useBranchOnOrigin, useCommitAuthor, useUnpushedCount } from "./saveCommands";
import { errorRecordOf, type DialogStage, type DoneRecord, type ErrorRecord } from "./saveDialogModel";
import type { SaveTarget } from "./saveTarget";

export interface UseSaveInput {
  repoId: string;
  repoPath: string;
  branchName: string;
  project: ProjectConfig;
  drafts: DraftMap;
  /** What each draft started from; drafts over a changed saved value are not saved. */
  draftBases?: DraftBases;
  /** Stores drafts a save brought back from the clone's commits that origin lacked. */
  onRestoreDrafts?: (drafts: readonly RestoredDraft[], deletions: readonly string[]) => void;
  deletions: DeletionSet;
  localeFiles: readonly LocaleFile[];
  remote: RemoteRef | null;
  /** Drops the drafts whose text equals the one `lookup` gives for their cell key. */
  onPruneDrafts: (lookup: (cellKey: string) => string | undefined) => void;
  /** Ends the given pending deletions (cell keys) and keeps the others. */
  onRemoveDeletions: (cellKeys: readonly string[]) => void;
}

/** What the user chose in the form. */
export interface SaveRequest {
  target: SaveTarget;
  commitMessage: string;
  /** Opens the compare page once a new branch is pushed. */
  openPullRequest: boolean;
  /** The base the pull request of a new branch is offered against; null: the repository's default. */
  pullRequestBase: string | null;
  /** Files of the working tree in the way of origin's work are set aside (kept) and the save goes on. */
  setAside?: boolean;
}

type SaveVariables = { kind: "save"; request: SaveRequest } | { kind: "retryPush"; failed: ErrorRecord; branch: string };

export function useSave(input: UseSaveInput) {
  const { repoPath, branchName, project, localeFiles } = input;
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [isOpen, setOpen] = useState(false);
  // What the form names before Save: commits origin lacks, which the push sends too, and the author.
  const unpushedCount = useUnpushedCount(repoPath, isOpen);
  const author = useCommitAuthor(repoPath, isOpen);
  const originState = useBranchOnOrigin(repoPath, branchName, isOpen);
  // Every project: commits that leave the branch bring back the drafts of each project they touch.
  const config = useTranslationsConfig(repoPath);
  const [progress, setProgress] = useState<DialogStage>("serializing");
  const savedToBranch = useRef<string | null>(null);
  // The new branch a failed run left the working tree on, kept until the files are read again.
  const [created, setCreated] = useState<{ files: readonly LocaleFile[]; branch: CreatedBranch } | null>(null);
  const createdBranch = created?.files === localeFiles ? created.branch : undefined;

  const afterSave = useLatestCallback((done: DoneRecord) => {
    if (done.branch !== branchName) savedToBranch.current = done.branch;
    const { onPruneDrafts, onRemoveDeletions } = input;
    // The drafts give way once the files read again hold what they committed: pruned before,
    // their cells would show the old saved texts until the read (and its model) came back.
    void invalidateWorkingTree(queryClient, repoPath, { kind: "save", pushed: done.pushed })
      .catch(() => {})
      .then(() => {
        onPruneDrafts((cellKey) => done.committedDrafts.get(cellKey));
        // Deletions end only with a successful save, and only those the saved files carry out.
        if (done.committedDeletions.length > 0) onRemoveDeletions(done.committedDeletions);
      });
  });

  // Stops the running save: no further stage starts, and the child running now is ended.
  const stopper = useRef<AbortController | null>(null);

  const run = useLatestCallback(async (variables: SaveVariables): Promise<DoneRecord> => {
    if (variables.kind === "retryPush") {
      const { failed, branch } = variables;
      setProgress("pushing");
      try {
        // A branch deleted on origin since is not pushed back unasked.
        const where = await invokeCommand("git_branch_on_origin", { repoPath, branch }).catch(() => "unknown" as const);
        if (where === "gone" && originState.data !== "gone") {
          queryClient.setQueryData(branchOnOriginQueryKey(repoPath, branch), "gone");
          throw new SaveStageError("pushing", new Error(goneMessage(branch)), { writtenPaths: [], originGone: true });
        }
        await retryPush(repoPath, branch, invokeCommand);
      } catch (e) {
        if (e instanceof SaveStageError) throw errorRecordOf(e);
        // The commit is the same, so what it carries still counts for the next try.
        throw {
          ...errorRecordOf(new SaveStageError("pushing", e, { writtenPaths: [], branch })),
          partialCommittedDrafts: failed.partialCommittedDrafts,
          partialCommittedDeletions: failed.partialCommittedDeletions,
        } satisfies ErrorRecord;
      }
      return {
        branch,
        sha: "",
        pushed: true,
        writtenPaths: [],
        committedDrafts: failed.partialCommittedDrafts ?? new Map(input.drafts),
        committedDeletions: failed.partialCommittedDeletions ?? [...input.deletions],
        unplaced: [],
      };
    }
    const { request } = variables;
    setProgress("serializing");
    const controller = new AbortController();
    stopper.current = controller;
    try {
      const result = await runSaveFlow({
        repoPath,
        currentBranch: branchName,
        project,
        drafts: input.drafts,
        ...(input.draftBases ? { draftBases: input.draftBases } : {}),
        deletions: input.deletions,
        localeFiles,
        // Origin's work came in: the editor reads the files again, and the commits' drafts are kept
        // before anything else can fail.
        onBroughtIn: async ({ recovered, others }) => {
          if (recovered) input.onRestoreDrafts?.(recovered.drafts, recovered.deletions);
          for (const { project: name, translations } of others) {
            await editorPersistence.restoreDraftsToScope({ repo: repoPath, branch: branchName, project: name }, translations.drafts, translations.deletions);
          }
          void queryClient.invalidateQueries({ queryKey: localeFilesPrefixKey(repoPath) });
        },
        projectName: project.name,
        ...(config.data ? { projects: config.data.projects } : {}),
        setAside: request.setAside === true,
        ...(originState.data ? { originSeen: originState.data } : {}),
        createdBranch,
        target: request.target,
        commitMessage: request.commitMessage,
        onStage: setProgress,
        signal: controller.signal,
      });
      if (request.openPullRequest && request.target.kind === "newBranch" && result.pushed && input.remote) {
        const url = buildCompareUrl(input.remote, result.branch, request.pullRequestBase);
        if (url) void openExternalUrl(url);
      }
      return {
        branch: result.branch,
        sha: result.sha,
        pushed: result.pushed,
        writtenPaths: result.writtenPaths,
        committedDrafts: result.committedDrafts,
        committedDeletions: result.committedDeletions,
        unplaced: result.unplaced,
        dropped: result.dropped,
        setAside: result.setAside,
        otherProjects: result.otherProjects,
      };
    } catch (e) {
      if (e instanceof SaveStageError && e.partial.createdBranch) setCreated({ files: localeFiles, branch: e.partial.createdBranch });
      // Origin deleted the branch since the form asked: the form shows it and asks where the work goes.
      if (e instanceof SaveStageError && e.partial.originGone) queryClient.setQueryData(branchOnOriginQueryKey(repoPath, branchName), "gone");
      throw errorRecordOf(e);
    } finally {
      stopper.current = null;
    }
  });

  const mutation = useMutation<DoneRecord, ErrorRecord, SaveVariables>({ mutationFn: run, onSuccess: afterSave });
  // A retried push keeps the run it finishes.
  const [request, setRequest] = useState<SaveRequest | null>(null);

  let stage: DialogStage = "idle";
  if (mutation.isPending) stage = progress;
  else if (mutation.isSuccess) stage = "done";
  // Drafts over values origin changed go back to the form, which lists them for a choice.
  else if (mutation.isError) stage = mutation.error.conflicts || (mutation.error.originGone && mutation.error.failedAt === "serializing") ? "idle" : "error";

  return {
    isOpen,
    /** Commits origin lacks that the push sends too; unknown until git answers. */
    unpushedCount: unpushedCount.data,
    /** Whether asking for the unpushed commits failed (the run asks again). */
    unpushedCountFailed: unpushedCount.isError,
    /** Where the branch stands on origin; undefined until git answers, "unknown" when it could not. */
    originState: originState.isError ? ("unknown" as const) : originState.data,
    /** The author the commit will carry, or why there is none; unknown until git answers. */
    author: author.isSuccess ? { name: author.data } : author.isError ? { error: author.error } : undefined,
    /** "idle" while the form shows, a busy stage while it runs, then "done" or "error". */
    stage,
    /** What the last run of this opening asked for. */
    request,
    done: mutation.data,
    error: mutation.error ?? undefined,
    open: () => {
      mutation.reset();
      setRequest(null);
      setOpen(true);
    },
    save: (next: SaveRequest) => {
      setRequest(next);
      mutation.mutate({ kind: "save", request: next });
    },
    /** Pushes the branch of a run that failed at the push again; after a refusal because origin moved on, saves again. */
    retryPush: () => {
      const failed = mutation.error;
      if (failed?.failedAt !== "pushing" || !failed.partialBranch) return;
      // Origin moved on: the push alone would be refused again. The save runs again: it brings
      // origin's work in, its commit's translations come back as drafts, and it pushes on top.
      if (failed.behind && request) {
        mutation.mutate({ kind: "save", request });
        return;
      }
      mutation.mutate({ kind: "retryPush", failed, branch: failed.partialBranch });
    },
    /** Runs the failed save again, setting aside (keeping) the files in the way of origin's work. */
    setAsideAndSave: () => {
      if (!request || !mutation.error?.inTheWay) return;
      const next = { ...request, setAside: true };
      setRequest(next);
      mutation.mutate({ kind: "save", request: next });
    },
    /** Stops the running save; it then fails as stopped, with what it wrote put back. */
    stop: () => {
      stopper.current?.abort();
      void cancelSave(repoPath);
    },
    /** Closes the dialog; after a save to another branch the editor opens that branch. */
    close: () => {
      setOpen(false);
      const branch = savedToBranch.current;
      if (branch === null) return;
      savedToBranch.current = null;
      void navigate({
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: { repoId: input.repoId, branchName: branch, projectName: project.name },
      });
    },
    /** A file changed under the editor: read the files again, keeping the drafts. */
    reload: () => {
      setOpen(false);
      void queryClient.invalidateQueries({ queryKey: localeFilesPrefixKey(repoPath) });
    },
  };
}

export type Save = ReturnType<typeof useSave>;
