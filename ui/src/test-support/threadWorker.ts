// A worker run in this thread: its scope and the page's port joined, every message structured-cloned
// (its transferables moved) and handed over in a task of its own, as between threads.
import type { WorkerPort, WorkerScope } from "@/lib/workerCall";

export class ThreadWorker implements WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  closed = false;
  readonly scope: WorkerScope;

  constructor(serve: (scope: WorkerScope) => void) {
    this.scope = {
      onmessage: null,
      postMessage: (message, transfer = []) => {
        const data: unknown = structuredClone(message, { transfer });
        // Messages posted before the worker closed still arrive.
        setTimeout(() => {
          if (!this.terminated) this.onmessage?.({ data } as MessageEvent);
        });
      },
      close: () => {
        this.closed = true;
      },
    };
    serve(this.scope);
  }

  postMessage(message: unknown, transfer: Transferable[] = []) {
    const data: unknown = structuredClone(message, { transfer });
    setTimeout(() => {
      if (!this.terminated && !this.closed) this.scope.onmessage?.({ data } as MessageEvent);
    });
  }

  terminate() {
    this.terminated = true;
  }

  /** "running", "closed" (it closed itself) or "terminated" (the page ended it). */
  get state(): "running" | "closed" | "terminated" {
    return this.terminated ? "terminated" : this.closed ? "closed" : "running";
  }
}

/** A `start` for a caller that makes ThreadWorkers served by `serve`, and every worker it started. */
export function threadWorkers(serve: (scope: WorkerScope) => void) {
  const started: ThreadWorker[] = [];
  const start = () => {
    const worker = new ThreadWorker(serve);
    started.push(worker);
    return worker;
  };
  return { start, started };
}
