// The only module that knows how calls travel between the page and the back end.
// The window shell injects `window.__TOLVANE_IPC__` before any page script runs.
import { BULK_COMMANDS, FRAMED_REQUEST_COMMANDS, invokeBulk } from "./bulk";

export interface IpcTransport {
  /// Resolves with the parsed success value; rejects with the parsed failure value
  /// (an error object, or a string for plain-text refusals).
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /// Registers a receiver for a channel's values; returns the channel id.
  registerChannel(onmessage: (value: unknown) => void): number;
  unregisterChannel(id: number): void;
}

declare global {
  interface Window {
    __TOLVANE_IPC__?: IpcTransport;
  }
}

/// The injected transport, or an error when the page runs outside the shell.
export function transport(): IpcTransport {
  const t = window.__TOLVANE_IPC__;
  if (!t) {
    throw new Error("IPC transport is not available");
  }
  return t;
}

/// Calls a back-end command (or a "plugin:" command) and resolves with its parsed JSON result.
/// Commands with large results or arguments go over the bulk path; they answer and fail the same way.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T> {
  if (BULK_COMMANDS.has(cmd) || FRAMED_REQUEST_COMMANDS.has(cmd)) return invokeBulk(cmd, args) as Promise<T>;
  const t = window.__TOLVANE_IPC__;
  if (!t) {
    return Promise.reject(new Error("IPC transport is not available"));
  }
  return t.invoke(cmd, args) as Promise<T>;
}
