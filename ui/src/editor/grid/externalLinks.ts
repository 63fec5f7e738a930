import { formatAppError, isAppError } from "@/lib/appError";
import { openUrl } from "@/shell/opener";

/** One line of text for any thrown value. */
export function errorText(error: unknown): string {
  if (isAppError(error)) return formatAppError(error);
  if (error instanceof Error) return error.message;
  return "Unexpected error.";
}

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
