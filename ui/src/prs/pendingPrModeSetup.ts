// Carries a chosen comparison base across a branch switch, through the page's session storage.

export interface PendingPrModeSetup {
  targetBranch: string;
  baseRefName: string;
}

export const pendingPrModeSetupItem = "pendingPrModeSetup";

function sessionStore(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** Stores the hand-over; without session storage, or on failure, nothing happens. */
export function savePendingPrModeSetup(setup: PendingPrModeSetup): void {
  try {
    sessionStore()?.setItem(pendingPrModeSetupItem, JSON.stringify(setup));
  } catch {
    // The editor then opens without a preset base.
  }
}

function readSetup(text: string): PendingPrModeSetup | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { targetBranch, baseRefName } = value as Record<string, unknown>;
    if (typeof targetBranch !== "string" || typeof baseRefName !== "string") return null;
    return { targetBranch, baseRefName };
  } catch {
    return null;
  }
}

/** Takes the hand-over out of the session (whatever it holds) and returns it when it is for `branch`. */
export function takePendingPrModeSetup(branch: string): PendingPrModeSetup | null {
  const storage = sessionStore();
  if (!storage) return null;
  let text: string | null;
  try {
    text = storage.getItem(pendingPrModeSetupItem);
  } catch {
    return null;
  }
  if (!text) return null;
  const setup = readSetup(text);
  try {
    storage.removeItem(pendingPrModeSetupItem);
  } catch {
    // One hand-over at most; a stale item is overwritten by the next save.
  }
  return setup && setup.targetBranch === branch ? setup : null;
}
