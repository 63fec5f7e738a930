// The only module that knows how calls travel between the page and the back end.
// The window shell injects `window.__TOLVANE_IPC__` before any page script runs.

interface IpcTransport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __TOLVANE_IPC__?: IpcTransport;
  }
}

/// Calls a back-end command (or a "plugin:" command) and resolves with its parsed JSON result.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const transport = window.__TOLVANE_IPC__;
  if (!transport) {
    return Promise.reject(new Error("IPC transport is not available"));
  }
  return transport.invoke(cmd, args) as Promise<T>;
}
