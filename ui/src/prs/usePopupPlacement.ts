// Where the context switcher's popup goes: under its trigger, kept inside the window.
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

const same = (a: PopupPlacement | null, b: PopupPlacement) =>
  a !== null && a.left === b.left && a.top === b.top && a.width === b.width && a.maxHeight === b.maxHeight;

/** The placement while `open`, recomputed on resize and scroll; null while closed. */
export function usePopupPlacement(open: boolean, trigger: RefObject<HTMLElement | null>): PopupPlacement | null {
  const [placement, setPlacement] = useState<PopupPlacement | null>(null);
  useLayoutEffect(() => {
    if (!open) {
      setPlacement(null);
      return;
    }
    const place = () => {
      const el = trigger.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      const next = popupPlacement({ left: r.left, bottom: r.bottom, width: r.width }, window.innerWidth, window.innerHeight);
      setPlacement((held) => (same(held, next) ? held : next));
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, trigger]);
  return placement;
}
