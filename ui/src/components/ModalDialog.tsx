// A modal dialog on the platform's <dialog>: Escape and a press on the backdrop cancel; the owner
// decides through `open` (a dialog that must stay, such as a running save, ignores the cancel).
import { useEffect, useId, useRef, type ReactNode } from "react";
import { mergeClassNames } from "./mergeClassNames";

export interface ModalDialogProps {
  open: boolean;
  onCancel: () => void;
  title: ReactNode;
  /** Shown at the right of the title. */
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
}

export function ModalDialog({ open, onCancel, title, aside, children, className }: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const onCancelRef = useRef(onCancel);
  onCancelRef.current = onCancel;

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);

  // Escape is taken before anything else sees it, wherever the focus is: nothing behind the dialog
  // reacts to it, and the platform never closes the dialog on its own (it may after a cancel
  // was refused once).
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      onCancelRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  return (
    <dialog
      ref={ref}
      aria-modal="true"
      aria-labelledby={titleId}
      className={mergeClassNames(
        "m-auto w-[460px] max-w-[90vw] rounded-lg border border-border bg-background p-0 text-foreground shadow-xl backdrop:bg-black/40",
        className,
      )}
      onCancel={(event) => {
        event.preventDefault();
        onCancelRef.current();
      }}
      // The content fills the dialog, so only the backdrop is the dialog itself; a press that
      // starts inside and ends outside (a text selection) is no cancel.
      onMouseDown={(event) => {
        if (event.target === ref.current) onCancelRef.current();
      }}
    >
      {open ? (
        <div className="p-5">
          <div className="mb-2 flex items-center justify-between gap-2">
            <h2 id={titleId} className="text-base font-semibold">
              {title}
            </h2>
            {aside}
          </div>
          {children}
        </div>
      ) : null}
    </dialog>
  );
}
