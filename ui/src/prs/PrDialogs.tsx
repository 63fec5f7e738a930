// The compare chooser (a pasted pull request or a base branch) and the View PR dialog.
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { GitBranch } from "lucide-react";
import { Button } from "@/components/Button";
import { ModalDialog } from "@/components/ModalDialog";
import { SearchableDropdown } from "@/components/SearchableDropdown";
import type { Branch } from "@/git/gitTypes";
import { formatAppError, isAppError } from "@/lib/appError";
import { parsePrReference } from "./prLinks";
import { viewPr } from "./prCommands";
import type { PrInfo } from "./prTypes";
import {
  belongsElsewhereText,
  chooserBaseOptions,
  chooserSubmitState,
  classifyPrResolution,
  couldNotResolvePrText,
  type ChooserMode,
  type CurrentRepo,
  type PrResolution,
} from "./prResolution";
import type { PickBranch } from "./resolvePastedPrUrl";

export interface CompareChooserDialogProps {
  open: boolean;
  branches: readonly Branch[];
  currentBranch: string;
  defaultBranch: string | null;
  currentRepo: CurrentRepo | null;
  initialBaseRef: string | null;
  onCancel: () => void;
  onPrResolved: (info: PrInfo) => void;
  onBaseSelected: (baseRef: string) => void;
  /** Resolves a pull request's address; gh_pr_view unless a test says otherwise. */
  resolvePr?: (url: string) => Promise<PrInfo>;
}

function resolveErrorText(error: unknown): string {
  if (isAppError(error)) return formatAppError(error);
  if (error instanceof Error) return error.message;
  return couldNotResolvePrText;
}

export function CompareChooserDialog(props: CompareChooserDialogProps) {
  const { open, branches, currentBranch, defaultBranch, currentRepo, initialBaseRef, onCancel, onPrResolved, onBaseSelected } = props;
  const resolvePr = props.resolvePr ?? viewPr;
  const [mode, setMode] = useState<ChooserMode>("paste-pr");
  const [text, setText] = useState("");
  const [pickedBase, setPickedBase] = useState<string | null>(initialBaseRef);
  const [error, setError] = useState<string | null>(null);
  const [resolving, setResolving] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const baseList = useRef<HTMLDivElement>(null);
  // Counts the dialog's sessions: an answer that arrives after the session it was asked in ended
  // (the user cancelled, or the dialog started over) is dropped.
  const session = useRef(0);

  // Each opening, and each change of the base while open, starts over.
  useEffect(() => {
    if (!open) return;
    setMode("paste-pr");
    setText("");
    setPickedBase(initialBaseRef);
    setError(null);
    setResolving(false);
    return () => {
      session.current += 1;
    };
  }, [open, initialBaseRef]);

  const cancel = () => {
    session.current += 1;
    onCancel();
  };

  useEffect(() => {
    if (!open) return;
    const id = setTimeout(() => {
      if (mode === "paste-pr") field.current?.focus();
      else baseList.current?.querySelector("button")?.focus();
    }, 0);
    return () => clearTimeout(id);
  }, [open, mode, initialBaseRef]);

  const reference = useMemo(() => parsePrReference(text), [text]);
  const submit = chooserSubmitState(mode, reference, currentRepo, pickedBase, resolving);
  const options = useMemo(() => chooserBaseOptions(branches, currentBranch, defaultBranch), [branches, currentBranch, defaultBranch]);

  const onSubmit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (submit.kind !== "enabled") return;
    setError(null);
    const action = submit.action;
    if (action.kind === "base") {
      onBaseSelected(action.baseRef);
      return;
    }
    const asked = session.current;
    setResolving(true);
    try {
      const info = await resolvePr(action.url);
      if (session.current !== asked) return;
      const resolution = classifyPrResolution(info, currentBranch, currentRepo);
      if (resolution.kind === "cross-repo") setError(belongsElsewhereText(resolution.otherOwner, resolution.otherName));
      else onPrResolved(info);
    } catch (e) {
      if (session.current === asked) setError(resolveErrorText(e));
    } finally {
      if (session.current === asked) setResolving(false);
    }
  };

  return (
    <ModalDialog open={open} onCancel={cancel} title="What do you want to compare against?" className="w-[480px] max-w-[90vw]">
      <form className="flex flex-col gap-3 text-sm" onSubmit={(event) => void onSubmit(event)}>
        <div role="radiogroup" className="flex flex-col gap-3">
          <label className="flex flex-col gap-1.5">
            <span className="flex items-center gap-2">
              <input type="radio" name="compare-mode" checked={mode === "paste-pr"} onChange={() => setMode("paste-pr")} />
              Paste PR link or number
            </span>
            {mode === "paste-pr" ? (
              <span className="flex flex-col gap-1 pl-6">
                <input
                  ref={field}
                  value={text}
                  placeholder="…/pull/42 or just 42"
                  aria-label="PR URL or number"
                  className="rounded-md border border-border bg-background px-2 py-1.5"
                  onChange={(event) => {
                    setText(event.target.value);
                    setError(null);
                  }}
                />
                {error !== null && (
                  <span role="alert" className="whitespace-pre-line break-words text-red-700">
                    {error}
                  </span>
                )}
              </span>
            ) : (
              <span className="pl-6 text-xs text-muted-foreground">Resolves a GitHub PR via your local `gh` CLI.</span>
            )}
          </label>
          <div className="flex flex-col gap-1.5">
            <label className="flex items-center gap-2">
              <input type="radio" name="compare-mode" checked={mode === "choose-base"} onChange={() => setMode("choose-base")} />
              Choose base manually
            </label>
            {mode === "choose-base" ? (
              <div ref={baseList} className="pl-6">
                <SearchableDropdown
                  options={options}
                  value={pickedBase}
                  onChange={setPickedBase}
                  triggerIcon={<GitBranch className="h-4 w-4" aria-hidden="true" />}
                  triggerLabel={pickedBase ?? "Pick a branch…"}
                  showTriggerBadge={false}
                  ariaLabel="Pick a base branch"
                  placeholder="Search branches"
                  emptyOptionsLabel="No branches available"
                  popupMinWidth={320}
                />
              </div>
            ) : (
              <span className="pl-6 text-xs text-muted-foreground">Compares the current branch against any other branch you pick.</span>
            )}
          </div>
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="outline" size="sm" onClick={cancel}>
            Cancel
          </Button>
          <Button type="submit" size="sm" disabled={submit.kind === "disabled"} title={submit.kind === "disabled" ? submit.hint : undefined}>
            {submit.label}
          </Button>
        </div>
      </form>
    </ModalDialog>
  );
}

export interface ViewPrDialogProps {
  info: PrInfo | null;
  onClose: () => void;
  /** Checks out the head branch; absent when no branch switch is available. */
  onCheckout: (() => void) | null;
}

export function ViewPrDialog({ info, onClose, onCheckout }: ViewPrDialogProps) {
  const button = useRef<HTMLButtonElement>(null);
  const open = info !== null;
  useEffect(() => {
    if (!open) return;
    const id = setTimeout(() => button.current?.focus(), 0);
    return () => clearTimeout(id);
  }, [open]);
  const head = info?.headRefName ?? "";
  return (
    <ModalDialog open={open} onCancel={onClose} title={`View PR ${head}?`}>
      <p className="text-sm">
        {`This PR's head is ${head}; you're currently on a different branch. Drafts and dirty-tree changes on the current branch are guarded by the standard switch confirmation when you check out.`}
      </p>
      <div className="mt-4 flex flex-col gap-2">
        <Button ref={button} size="sm" disabled={onCheckout === null} onClick={() => onCheckout?.()}>
          Check out and view PR
        </Button>
        <Button variant="outline" size="sm" onClick={onClose}>
          Cancel
        </Button>
      </div>
    </ModalDialog>
  );
}

export interface PrDialogsProps {
  pasteResolution: PrResolution | null;
  onClosePaste: () => void;
  chooserOpen: boolean;
  branches: readonly Branch[];
  currentBranch: string;
  defaultBranch: string | null;
  currentRepo: CurrentRepo | null;
  initialBaseRef: string | null;
  onCancelChooser: () => void;
  onPrResolved: (info: PrInfo) => void;
  onBaseSelected: (baseRef: string) => void;
  onCheckoutPr: (info: PrInfo, pickBranch: PickBranch) => void;
  /** The editor's branch switch, when one is available. */
  pickBranch: PickBranch | null;
}

export function PrDialogs(props: PrDialogsProps) {
  const viewInfo = props.pasteResolution?.kind === "different-branch" ? props.pasteResolution.info : null;
  const { onCheckoutPr, pickBranch } = props;
  return (
    <>
      <CompareChooserDialog
        open={props.chooserOpen}
        branches={props.branches}
        currentBranch={props.currentBranch}
        defaultBranch={props.defaultBranch}
        currentRepo={props.currentRepo}
        initialBaseRef={props.initialBaseRef}
        onCancel={props.onCancelChooser}
        onPrResolved={props.onPrResolved}
        onBaseSelected={props.onBaseSelected}
      />
      <ViewPrDialog info={viewInfo} onClose={props.onClosePaste} onCheckout={viewInfo && pickBranch ? () => onCheckoutPr(viewInfo, pickBranch) : null} />
    </>
  );
}
