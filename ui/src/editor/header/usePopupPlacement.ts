// Where the context switcher's popup goes: beside its trigger, kept inside the window.
import type { RefObject } from "react";
import { placeBesideTrigger, useAnchoredPlacement, type PopupPlacement, type TriggerRect } from "@/components/useAnchoredPlacement";

/** Beside the trigger (below it unless only above has room), at least 480 wide and 280 high where the window allows. */
export function popupPlacement(trigger: TriggerRect, innerWidth: number, innerHeight: number): PopupPlacement {
  return placeBesideTrigger(trigger, innerWidth, innerHeight, { minWidth: 480, minHeight: 280 });
}

/** The placement while `open`, recomputed on resize and scroll; null while closed. */
export function usePopupPlacement(open: boolean, trigger: RefObject<HTMLElement | null>): PopupPlacement | null {
  return useAnchoredPlacement(open, trigger, popupPlacement);
}
