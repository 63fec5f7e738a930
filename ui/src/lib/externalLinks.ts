import { hasTransport } from "@/shell/presence";
import { openUrl } from "@/shell/opener";

/** True when the page runs inside the window shell. */
export function isInsideAppShell(): boolean {
  return hasTransport();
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
