import { invoke } from "./ipc";

/// Opens an http(s) URL in the user's browser; rejects with a text for any other URL.
export function openUrl(url: string): Promise<void> {
  return invoke<null>("plugin:opener|open", { url }).then(() => undefined);
}
