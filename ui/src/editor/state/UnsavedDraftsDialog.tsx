import { useEffect, useRef, type ReactNode } from "react";
import { Button } from "@/components/Button";
import { ModalDialog } from "@/components/ModalDialog";
import { Code } from "@/components/Code";

export type UnsavedDraftsMode = "branch-switch" | "project-switch" | "repo-switch" | "leave-repo";

export interface UnsavedDraftsCounts {
  drafts: number;
  currentBranch?: string;
  targetBranch?: string;
  currentProject?: string;
  targetProject?: string;
  currentRepo?: string;
  targetRepo?: string;
  branches?: number;
}

/** A part of a dialog text: plain text, or a value shown between backquotes. */
export type TextPart = string | { code: string };

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const draftsPhrase = (n: number) => plural(n, "unsaved draft", "unsaved drafts");
const branchesPhrase = (n: number) => plural(n, "branch", "branches");
const codeOr = (value: string | undefined, fallback: string): TextPart => (value ? { code: value } : fallback);

/** The title and body of the dialog for a mode; values in backquotes are `{code}` parts. */
export function unsavedDraftsText(mode: UnsavedDraftsMode, counts: UnsavedDraftsCounts): { title: string; body: TextPart[] } {
  const drafts = draftsPhrase(counts.drafts);
  switch (mode) {
    case "branch-switch":
      return {
        title: "Unsaved drafts on this branch",
        body: [
          `You have ${drafts} on `,
          codeOr(counts.currentBranch, "this branch"),
          ". Switching to ",
          codeOr(counts.targetBranch, "the new branch"),
          " will keep them stashed in this app — they'll come back when you return to ",
          { code: counts.currentBranch ?? "" },
          ". Continue?",
        ],
      };
    case "project-switch":
      return {
        title: "Unsaved drafts in this project",
        body: [
          `You have ${drafts} on `,
          codeOr(counts.currentProject, "this project"),
          ...(counts.currentBranch ? [" (branch ", { code: counts.currentBranch }, ")"] : []),
          ". Switching to project ",
          codeOr(counts.targetProject, "the new project"),
          " will keep them where they are — they'll come back when you switch back. Continue?",
        ],
      };
    case "repo-switch":
      return {
        title: "Unsaved drafts in this repo",
        body: [
          `You have ${drafts} in `,
          codeOr(counts.currentRepo, "this repo"),
          ` across ${branchesPhrase(counts.branches ?? 1)}. Switching to `,
          codeOr(counts.targetRepo, "the new repo"),
          ` will keep them in ${counts.currentRepo ?? ""} — they'll come back when you switch back. Continue?`,
        ],
      };
    case "leave-repo":
      return {
        title: "Unsaved drafts in this repo",
        body: [`You have ${drafts} across ${branchesPhrase(counts.branches ?? 0)}. They'll be here when you come back. Continue?`],
      };
  }
}

/** The parts as plain text, values written between two backquote characters. */
export function textOfParts(parts: readonly TextPart[]): string {
  return parts.map((p) => (typeof p === "string" ? p : `\`${p.code}\``)).join("");
}

function renderParts(parts: readonly TextPart[]): ReactNode[] {
  return parts.map((p, i) =>
    typeof p === "string" ? p : (
      <Code key={i}>{p.code}</Code>
    ),
  );
}

export interface UnsavedDraftsDialogProps {
  open: boolean;
  mode: UnsavedDraftsMode;
  counts: UnsavedDraftsCounts;
  onContinue: () => void;
  onCancel: () => void;
}

/** Warns before leaving a place with drafts; Escape and the backdrop count as Cancel. */
export function UnsavedDraftsDialog({ open, mode, counts, onContinue, onCancel }: UnsavedDraftsDialogProps) {
  const { title, body } = unsavedDraftsText(mode, counts);
  const continueRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) continueRef.current?.focus();
  }, [open]);
  return (
    <ModalDialog open={open} onCancel={onCancel} title={title}>
      <p className="text-sm text-muted-foreground">{renderParts(body)}</p>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button ref={continueRef} size="sm" onClick={onContinue}>
          Continue
        </Button>
      </div>
    </ModalDialog>
  );
}
