// Where a popup fixed to the window below its trigger goes, kept up to date while it is open.
import { useLayoutEffect, useState, type RefObject } from "react";

export interface PopupPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

export interface TriggerRect {
  left: number;
  bottom: number;
  width: number;
}

/** Works out a placement from the trigger's box and the window's inner width and height. */
export type PlacePopup = (trigger: TriggerRect, innerWidth: number, innerHeight: number) => PopupPlacement;

const same = (a: PopupPlacement | null, b: PopupPlacement) =>
  a !== null && a.left === b.left && a.top === b.top && a.width === b.width && a.maxHeight === b.maxHeight;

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
      const next = place({ left: r.left, bottom: r.bottom, width: r.width }, window.innerWidth, window.innerHeight);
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
