import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { LoadingIndicator } from "@/components/LoadingIndicator";
import { loadingPhases, type PhaseRegistry, type ShownPhase } from "@/lib/loadingPhases";

// Short gaps between phases (one query ending as the next starts) must not flicker the overlay.
export const overlayLingerMs = 150;

/** Covers the window while any loading phase is registered, and 150 ms after the last one. */
export function LoadingOverlay({ registry = loadingPhases }: { registry?: PhaseRegistry }) {
  const top = useSyncExternalStore(registry.subscribe, registry.top, registry.top);
  const last = useRef<ShownPhase | null>(null);
  if (top) last.current = top;
  const [lingerOver, setLingerOver] = useState(false);

  useEffect(() => {
    if (top) {
      setLingerOver(false);
      return;
    }
    const timer = setTimeout(() => setLingerOver(true), overlayLingerMs);
    return () => clearTimeout(timer);
  }, [top]);

  const shown = top ?? (lingerOver ? null : last.current);
  if (!shown) return null;
  return (
    <output
      aria-live="polite"
      data-phase={shown.id}
      className="fixed inset-0 z-50 flex items-center justify-center bg-background/80"
    >
      {/* Over the whole window: a smooth turn would redraw all of it every frame. */}
      <LoadingIndicator copy={shown.copy || "Loading…"} stepped />
    </output>
  );
}
