// Commits of the user's that a checkout left off the branch (origin rewrote it): named, kept in a
// ref of the app's own, and one click brings their translations back as drafts.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/Button";
import { Code } from "@/components/Code";
import { draftsFromCommits, type CommitDraftsProject } from "@/git/commitDrafts";
import { keptCommitsQueryKey, useKeptCommits } from "@/git/gitCommands";
import { formatAppError, toAppError } from "@/lib/appError";
import type { RestoredDraft } from "@/editor/state/useEditorState";
import { OutsideName } from "@/components/OutsideName";

export interface KeptCommitsBannerProps {
  repoPath: string;
  branchName: string;
  project: CommitDraftsProject;
  onRestoreDrafts: (drafts: readonly RestoredDraft[], deletions: readonly string[]) => void;
}

export function KeptCommitsBanner({ repoPath, branchName, project, onRestoreDrafts }: KeptCommitsBannerProps) {
  const queryClient = useQueryClient();
  const kept = useKeptCommits(repoPath, branchName).data;
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  if (!kept || kept.commits.length === 0) return null;
  const dismiss = () => queryClient.setQueryData(keptCommitsQueryKey(repoPath, branchName), null);
  const bringBack = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const back = await draftsFromCommits(repoPath, project, kept.commits.map((c) => c.sha));
      onRestoreDrafts(back.drafts, back.deletions);
      dismiss();
    } catch (error) {
      setFailure(formatAppError(toAppError(error)));
    } finally {
      setBusy(false);
    }
  };
  const n = kept.commits.length;
  return (
    <section aria-label="Your commits no longer on the branch" className="mx-3 my-2 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
      <p>
        Origin rewrote <Code><OutsideName name={branchName} /></Code>: {n === 1 ? "1 commit of yours is" : `${n} commits of yours are`} no longer on it. They are kept in{" "}
        <Code><OutsideName name={kept.ref} /></Code>.
      </p>
      <ul className="my-1 list-disc pl-5">
        {kept.commits.map((c) => (
          <li key={c.sha}>
            <Code><OutsideName name={c.sha.slice(0, 7)} /></Code> <OutsideName name={c.subject} />
          </li>
        ))}
      </ul>
      {failure && <p role="alert" className="whitespace-pre-line break-words text-red-700">{failure}</p>}
      <div className="flex gap-2">
        <Button size="sm" type="button" disabled={busy} onClick={() => void bringBack()}>
          Bring back as drafts
        </Button>
        <Button size="sm" variant="outline" type="button" disabled={busy} onClick={dismiss}>
          Dismiss
        </Button>
      </div>
    </section>
  );
}
