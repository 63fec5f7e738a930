// "Delete key?" and "Discard unsaved changes?": modal confirmations with a destructive action.
import { useEffect, useRef } from "react";
import { Button } from "@/components/Button";
import { ModalDialog } from "@/components/ModalDialog";
import { Code } from "@/components/Code";
import { changesPhrase } from "@/editor/header/changeCounts";
import { OutsideName } from "@/components/OutsideName";

/** Focuses the returned element each time `open` turns true. */
function useInitialFocus(open: boolean) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) ref.current?.focus();
  }, [open]);
  return ref;
}

export interface DeleteKeyDialogProps {
  open: boolean;
  keyPath: string;
  namespace: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DeleteKeyDialog({ open, keyPath, namespace, onConfirm, onCancel }: DeleteKeyDialogProps) {
  const cancelRef = useInitialFocus(open);
  return (
    <ModalDialog open={open} onCancel={onCancel} title="Delete key?">
      <p className="text-sm">
        Delete <Code><OutsideName name={keyPath} /></Code> from <Code><OutsideName name={namespace} /></Code>? It will be removed from every language when you
        save. You can undo this before saving.
      </p>
      <div className="mt-4 flex justify-end gap-2">
        <Button ref={cancelRef} variant="outline" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="destructive" size="sm" onClick={onConfirm}>
          Delete
        </Button>
      </div>
    </ModalDialog>
  );
}

export interface DiscardDialogProps {
  open: boolean;
  draftCount: number;
  deletionCount: number;
  branchName: string;
  projectName: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DiscardDialog(props: DiscardDialogProps) {
  const discardRef = useInitialFocus(props.open);
  return (
    <ModalDialog open={props.open} onCancel={props.onCancel} title="Discard unsaved changes?">
      <p className="text-sm">
        Discard {changesPhrase(props.draftCount, props.deletionCount)} on <Code>{props.branchName}</Code> /{" "}
        <Code>{props.projectName}</Code>? This cannot be undone.
      </p>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={props.onCancel}>
          Cancel
        </Button>
        <Button ref={discardRef} variant="destructive" size="sm" onClick={props.onConfirm}>
          Discard
        </Button>
      </div>
    </ModalDialog>
  );
}
