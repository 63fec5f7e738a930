import { isAcceptSuggestionKey } from "@/locale/rowFilter";

export interface CellKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  isComposing: boolean;
  keyCode?: number;
}

export type CellKeyAction = "accept-ghost" | "clear-ghost" | "reset" | "commit" | "default";

/**
 * What a key pressed in a cell does. Keys of an input-method composition belong to the input
 * method (an Escape there must not reset the cell). Command on macOS, Control elsewhere: either
 * modifier with Enter commits.
 */
export function cellKeyAction(event: CellKeyEvent, { hasGhost, boxEmpty }: { hasGhost: boolean; boxEmpty: boolean }): CellKeyAction {
  if (event.isComposing || event.keyCode === 229) return "default";
  if (isAcceptSuggestionKey(event.key) && hasGhost && boxEmpty) return "accept-ghost";
  if (event.key === "Escape") return hasGhost ? "clear-ghost" : "reset";
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) return "commit";
  return "default";
}
