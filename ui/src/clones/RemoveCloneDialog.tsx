import { useEffect, useId, useRef } from "react";
import { Button } from "@/components/Button";
import { OutsideName } from "@/components/OutsideName";
import type { UnsavedWork, WorkListing } from "./cloneTypes";
import { formatByteSize } from "./repoReference";

const KEPT = "kept from ";

/** "on <branch>", or, for a commit the app kept when its branch moved, "kept from <branch>". */
function whereFound(branch: string) {
  // Branch names hold no spaces: the back end's "kept from " cannot be a branch.
  if (branch.startsWith(KEPT)) {
    return (
      <>
        kept from <OutsideName name={branch.slice(KEPT.length)} />
      </>
    );
  }
  return (
    <>
      on <OutsideName name={branch} />
    </>
  );
}

export interface RemoveCloneDialogProps {
  open: boolean;
  displayName: string;
  sizeBytes: number | null;
  draftCount: number;
  viewedMarkCount: number;
  /** What only the clone holds, as far as it has been read. */
  work: WorkListing;
  /** The user pressed Remove once although the listing failed: the next press removes. */
  askedAgain: boolean;
  sizeLoading: boolean;
  pending: boolean;
  onConfirm(): void;
  onCancel(): void;
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The commits, stashes and changes that would be lost, named; while they are read, or when they
 *  could not be, says so. */
function LostWork({ listing, askedAgain }: { listing: WorkListing; askedAgain: boolean }) {
  if (listing.state === "loading") {
    return <p role="status">Checking for commits and changes that exist only in this clone…</p>;
  }
  if (listing.state === "failed") {
    return (
      <div className="text-red-700">
        <p>Couldn't check this clone for commits and changes that exist only here.</p>
        <p className="whitespace-pre-wrap text-xs">{listing.reason}</p>
        {askedAgain ? (
          <p className="font-medium">Anything that exists only in this clone will be lost. Remove it anyway?</p>
        ) : null}
      </div>
    );
  }
  const work: UnsavedWork = listing.work;
  const more = (shown: number, count: number) => (count > shown ? <li>and {count - shown} more</li> : null);
  return (
    <>
      {work.originNote !== null ? (
        <div className="text-muted-foreground">
          <p>Couldn't ask origin what it has now, so commits are compared with what was last fetched from it.</p>
          <p className="whitespace-pre-wrap text-xs">{work.originNote}</p>
        </div>
      ) : null}
      {work.commitCount > 0 ? (
        <div className="text-red-700">
          <p className="font-medium">
            {plural(work.commitCount, "commit", "commits")} that origin doesn't have will be lost:
          </p>
          <ul className="list-disc pl-5">
            {work.commits.map((commit) => (
              <li key={commit.sha}>
                <code>{commit.sha}</code> <OutsideName name={commit.subject} /> ({whereFound(commit.branch)})
              </li>
            ))}
            {more(work.commits.length, work.commitCount)}
          </ul>
        </div>
      ) : null}
      {work.stashCount > 0 ? (
        <div className="text-red-700">
          <p className="font-medium">{plural(work.stashCount, "stash", "stashes")} will be lost:</p>
          <ul className="list-disc pl-5">
            {work.stashes.map((stash) => (
              <li key={stash.name}>
                <code>{stash.name}</code> {stash.subject}
              </li>
            ))}
            {more(work.stashes.length, work.stashCount)}
          </ul>
        </div>
      ) : null}
      {work.changedCount > 0 ? (
        <div className="text-red-700">
          <p className="font-medium">{plural(work.changedCount, "uncommitted change", "uncommitted changes")} will be lost:</p>
          <ul className="list-disc pl-5">
            {work.changedPaths.map((path) => (
              <li key={path}>{path}</li>
            ))}
            {more(work.changedPaths.length, work.changedCount)}
          </ul>
        </div>
      ) : null}
    </>
  );
}

/** The modal confirmation of a clone's removal, with what will be lost. Nothing while closed. */
export function RemoveCloneDialog(props: RemoveCloneDialogProps) {
  const { open, displayName, sizeBytes, draftCount, viewedMarkCount, work, askedAgain, sizeLoading, pending, onConfirm, onCancel } =
    props;
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const bodyId = useId();

  useEffect(() => {
    const element = dialog.current;
    if (!open || !element || element.open) return;
    if (typeof element.showModal === "function") element.showModal();
    else element.setAttribute("open", "");
    cancel.current?.focus();
  }, [open]);

  if (!open) return null;
  return (
    <dialog
      ref={dialog}
      aria-labelledby={titleId}
      aria-describedby={bodyId}
      className="w-full max-w-md rounded-md border border-border bg-background p-8 text-foreground shadow-md backdrop:bg-black/40"
      onCancel={(event) => {
        event.preventDefault();
        onCancel();
      }}
      onClick={(event) => {
        // The element itself is hit only on its backdrop and padding.
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <h2 id={titleId} className="text-lg font-semibold">
        Remove {displayName}?
      </h2>
      <div id={bodyId} className="flex flex-col gap-2 py-3 text-sm">
        <p>
          This will delete the local clone ({formatByteSize(sizeBytes, sizeLoading)}) and all your saved drafts, viewed
          marks, and editor configuration for this repo.
        </p>
        <p>The repository on GitHub is unaffected.</p>
        <LostWork listing={work} askedAgain={askedAgain} />
        <p className="text-xs text-muted-foreground">
          {plural(draftCount, "draft", "drafts")}, {plural(viewedMarkCount, "viewed mark", "viewed marks")}
        </p>
      </div>
      <div className="flex justify-end gap-2 pt-4">
        <Button ref={cancel} variant="outline" disabled={pending} onClick={onCancel}>
          Cancel
        </Button>
        {/* Nothing is deleted before the dialog has said what would be lost. */}
        <Button variant="destructive" disabled={pending || work.state === "loading"} onClick={onConfirm}>
          {pending ? "Removing…" : askedAgain ? "Remove anyway" : "Remove"}
        </Button>
      </div>
    </dialog>
  );
}
