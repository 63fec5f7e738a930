// Whether the page runs inside the window shell, apart from the calls themselves so that a test
// standing in for those calls still sees the shell's transport on the window.

/** True when the page runs inside the window shell (its transport is on the window). */
export function hasTransport(): boolean {
  return typeof window !== "undefined" && window.__TOLVANE_IPC__ !== undefined;
}
