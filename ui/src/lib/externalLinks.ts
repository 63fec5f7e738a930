import { openUrl } from "@/shell/opener";

/** True when the page runs inside the window shell (its IPC bridge is on the window). */
export function isInsideAppShell(): boolean {
  return typeof window !== "undefined" && window.__TOLVANE_IPC__ !== undefined;
}

/** Opens a web page in the user's browser; false outside the shell or when the shell refuses. */
export async function openExternalUrl(url: string): Promise<boolean> {
  if (!isInsideAppShell()) return false;
  try {
    await openUrl(url);
    return true;
  } catch {
    return false;
  }
}
