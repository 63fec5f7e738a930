// A modal dialog on the platform's <dialog>: Escape and a click on the backdrop cancel.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { mergeClassNames } from "./mergeClassNames";

export interface ModalDialogProps {
  open: boolean;
  onCancel: () => void;
  title: ReactNode;
  children: ReactNode;
  className?: string;
}

export function ModalDialog({ open, onCancel, title, children, className }: ModalDialogProps) {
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

  return (
    <dialog
      ref={ref}
      aria-modal="true"
      aria-labelledby={titleId}
      className={mergeClassNames(
        "m-auto w-[460px] max-w-[90vw] rounded-lg border border-border bg-background p-5 text-foreground shadow-xl backdrop:bg-black/40",
        className,
      )}
      onCancel={(event) => {
        // The platform closes on Escape by itself; the owner decides through `open`.
        event.preventDefault();
        onCancelRef.current();
      }}
      onClick={(event) => {
        if (event.target === ref.current) onCancelRef.current();
      }}
    >
      {open ? (
        <>
          <h2 id={titleId} className="mb-2 text-base font-semibold">
            {title}
          </h2>
          {children}
        </>
      ) : null}
    </dialog>
  );
}
