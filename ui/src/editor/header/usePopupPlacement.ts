// Where the context switcher's popup goes: under its trigger, kept inside the window.
import type { RefObject } from "react";
import { useAnchoredPlacement, type PopupPlacement, type TriggerRect } from "@/components/useAnchoredPlacement";

/** 4 px below the trigger, at least 480 wide yet 8 px short of the right edge, at least 280 high. */
export function popupPlacement(trigger: TriggerRect, innerWidth: number, innerHeight: number): PopupPlacement {
  const top = trigger.bottom + 4;
  const left = trigger.left;
  return {
    left,
    top,
    width: Math.min(Math.max(trigger.width, 480), innerWidth - 8 - left),
    maxHeight: Math.max(280, innerHeight - top - 8),
  };
}

/** The placement while `open`, recomputed on resize and scroll; null while closed. */
export function usePopupPlacement(open: boolean, trigger: RefObject<HTMLElement | null>): PopupPlacement | null {
  return useAnchoredPlacement(open, trigger, popupPlacement);
}
