// One job in a worker of its own: the worker is started for the job and ended with it, so the
// memory its work used goes with it instead of staying in a heap that lives on.

/** What a worker posts while it works: parts of the result, then one end. */
export type WorkerReply<P> =
  | { kind: "part"; part: P }
  | { kind: "done" }
  /** The work threw an Error: its message. */
  | { kind: "failed"; message: string }
  /** The work threw a value that is no Error (a command's failure value): the value itself. */
  | { kind: "rejected"; value: unknown };

/** The worker itself failed (it could not start, or threw outside the work): not the work's own failure. */
export class WorkerBroken extends Error {}

export interface WorkerJob {
  /**
   * Resolves after the last part has been handed on; rejects with what the work threw (an Error
   * with its message, or the value), or with a WorkerBroken.
   */
  done: Promise<void>;
  /** Ends the worker; the promise then never settles and no part is handed on. */
  cancel(): void;
}

/**
 * Starts a worker, posts `request` (with `transfer` moved, not copied) and hands each part the worker
 * posts to `onPart`, one message per task of the page, so the page draws between parts.
 */
export function runWorkerJob<P>(start: () => Worker, request: unknown, onPart: (part: P) => void, transfer: Transferable[] = []): WorkerJob {
  const worker = start();
  let ended = false;
  // A worker that has answered closes itself once its own work has wound down (a fetch's stream
  // included) rather than being ended from here in the middle of that.
  const settle = () => {
    ended = true;
    worker.onmessage = null;
    worker.onerror = null;
  };
  const end = () => {
    settle();
    worker.terminate();
  };
  const done = new Promise<void>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<WorkerReply<P>>) => {
      if (ended) return;
      const reply = event.data;
      if (reply.kind === "part") {
        try {
          onPart(reply.part);
        } catch (e) {
          end();
          reject(e instanceof Error ? e : new Error(String(e)));
        }
        return;
      }
      settle();
      if (reply.kind === "done") resolve();
      else if (reply.kind === "failed") reject(new Error(reply.message));
      else reject(reply.value);
    };
    worker.onerror = (event) => {
      if (ended) return;
      end();
      event.preventDefault();
      reject(new WorkerBroken(event.message || "the worker failed"));
    };
  });
  worker.postMessage(request, transfer);
  return {
    done,
    cancel: () => {
      if (!ended) end();
    },
  };
}

/** The worker's side: posts each part `work` yields (with its transferables), then the end or the failure, and closes the worker. */
export async function serveWorkerJob<Q, P>(
  scope: { postMessage(message: unknown, transfer: Transferable[]): void; close?(): void },
  request: Q,
  work: (request: Q) => Iterable<{ part: P; transfer?: Transferable[] }> | AsyncIterable<{ part: P; transfer?: Transferable[] }>,
): Promise<void> {
  try {
    for await (const { part, transfer } of work(request)) {
      scope.postMessage({ kind: "part", part } satisfies WorkerReply<P>, transfer ?? []);
    }
    scope.postMessage({ kind: "done" } satisfies WorkerReply<P>, []);
  } catch (e) {
    const reply: WorkerReply<P> = e instanceof Error ? { kind: "failed", message: e.message } : { kind: "rejected", value: e };
    try {
      scope.postMessage(reply, []);
    } catch {
      scope.postMessage({ kind: "failed", message: String(e) } satisfies WorkerReply<P>, []);
    }
  }
  // Later, so the last message is on its way and the work's own loose ends have run.
  setTimeout(() => scope.close?.(), 0);
}
