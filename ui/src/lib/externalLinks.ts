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

/** Where a web address really goes, and what it writes before "@" (user name and password), which looks like a host but is not one. */
export interface WebAddressParts {
  /** The host (and port) the browser connects to, in its ASCII form; null when the address does not parse. */
  host: string | null;
  /** The text before "@" in the authority, or null when there is none. */
  beforeAt: string | null;
}

export function webAddressParts(href: string): WebAddressParts {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return { host: null, beforeAt: null };
  }
  const credentials = url.username + (url.password !== "" ? `:${url.password}` : "");
  return { host: url.host, beforeAt: credentials !== "" ? decoded(credentials) : null };
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
