import { useEffect, useId, useRef } from "react";
import { Button } from "@/components/Button";
import type { UnsavedWork } from "./cloneTypes";
import { formatByteSize } from "./repoReference";

export interface RemoveCloneDialogProps {
  open: boolean;
  displayName: string;
  sizeBytes: number | null;
  draftCount: number;
  viewedMarkCount: number;
  /** What only the clone holds; null when it could not be read (once loaded). */
  unsavedWork: UnsavedWork | null;
  sizeLoading: boolean;
  pending: boolean;
  onConfirm(): void;
  onCancel(): void;
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The commits and changes that would be lost, named; a warning when they could not be read. */
function LostWork({ work }: { work: UnsavedWork | null }) {
  if (work === null) {
    return <p className="text-red-700">Couldn't check this clone for commits and changes that exist only here.</p>;
  }
  const more = (shown: number, count: number) => (count > shown ? <li>and {count - shown} more</li> : null);
  return (
    <>
      {work.commitCount > 0 ? (
        <div className="text-red-700">
          <p className="font-medium">
            {plural(work.commitCount, "commit", "commits")} that origin doesn't have will be lost:
          </p>
          <ul className="list-disc pl-5">
            {work.commits.map((commit) => (
              <li key={commit.sha}>
                <code>{commit.sha}</code> {commit.subject} (on {commit.branch})
              </li>
            ))}
            {more(work.commits.length, work.commitCount)}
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
  const { open, displayName, sizeBytes, draftCount, viewedMarkCount, unsavedWork, sizeLoading, pending, onConfirm, onCancel } =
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
        {sizeLoading ? null : <LostWork work={unsavedWork} />}
        <p className="text-xs text-muted-foreground">
          {plural(draftCount, "draft", "drafts")}, {plural(viewedMarkCount, "viewed mark", "viewed marks")}
        </p>
      </div>
      <div className="flex justify-end gap-2 pt-4">
        <Button ref={cancel} variant="outline" disabled={pending} onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="destructive" disabled={pending} onClick={onConfirm}>
          {pending ? "Removing…" : "Remove"}
        </Button>
      </div>
    </dialog>
  );
}
