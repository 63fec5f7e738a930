// Asks before leaving a branch with drafts: keep them for later, or discard them first.
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/Button";
import { ModalDialog } from "@/components/ModalDialog";
import { Code } from "@/components/Code";

export type SwitchResolution = "continue-clean" | "discard-drafts";

export interface SwitchBranchDialogProps {
  open: boolean;
  drafts: number;
  currentBranch: string;
  targetBranch: string;
  pending: boolean;
  onResolve: (resolution: SwitchResolution) => void;
  onCancel: () => void;
}

const draftWord = (n: number) => (n === 1 ? "draft" : "drafts");

export function SwitchBranchDialog({ open, drafts, currentBranch, targetBranch, pending, onResolve, onCancel }: SwitchBranchDialogProps) {
  const [step, setStep] = useState<"choose" | "confirm-discard-drafts">("choose");
  const continueRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    setStep("choose");
    continueRef.current?.focus();
  }, [open]);

  return (
    <ModalDialog
      open={open}
      onCancel={onCancel}
      title={
        <>
          Switch to <Code>{targetBranch}</Code>?
        </>
      }
    >
      <p className="text-sm text-muted-foreground">
        You have {drafts} unsaved {draftWord(drafts)} on <Code>{currentBranch}</Code>. {drafts === 1 ? "It will" : "They will"} be
        preserved when you return.
      </p>
      {step === "choose" ? (
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="outline" size="sm" disabled={pending} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="ghost" size="sm" disabled={pending} onClick={() => setStep("confirm-discard-drafts")}>
            Discard drafts
          </Button>
          <Button ref={continueRef} size="sm" disabled={pending} onClick={() => onResolve("continue-clean")}>
            Continue
          </Button>
        </div>
      ) : (
        <>
          <p className="mt-3 text-sm text-red-700">
            Discard {drafts} {draftWord(drafts)} on <Code>{currentBranch}</Code>? This cannot be undone.
          </p>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="outline" size="sm" disabled={pending} onClick={onCancel}>
              Cancel
            </Button>
            <Button variant="destructive" size="sm" disabled={pending} onClick={() => onResolve("discard-drafts")}>
              Yes, discard
            </Button>
          </div>
        </>
      )}
    </ModalDialog>
  );
}
