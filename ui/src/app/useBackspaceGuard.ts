import { useEffect } from "react";

/** True for a content-editable element or an INPUT, TEXTAREA or SELECT. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && typeof target.isContentEditable === "boolean") {
    if (target.isContentEditable) return true;
  } else if (target.closest('[contenteditable]:not([contenteditable="false"])')) {
    // Without isContentEditable (some DOMs lack it), editing is inherited from the nearest host.
    return true;
  }
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT";
}

/** Keeps a stray Backspace outside a text field from navigating the web view back. */
export function useBackspaceGuard(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Backspace" && !isEditableTarget(event.target)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
