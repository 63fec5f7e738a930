// Calls into a dedicated Web Worker as promises, so long work leaves the page's main thread free
// to draw. Each request carries an id; the worker answers it once with its value or its failure.

/** A request as it travels to the worker. */
interface CallMessage<Request> {
  id: number;
  request: Request;
}

/** An answer as it travels back: a part of the result on the way, then the value or the failure as the worker caught it. */
type AnswerMessage<Result> =
  | { id: number; part: unknown }
  | { id: number; ok: true; value: Result }
  | { id: number; ok: false; error: unknown };

/** What a worker scope offers the serving side: the part of DedicatedWorkerGlobalScope it uses. */
export interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

/** What the calling side needs of a worker: the part of Worker it uses. */
export interface WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
}

export interface CallOptions {
  transfer?: Transferable[];
  /** Gets each part the worker sends ahead of its answer, in order. */
  onPart?: (part: unknown) => void;
}

export interface WorkerCaller<Request, Result> {
  /** Runs `request` in the worker (started on first use); rejects with the worker's failure. */
  call(request: Request, options?: CallOptions): Promise<Result>;
  /** Ends the worker now; calls still running reject. */
  dispose(): void;
}

/**
 * A caller of the worker `start` makes. The worker starts at the first call and ends once no call
 * has run for `idleMs`, so what it holds goes with it; a later call starts a fresh one.
 */
export function workerCaller<Request, Result>(start: () => WorkerPort, idleMs = 15_000): WorkerCaller<Request, Result> {
  let worker: WorkerPort | null = null;
  let nextId = 1;
  const pending = new Map<number, { resolve: (value: Result) => void; reject: (reason: unknown) => void; onPart?: (part: unknown) => void }>();
  let idle: ReturnType<typeof setTimeout> | null = null;

  const stop = (reason: unknown) => {
    worker?.terminate();
    worker = null;
    for (const { reject } of pending.values()) reject(reason);
    pending.clear();
  };
  const armIdle = () => {
    if (idle !== null) clearTimeout(idle);
    idle = pending.size === 0 ? setTimeout(() => stop(new Error("worker ended")), idleMs) : null;
  };
  const started = (): WorkerPort => {
    if (worker) return worker;
    const w = start();
    w.onmessage = (event: MessageEvent) => {
      const answer = event.data as AnswerMessage<Result>;
      const waiting = pending.get(answer.id);
      if (!waiting) return;
      if ("part" in answer) {
        waiting.onPart?.(answer.part);
        return;
      }
      pending.delete(answer.id);
      if (answer.ok) waiting.resolve(answer.value);
      else waiting.reject(answer.error);
      armIdle();
    };
    // A worker that fails outside a call (its module did not load) fails every call waiting.
    w.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      stop(new Error(event.message || "the worker failed"));
    };
    worker = w;
    return w;
  };

  return {
    call(request, { transfer = [], onPart } = {}) {
      const id = nextId++;
      const promise = new Promise<Result>((resolve, reject) => pending.set(id, { resolve, reject, onPart }));
      armIdle();
      const message: CallMessage<Request> = { id, request };
      started().postMessage(message, transfer);
      return promise;
    },
    dispose() {
      if (idle !== null) clearTimeout(idle);
      idle = null;
      stop(new Error("worker ended"));
    },
  };
}

/** Sends one part of a call's result ahead of its answer. */
export type SendPart = (part: unknown, transfer?: Transferable[]) => void;

/**
 * Serves the calls of a `workerCaller` inside the worker: one answer per request, failures
 * included; `handle` may send parts of the result before it answers.
 */
export function serveWorkerCalls<Request, Result>(
  scope: WorkerScope,
  handle: (request: Request, sendPart: SendPart) => Promise<Result> | Result,
  transferOf: (result: Result) => Transferable[] = () => [],
): void {
  scope.onmessage = (event: MessageEvent) => {
    const { id, request } = event.data as CallMessage<Request>;
    const sendPart: SendPart = (part, transfer = []) => scope.postMessage({ id, part }, transfer);
    void (async () => {
      let answer: AnswerMessage<Result>;
      let transfer: Transferable[] = [];
      try {
        const value = await handle(request, sendPart);
        answer = { id, ok: true, value };
        transfer = transferOf(value);
      } catch (error) {
        answer = { id, ok: false, error: cloneable(error) };
      }
      scope.postMessage(answer, transfer);
    })();
  };
}

// An AppError is a plain object and travels as it is; an Error keeps its message.
function cloneable(error: unknown): unknown {
  if (error instanceof Error) return { name: error.name, message: error.message };
  return error;
}
