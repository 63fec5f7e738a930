// Carries a chosen comparison base across a branch switch, through the page's session storage.
import { useEffect, useState } from "react";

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

function storedText(storage: Storage): string | null {
  try {
    return storage.getItem(pendingPrModeSetupItem);
  } catch {
    return null;
  }
}

function removeStored(storage: Storage): void {
  try {
    storage.removeItem(pendingPrModeSetupItem);
  } catch {
    // One hand-over at most; a stale item is overwritten by the next save.
  }
}

/** The hand-over when it is for `branch`, left in the session. */
export function peekPendingPrModeSetup(branch: string): PendingPrModeSetup | null {
  const storage = sessionStore();
  const text = storage ? storedText(storage) : null;
  if (!text) return null;
  const setup = readSetup(text);
  return setup && setup.targetBranch === branch ? setup : null;
}

/**
 * The hand-over for the screen that mounts on `branch`, taken out of the session once the screen
 * is on view: a render the page sets aside (a deferred or suspended one) and starts again must
 * find it still there.
 */
export function usePendingPrModeSetup(branch: string): PendingPrModeSetup | null {
  const [setup] = useState(() => peekPendingPrModeSetup(branch));
  useEffect(() => {
    const storage = sessionStore();
    if (storage) removeStored(storage);
  }, []);
  return setup;
}
