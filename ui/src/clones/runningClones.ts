// The clones being made: they outlive the repositories screen, which lists them and hears how
// they end; while no screen listens, their end is a notice.
import { useSyncExternalStore } from "react";
import { toast } from "sonner";
import { formatAppError, type AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import type { ManagedCloneRecord } from "@/settings/schema";
import { cloneIdentity } from "@/settings/settingsStore";
import { Channel } from "@/shell/channel";
import type { CloneProgress } from "./cloneTypes";
import { markCloneOpened } from "./cloneRegistry";
import { toScreenError } from "./recentRepos";
import { withOutsideName } from "@/components/OutsideName";

export interface RunningClone {
  owner: string;
  name: string;
  displayName: string;
  sourceUrl: string;
  /** git's latest line, null before the first. */
  progress: string | null;
  cancelling: boolean;
}

export type CloneEnd =
  | { kind: "added"; record: ManagedCloneRecord }
  | { kind: "failed"; clone: RunningClone; error: AppError }
  | { kind: "cancelled"; clone: RunningClone };

type EndListener = (end: CloneEnd) => Promise<void> | void;

let running: readonly RunningClone[] = [];
const listeners = new Set<() => void>();
let endListener: EndListener | null = null;

function publish(next: readonly RunningClone[]) {
  running = next;
  for (const listener of listeners) listener();
}

function update(identity: string, change: (clone: RunningClone) => RunningClone) {
  publish(running.map((clone) => (cloneIdentity(clone) === identity ? change(clone) : clone)));
}

/** The running clones, in the order they started; the same array until one changes. */
export function runningClones(): readonly RunningClone[] {
  return running;
}

/** Calls `listener` after every change of the running clones; returns the unsubscribe. */
export function subscribeRunningClones(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The running clones, re-rendering the component when they change. */
export function useRunningClones(): readonly RunningClone[] {
  return useSyncExternalStore(subscribeRunningClones, runningClones);
}

/** While set, `listener` hears how each clone ended instead of the notice; returns the unset. */
export function listenForCloneEnds(listener: EndListener): () => void {
  endListener = listener;
  return () => {
    if (endListener === listener) endListener = null;
  };
}

/** The running clone of owner/name (letter case ignored), if any. */
export function findRunningClone(reference: { owner: string; name: string }): RunningClone | undefined {
  const identity = cloneIdentity(reference);
  return running.find((clone) => cloneIdentity(clone) === identity);
}

/** How an end is told when no screen listens: the new clone is stored, so the list shows it later. */
async function notice(end: CloneEnd) {
  switch (end.kind) {
    case "added":
      try {
        await markCloneOpened(end.record);
        toast.success(withOutsideName("Cloned ", end.record.displayName, "."));
      } catch (reason) {
        toast.error(formatAppError(toScreenError(reason, "Unknown error adding the repository")));
      }
      return;
    case "failed":
      toast.error(withOutsideName("Couldn't clone ", end.clone.displayName, `: ${formatAppError(end.error)}`));
      return;
    case "cancelled":
      return;
  }
}

/** Starts cloning owner/name in the back end; it shows among the running clones until it ends. */
export function startClone(reference: { owner: string; name: string; sourceUrl: string }): void {
  const clone: RunningClone = {
    owner: reference.owner,
    name: reference.name,
    displayName: `${reference.owner}/${reference.name}`,
    sourceUrl: reference.sourceUrl,
    progress: null,
    cancelling: false,
  };
  const identity = cloneIdentity(clone);
  publish([...running, clone]);
  const onProgress = new Channel<CloneProgress>((message) => update(identity, (c) => ({ ...c, progress: message.text })));
  const settle = async (outcome: { record: ManagedCloneRecord } | { reason: unknown }) => {
    onProgress.close();
    const last = findRunningClone(clone) ?? clone;
    publish(running.filter((c) => cloneIdentity(c) !== identity));
    const end: CloneEnd =
      "record" in outcome
        ? { kind: "added", record: outcome.record }
        : last.cancelling
          ? { kind: "cancelled", clone: last }
          : { kind: "failed", clone: last, error: toScreenError(outcome.reason, "Unknown error adding the repository") };
    try {
      await (endListener ?? notice)(end);
    } catch {
      // The listener reports its own failures; nothing is left to tell here.
    }
  };
  void invokeCommand("add_clone", { ...reference, onProgress }).then(
    (record) => settle({ record }),
    (reason: unknown) => settle({ reason }),
  );
}

/** Stops the running clone of owner/name; the back end deletes what it had made. */
export async function cancelClone(clone: { owner: string; name: string }): Promise<void> {
  update(cloneIdentity(clone), (c) => ({ ...c, cancelling: true }));
  await invokeCommand("cancel_clone", { owner: clone.owner, name: clone.name });
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    /** git's latest progress line goes to `onProgress` while the clone runs. */
    add_clone: Command<{ owner: string; name: string; sourceUrl: string; onProgress: Channel<CloneProgress> }, ManagedCloneRecord>;
    /** Stops the running clone of owner/name, whose add_clone then fails; nothing when none runs. */
    cancel_clone: Command<{ owner: string; name: string }, null>;
  }
}
