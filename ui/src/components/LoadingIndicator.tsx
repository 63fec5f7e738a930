import { LoaderCircle } from "lucide-react";
import { useEffect, useRef } from "react";

export const STEP_MS = 125;
export const STEP_DEGREES = 45;

// A loader turned a step at a time: a smooth turn makes the compositor draw the whole window
// every frame, which under a software renderer costs more processor time than a big project's
// loading that the loader stands for.
function SteppedLoader() {
  const icon = useRef<SVGSVGElement>(null);
  useEffect(() => {
    let turn = 0;
    const timer = setInterval(() => {
      turn = (turn + STEP_DEGREES) % 360;
      icon.current?.style.setProperty("transform", `rotate(${turn}deg)`);
    }, STEP_MS);
    return () => clearInterval(timer);
  }, []);
  return <LoaderCircle ref={icon} className="h-4 w-4" aria-hidden="true" />;
}

/** A pill with a spinning loader and `copy`; `stepped` turns it a step at a time. */
export function LoadingIndicator({ copy, stepped = false }: { copy: string; stepped?: boolean }) {
  return (
    <div className="inline-flex items-center gap-2 rounded-full border border-border bg-background px-4 py-2 text-sm shadow-md">
      {stepped ? <SteppedLoader /> : <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
      <span>{copy}</span>
    </div>
  );
}

/** "Loading…" in the middle of the full height. */
export function FullPageLoading() {
  return (
    <div className="flex h-full items-center justify-center">
      <LoadingIndicator copy="Loading…" />
    </div>
  );
}
