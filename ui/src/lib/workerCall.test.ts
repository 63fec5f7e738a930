import { serveWorkerCalls, workerCaller, type WorkerPort, type WorkerScope } from "./workerCall";

// A worker and its page side joined in memory: messages cross asynchronously, as between threads.
function fakeWorker(serve: (scope: WorkerScope) => void) {
  const started: { terminated: boolean }[] = [];
  const start = (): WorkerPort => {
    const state = { terminated: false };
    started.push(state);
    const scope: WorkerScope = {
      onmessage: null,
      postMessage: (message) => {
        if (!state.terminated) queueMicrotask(() => port.onmessage?.({ data: message } as MessageEvent));
      },
    };
    const port: WorkerPort = {
      onmessage: null,
      onerror: null,
      postMessage: (message) => queueMicrotask(() => scope.onmessage?.({ data: message } as MessageEvent)),
      terminate: () => {
        state.terminated = true;
      },
    };
    serve(scope);
    return port;
  };
  return { start, started };
}

describe("workerCaller with serveWorkerCalls", () => {
  afterEach(() => vi.useRealTimers());

  it.each<{ name: string; input: number; outcome: "value" | "rejects"; expected: unknown }>([
    { name: "a value comes back to its call", input: 4, outcome: "value", expected: 16 },
    { name: "an AppError travels as it is", input: -1, outcome: "rejects", expected: { kind: "unexpected", message: "negative" } },
    { name: "an Error keeps its message", input: 0, outcome: "rejects", expected: { name: "Error", message: "zero" } },
  ])("$name", async ({ input, outcome, expected }) => {
    const { start } = fakeWorker((scope) =>
      serveWorkerCalls<number, number>(scope, async (n) => {
        if (n < 0) throw { kind: "unexpected", message: "negative" };
        if (n === 0) throw new Error("zero");
        return n * n;
      }),
    );
    const caller = workerCaller<number, number>(start);
    if (outcome === "value") await expect(caller.call(input)).resolves.toEqual(expected);
    else await expect(caller.call(input)).rejects.toEqual(expected);
    caller.dispose();
  });

  it("answers calls that overlap each with its own result, in one worker", async () => {
    const { start, started } = fakeWorker((scope) =>
      serveWorkerCalls<number, number>(scope, (n) => new Promise((resolve) => setTimeout(() => resolve(n + 1), 10 - n))),
    );
    const caller = workerCaller<number, number>(start);
    await expect(Promise.all([caller.call(1), caller.call(5), caller.call(9)])).resolves.toEqual([2, 6, 10]);
    expect(started).toHaveLength(1);
    caller.dispose();
  });

  it("hands the parts sent ahead of the answer to the call, in order", async () => {
    const { start } = fakeWorker((scope) =>
      serveWorkerCalls<number, string>(scope, (n, sendPart) => {
        for (let i = 1; i <= n; i++) sendPart(i);
        return "done";
      }),
    );
    const caller = workerCaller<number, string>(start);
    const parts: unknown[] = [];
    await expect(caller.call(3, { onPart: (part) => parts.push(part) })).resolves.toBe("done");
    expect(parts).toEqual([1, 2, 3]);
    caller.dispose();
  });

  it("ends an idle worker, and starts a fresh one for the next call", async () => {
    vi.useFakeTimers();
    const { start, started } = fakeWorker((scope) => serveWorkerCalls<number, number>(scope, (n) => n));
    const caller = workerCaller<number, number>(start, 1000);
    await expect(caller.call(1)).resolves.toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(started.map((s) => s.terminated)).toEqual([false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(started.map((s) => s.terminated)).toEqual([true]);
    await expect(caller.call(2)).resolves.toBe(2);
    expect(started.map((s) => s.terminated)).toEqual([true, false]);
    caller.dispose();
    expect(started.map((s) => s.terminated)).toEqual([true, true]);
  });

  it("fails the waiting calls when the worker fails to run", async () => {
    let port: WorkerPort | null = null;
    const caller = workerCaller<number, number>(() => {
      port = { onmessage: null, onerror: null, postMessage: () => undefined, terminate: () => undefined };
      return port;
    });
    const waiting = caller.call(1);
    port!.onerror?.({ message: "module did not load", preventDefault: () => undefined } as ErrorEvent);
    await expect(waiting).rejects.toThrow("module did not load");
  });
});
