import { useEffect, useId, useRef } from "react";
import { Button } from "@/components/Button";
import { formatByteSize } from "./repoReference";

export interface RemoveCloneDialogProps {
  open: boolean;
  displayName: string;
  sizeBytes: number | null;
  draftCount: number;
  viewedMarkCount: number;
  sizeLoading: boolean;
  pending: boolean;
  onConfirm(): void;
  onCancel(): void;
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The modal confirmation of a clone's removal, with what will be lost. Nothing while closed. */
export function RemoveCloneDialog(props: RemoveCloneDialogProps) {
  const { open, displayName, sizeBytes, draftCount, viewedMarkCount, sizeLoading, pending, onConfirm, onCancel } = props;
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
