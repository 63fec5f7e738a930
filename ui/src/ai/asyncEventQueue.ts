// A first-in first-out queue read as an async sequence: events pushed before a failure are
// still handed out, and whichever of close or fail comes first decides how the sequence ends.

export interface AsyncEventQueue<T> {
  push(event: T): void;
  close(): void;
  fail(error: unknown): void;
  events: AsyncIterable<T>;
}

export function AsyncEventQueue<T>(): AsyncEventQueue<T> {
  const queued: T[] = [];
  let closed = false;
  let failed = false;
  let failure: unknown;
  let wake: (() => void) | null = null;

  const notify = () => {
    const w = wake;
    wake = null;
    w?.();
  };

  async function* read(): AsyncGenerator<T> {
    for (;;) {
      while (queued.length > 0) yield queued.shift() as T;
      if (failed) throw failure;
      if (closed) return;
      await new Promise<void>((resolve) => {
        wake = resolve;
      });
    }
  }

  return {
    push(event) {
      if (closed || failed) return;
      queued.push(event);
      notify();
    },
    close() {
      if (closed || failed) return;
      closed = true;
      notify();
    },
    fail(error) {
      if (closed || failed) return;
      failed = true;
      failure = error;
      notify();
    },
    events: { [Symbol.asyncIterator]: read },
  };
}
