// Calls into a dedicated Web Worker as promises, so long work leaves the page's main thread free
// to draw. Each request carries an id; the worker may send parts of the result ahead of its
// answer, then answers once with the value or the failure. The worker starts at the first call and
// ends once no call has run for a while: at once for a worker kept for one job, so the memory its
// work used goes with it, or after some seconds for one that serves calls coming one after another.

/** What travels to the worker: a call, or word that it is no longer used. */
type CallMessage<Request> = { id: number; request: Request } | { close: true };

/** What travels back: a part of the result on the way, then the value or the failure. */
type AnswerMessage<Result> =
  | { id: number; part: unknown }
  | { id: number; value: Result }
  /** The work threw an Error: its message and name. */
  | { id: number; failed: string; name: string }
  /** The work threw a value that is no Error (a command's failure value): the value itself. */
  | { id: number; rejected: unknown };

/** What a worker scope offers the serving side: the part of DedicatedWorkerGlobalScope it uses. */
export interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  close?(): void;
}

/** What the calling side needs of a worker: the part of Worker it uses. */
export interface WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
}

/** The worker itself failed (its module did not load, or it threw outside a call): not the work's own failure. */
export class WorkerBroken extends Error {}

export interface CallOptions<Part> {
  /** Moved to the worker, not copied. */
  transfer?: Transferable[];
  /** Gets each part the worker sends ahead of its answer, in order, one a task of the page, so the page draws between them. */
  onPart?: (part: Part) => void;
}

export interface WorkerCaller<Request, Result, Part = unknown> {
  /**
   * Runs `request` in the worker (started on first use). Rejects with what the work threw (an Error
   * with its message, or the value as it is), with what `onPart` threw, or with a WorkerBroken.
   */
  call(request: Request, options?: CallOptions<Part>): Promise<Result>;
  /** Ends the worker now; calls still running never settle and get no more parts. */
  dispose(): void;
}

interface Pending<Result, Part> {
  resolve: (value: Result) => void;
  reject: (reason: unknown) => void;
  onPart?: (part: Part) => void;
}

/**
 * A caller of the worker `start` makes. The worker ends once no call has run for `idleMs` (0: as
 * soon as the last call has its answer); a later call starts a fresh one.
 */
export function workerCaller<Request, Result, Part = unknown>(start: () => WorkerPort, idleMs = 15_000): WorkerCaller<Request, Result, Part> {
  let worker: WorkerPort | null = null;
  let nextId = 1;
  const pending = new Map<number, Pending<Result, Part>>();
  let idle: ReturnType<typeof setTimeout> | null = null;

  const letGo = (): WorkerPort | null => {
    const w = worker;
    if (w) {
      w.onmessage = null;
      w.onerror = null;
    }
    worker = null;
    return w;
  };
  const terminate = () => {
    letGo()?.terminate();
    pending.clear();
  };
  // An idle worker closes itself once its own work has wound down (a fetch's stream included)
  // rather than being ended from here in the middle of that.
  const close = () => letGo()?.postMessage({ close: true } satisfies CallMessage<Request>);
  const armIdle = () => {
    if (idle !== null) clearTimeout(idle);
    idle = pending.size === 0 && worker ? setTimeout(close, idleMs) : null;
  };
  const started = (): WorkerPort => {
    if (worker) return worker;
    const w = start();
    w.onmessage = (event: MessageEvent) => {
      const answer = event.data as AnswerMessage<Result>;
      const waiting = pending.get(answer.id);
      if (!waiting) return;
      if ("part" in answer) {
        try {
          waiting.onPart?.(answer.part as Part);
        } catch (e) {
          // The call is dropped; its work goes with the worker when no other call needs it.
          pending.delete(answer.id);
          waiting.reject(e instanceof Error ? e : new Error(String(e)));
          if (pending.size === 0) terminate();
        }
        return;
      }
      pending.delete(answer.id);
      if ("value" in answer) waiting.resolve(answer.value);
      else if ("failed" in answer) waiting.reject(rebuiltError(answer.failed, answer.name));
      else waiting.reject(answer.rejected);
      armIdle();
    };
    // A worker that fails outside a call (its module did not load) fails every call waiting.
    w.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      const reason = new WorkerBroken(event.message || "the worker failed");
      const waiting = [...pending.values()];
      terminate();
      for (const { reject } of waiting) reject(reason);
    };
    worker = w;
    return w;
  };

  return {
    call(request, { transfer = [], onPart } = {}) {
      const id = nextId++;
      const promise = new Promise<Result>((resolve, reject) => pending.set(id, { resolve, reject, onPart }));
      const w = started();
      armIdle();
      w.postMessage({ id, request } satisfies CallMessage<Request>, transfer);
      return promise;
    },
    dispose() {
      if (idle !== null) clearTimeout(idle);
      idle = null;
      terminate();
    },
  };
}

// An Error as the work threw it: its message, and its name where that is not the usual one.
function rebuiltError(message: string, name: string): Error {
  const error = new Error(message);
  if (name !== error.name) Object.defineProperty(error, "name", { value: name, writable: true, configurable: true });
  return error;
}

/** Sends one part of a call's result ahead of its answer, with `transfer` moved, not copied. */
export type SendPart<Part = unknown> = (part: Part, transfer?: Transferable[]) => void;

/**
 * Serves the calls of a `workerCaller` inside the worker: one answer per request, failures
 * included; `handle` may send parts of the result before it answers. Word that the worker is no
 * longer used closes it.
 */
export function serveWorkerCalls<Request, Result, Part = unknown>(
  scope: WorkerScope,
  handle: (request: Request, sendPart: SendPart<Part>) => Promise<Result> | Result,
  transferOf: (result: Result) => Transferable[] = () => [],
): void {
  scope.onmessage = (event: MessageEvent) => {
    const message = event.data as CallMessage<Request>;
    if ("close" in message) {
      // Later, so the work's own loose ends have run.
      setTimeout(() => scope.close?.(), 0);
      return;
    }
    const { id, request } = message;
    const sendPart: SendPart<Part> = (part, transfer = []) => scope.postMessage({ id, part } satisfies AnswerMessage<Result>, transfer);
    void (async () => {
      try {
        const value = await handle(request, sendPart);
        scope.postMessage({ id, value } satisfies AnswerMessage<Result>, transferOf(value));
      } catch (e) {
        const answer: AnswerMessage<Result> = e instanceof Error ? { id, failed: e.message, name: e.name } : { id, rejected: e };
        try {
          scope.postMessage(answer, []);
        } catch {
          // A value that cannot travel goes as its text.
          scope.postMessage({ id, failed: String(e), name: "Error" } satisfies AnswerMessage<Result>, []);
        }
      }
    })();
  };
}
