// How the editor's side panels share the width left beside the grid: the grid keeps at least
// `EDITOR_MIN_WIDTH`, and when the details panel and the chat don't both fit, the one opened
// earlier yields, by narrowing (the chat) or by closing.

/** The narrowest the editor column (and so the grid) gets beside the open panels. */
export const EDITOR_MIN_WIDTH = 240;
/** The details panel's width, open and closed (its strip with the button that opens it). */
const DETAILS_OPEN_WIDTH = 288;
const DETAILS_CLOSED_WIDTH = 36;
/** The narrowest the chat gets while it yields to a panel opened after it. */
const CHAT_YIELD_MIN_WIDTH = 240;

export type SidePanel = "details" | "chat";

export interface PanelsState {
  /** The width the panels may take: the editor body's, less the filter panel and `EDITOR_MIN_WIDTH`. */
  room: number;
  detailsOpen: boolean;
  chatOpen: boolean;
  /** The chat's own width (the user's setting). */
  chatWidth: number;
  /** Of the two panels, the one the user opened last. */
  lastOpened: SidePanel;
}

/**
 * The panel to close so that the grid keeps its width, or null. Alone, a panel never closes: the
 * panels' row is bounded by `room`, so the chat narrows and the details panel fits what is left.
 * Both open and too wide: the details panel, opened earlier, closes; the chat, opened earlier,
 * narrows down to `CHAT_YIELD_MIN_WIDTH` and closes below that.
 */
export function panelToClose({ room, detailsOpen, chatOpen, chatWidth, lastOpened }: PanelsState): SidePanel | null {
  if (!detailsOpen || !chatOpen) return null;
  if (DETAILS_OPEN_WIDTH + chatWidth <= room) return null;
  if (lastOpened === "chat") return "details";
  return DETAILS_OPEN_WIDTH + CHAT_YIELD_MIN_WIDTH <= room ? null : "chat";
}

/** The panels' row's widest extent: `room`, but never less than the closed details strip. */
export const panelsMaxWidth = (room: number) => Math.max(room, DETAILS_CLOSED_WIDTH);
