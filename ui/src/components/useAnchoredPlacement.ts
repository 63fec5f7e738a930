// Where a popup fixed to the window beside its trigger goes, kept up to date while it is open.
import { useLayoutEffect, useState, type RefObject } from "react";

/** Fixed to the window: `top` when it opens downward, `bottom` (from the window's bottom edge) when upward. */
export interface PopupPlacement {
  left: number;
  top?: number | undefined;
  bottom?: number | undefined;
  width: number;
  maxHeight: number;
}

export interface TriggerRect {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

/** Works out a placement from the trigger's box and the window's inner width and height. */
export type PlacePopup = (trigger: TriggerRect, innerWidth: number, innerHeight: number) => PopupPlacement;

const GAP = 4;
const MARGIN = 8;

/**
 * 4 px below the trigger, or 4 px above it when the room below is under `minHeight` and there is
 * more above; its height never reaches past 8 px from the window's edge. Left edge at the
 * trigger's; width the trigger's, at least `minWidth`, narrowed to end 8 px from the right edge.
 */
export function placeBesideTrigger(
  trigger: TriggerRect,
  innerWidth: number,
  innerHeight: number,
  { minWidth = 0, minHeight }: { minWidth?: number | undefined; minHeight: number },
): PopupPlacement {
  const left = trigger.left;
  const width = Math.max(0, Math.min(Math.max(trigger.width, minWidth), innerWidth - MARGIN - left));
  const below = innerHeight - (trigger.bottom + GAP) - MARGIN;
  const above = trigger.top - GAP - MARGIN;
  if (below < minHeight && above > below) {
    return { left, bottom: innerHeight - trigger.top + GAP, width, maxHeight: Math.max(0, above) };
  }
  return { left, top: trigger.bottom + GAP, width, maxHeight: Math.max(0, below) };
}

const same = (a: PopupPlacement | null, b: PopupPlacement) =>
  a !== null && a.left === b.left && a.top === b.top && a.bottom === b.bottom && a.width === b.width && a.maxHeight === b.maxHeight;

/** The style that puts a popup at `placement`. */
export function placementStyle(placement: PopupPlacement) {
  const { left, top, bottom, width, maxHeight } = placement;
  return { left, width, maxHeight, ...(top !== undefined ? { top } : {}), ...(bottom !== undefined ? { bottom } : {}) };
}

/** `place`'s placement while `open`, recomputed on resize and scroll; null while closed. */
export function useAnchoredPlacement(open: boolean, trigger: RefObject<HTMLElement | null>, place: PlacePopup): PopupPlacement | null {
  const [placement, setPlacement] = useState<PopupPlacement | null>(null);
  useLayoutEffect(() => {
    if (!open) {
      setPlacement(null);
      return;
    }
    const update = () => {
      const el = trigger.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      const next = place({ left: r.left, top: r.top, bottom: r.bottom, width: r.width }, window.innerWidth, window.innerHeight);
      setPlacement((held) => (same(held, next) ? held : next));
    };
    update();
    window.addEventListener("resize", update);
    // Any scroll anywhere in the page may move the trigger.
    window.addEventListener("scroll", update, true);
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener("scroll", update, true);
    };
  }, [open, trigger, place]);
  return placement;
}
