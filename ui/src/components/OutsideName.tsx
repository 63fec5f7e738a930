// A name or text from outside, isolated from the text around it and with its hidden characters
// shown: the one way such texts reach the screen.
import type { ReactNode } from "react";
import { visibleControls, visibleControlsInLines } from "@/lib/outsideName";

export function OutsideName({ name, className, lines }: { name: string; className?: string; lines?: boolean }) {
  return <bdi className={className}>{lines ? visibleControlsInLines(name) : visibleControls(name)}</bdi>;
}

/** A sentence around one outside name, for toasts and other places that take a node: "Switched to " + name. */
export function withOutsideName(before: string, name: string, after = ""): ReactNode {
  return (
    <>
      {before}
      <OutsideName name={name} />
      {after}
    </>
  );
}
