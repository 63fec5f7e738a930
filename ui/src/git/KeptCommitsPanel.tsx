// The kept list on screen: each commit a move of its branch left off it, whose it is, what it
// touches, and the two ways to end it: bring it back as drafts, or discard it.
import { useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/Button";
import { Code } from "@/components/Code";
import { OutsideName } from "@/components/OutsideName";
import { formatAppError, toAppError } from "@/lib/appError";
import type { KeptEntry } from "./gitTypes";
import { useBringBackKept, useDiscardKeptCommit, type KeptProject, type PlaceDrafts } from "./keptCommits";
import { filesOutsideProjects, projectsTouched } from "./keptLogic";

export interface KeptCommitsPanelProps {
  repoPath: string;
  /** The entries to show (an editor shows those touching its project). */
  entries: readonly KeptEntry[];
  /** Every project of the configuration: a commit comes back in each it touches. */
  projects: readonly KeptProject[];
  place: PlaceDrafts;
}

function countText(n: number): string {
  return n === 1 ? "1 commit was" : `${n} commits were`;
}

function dateText(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

function names(list: readonly string[]) {
  return list.map((name, i) => (
    <span key={name}>
      {i > 0 && ", "}
      <Code>
        <OutsideName name={name} />
      </Code>
    </span>
  ));
}

export function KeptCommitsPanel({ repoPath, entries, projects, place }: KeptCommitsPanelProps) {
  const bringBack = useBringBackKept(repoPath, projects, place);
  const discard = useDiscardKeptCommit(repoPath);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  if (entries.length === 0) return null;
  const busy = bringBack.isPending || discard.isPending;

  const onBringBack = (entry: KeptEntry) => {
    setFailure(null);
    bringBack.mutate(entry, {
      onSuccess: (done) => {
        const description = (
          <>
            {done.projects.length === 0 ? (
              "No project's translations were in it."
            ) : (
              <>
                Drafts in {names(done.projects)} on{" "}
                <Code>
                  <OutsideName name={entry.branch} />
                </Code>
                .
              </>
            )}
            {done.otherFiles.length > 0 && <> Not brought back (outside every project): {names(done.otherFiles)}.</>}
          </>
        );
        toast.success("Brought back as drafts", { description, duration: 20000 });
      },
      onError: (error) => setFailure(formatAppError(toAppError(error))),
    });
  };
  const onDiscard = (entry: KeptEntry) => {
    setFailure(null);
    discard.mutate(entry, {
      onSuccess: () => setConfirming(null),
      onError: (error) => setFailure(formatAppError(toAppError(error))),
    });
  };

  return (
    <section aria-label="Kept commits" className="mx-3 my-2 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
      <p>
        {countText(entries.length)} left off their branch and kept. Each stays here until you bring it back as drafts or discard it.
      </p>
      <ul className="my-2 flex flex-col gap-2">
        {entries.map((entry) => {
          const touched = projectsTouched(entry, projects).map((p) => p.name);
          const other = filesOutsideProjects(entry, projects);
          return (
            <li key={entry.ref} data-kept-ref={entry.ref} className="rounded border border-amber-200 bg-white/60 p-2">
              <p>
                <Code>{entry.sha.slice(0, 7)}</Code>{" "}
                <span data-kept-subject>
                  <OutsideName name={entry.subject} />
                </span>
              </p>
              <p className="text-xs">
                By <OutsideName name={entry.author} /> ({entry.mine ? "you" : "not you"}) · {dateText(entry.date)} · left{" "}
                <Code>
                  <OutsideName name={entry.branch} />
                </Code>{" "}
                · kept in{" "}
                <Code>
                  <OutsideName name={entry.ref} />
                </Code>
              </p>
              {touched.length > 0 && <p className="text-xs">Translations of {names(touched)}</p>}
              {other.length > 0 && <p className="text-xs">Other files, not brought back: {names(other)}</p>}
              <div className="mt-1 flex gap-2">
                <Button size="sm" type="button" disabled={busy} onClick={() => onBringBack(entry)}>
                  Bring back as drafts
                </Button>
                {confirming === entry.ref ? (
                  <>
                    <Button size="sm" variant="destructive" type="button" disabled={busy} onClick={() => onDiscard(entry)}>
                      Discard for good
                    </Button>
                    <Button size="sm" variant="outline" type="button" disabled={busy} onClick={() => setConfirming(null)}>
                      Keep
                    </Button>
                  </>
                ) : (
                  <Button size="sm" variant="outline" type="button" disabled={busy} onClick={() => setConfirming(entry.ref)}>
                    Discard
                  </Button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
      {failure && (
        <p role="alert" className="whitespace-pre-line break-words text-red-700">
          {failure}
        </p>
      )}
    </section>
  );
}
