import { threadWorkers, ThreadWorker } from "@/test-support/threadWorker";
import { serveWorkerCalls, workerCaller, WorkerBroken, type SendPart } from "./workerCall";

const served = <Q, R, P = unknown>(handle: (request: Q, sendPart: SendPart<P>) => Promise<R> | R) =>
  threadWorkers((scope) => serveWorkerCalls(scope, handle));

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// A worker kept for one job, and one kept for calls that come one after another.
const modes = [
  { mode: "a worker per job", idleMs: 0 },
  { mode: "a long-lived worker", idleMs: 15_000 },
];

describe("workerCaller with serveWorkerCalls", () => {
  afterEach(() => vi.useRealTimers());

  describe.each(modes)("$mode", ({ idleMs }) => {
    it.each<{ name: string; work: () => unknown; outcome: "value" | "rejects"; expected: unknown }>([
      { name: "a value comes back to its call", work: () => 16, outcome: "value", expected: 16 },
      { name: "an AppError travels as it is", work: () => Promise.reject({ kind: "unexpected", message: "negative" }), outcome: "rejects", expected: { kind: "unexpected", message: "negative" } },
      { name: "a failure value travels as it is", work: () => Promise.reject({ kind: "io", message: "x" }), outcome: "rejects", expected: { kind: "io", message: "x" } },
      { name: "an Error keeps its message", work: () => Promise.reject(new Error("zero")), outcome: "rejects", expected: new Error("zero") },
      { name: "an Error keeps its name", work: () => Promise.reject(new TypeError("wrong")), outcome: "rejects", expected: new TypeError("wrong") },
      { name: "a failure that cannot travel comes as its text", work: () => Promise.reject({ kind: "io", later: () => 1 }), outcome: "rejects", expected: new Error("[object Object]") },
    ])("$name", async ({ work, outcome, expected }) => {
      const { start } = served<null, unknown>(() => work());
      const caller = workerCaller<null, unknown>(start, idleMs);
      if (outcome === "value") {
        await expect(caller.call(null)).resolves.toEqual(expected);
      } else {
        const reason = await caller.call(null).catch((e: unknown) => e);
        expect(reason).toEqual(expected);
        expect(reason instanceof Error).toBe(expected instanceof Error);
        if (expected instanceof Error) expect((reason as Error).name).toBe(expected.name);
      }
      caller.dispose();
    });

    it("hands the parts sent ahead of the answer to the call, in order, their transferables moved", async () => {
      const { start, started } = served<{ n: number; bytes: Uint8Array }, string, Uint8Array>(({ n, bytes }, sendPart) => {
        for (let i = 1; i <= n; i++) {
          const part = bytes.slice(0, i);
          sendPart(part, [part.buffer]);
        }
        return `done ${bytes.length}`;
      });
      const caller = workerCaller<{ n: number; bytes: Uint8Array }, string, Uint8Array>(start, idleMs);
      const parts: number[][] = [];
      const bytes = new Uint8Array([1, 2, 3]);
      const answer = caller.call({ n: 3, bytes }, { transfer: [bytes.buffer], onPart: (part) => parts.push([...part]) });
      expect(bytes.byteLength).toBe(0);
      await expect(answer).resolves.toBe("done 3");
      expect(parts).toEqual([[1], [1, 2], [1, 2, 3]]);
      // A worker per job closes itself once answered; the page does not end it in the middle of that.
      await sleep(20);
      expect(started.map((w) => w.state)).toEqual([idleMs === 0 ? "closed" : "running"]);
      caller.dispose();
      expect(started.map((w) => w.state)).toEqual([idleMs === 0 ? "closed" : "terminated"]);
    });

    it("rejects with WorkerBroken when the worker itself fails to run", async () => {
      const broken = new ThreadWorker(() => undefined);
      broken.postMessage = () => setTimeout(() => broken.onerror?.({ message: "module did not load", preventDefault() {} } as ErrorEvent));
      const waiting = workerCaller<number, number>(() => broken, idleMs).call(1);
      await expect(waiting).rejects.toBeInstanceOf(WorkerBroken);
      await expect(waiting).rejects.toThrow("module did not load");
      expect(broken.terminated).toBe(true);
    });

    it("stops on dispose: the worker ends, no part is handed on and the call never settles", async () => {
      const { start, started } = served<null, string>((_, sendPart) => {
        sendPart(1);
        return "done";
      });
      const caller = workerCaller<null, string>(start, idleMs);
      const parts: unknown[] = [];
      const call = caller.call(null, { onPart: (part) => parts.push(part) });
      caller.dispose();
      await expect(Promise.race([call, sleep(20).then(() => "unsettled")])).resolves.toBe("unsettled");
      expect(parts).toEqual([]);
      expect(started.map((w) => w.state)).toEqual(["terminated"]);
    });

    it("rejects a call whose part handler throws, and ends a worker no other call needs", async () => {
      const { start, started } = served<null, string>(async (_, sendPart) => {
        sendPart("bad");
        await sleep(50);
        return "done";
      });
      const caller = workerCaller<null, string>(start, idleMs);
      const call = caller.call(null, {
        onPart: () => {
          throw new Error("a part that was not asked for");
        },
      });
      await expect(call).rejects.toThrow("a part that was not asked for");
      expect(started.map((w) => w.state)).toEqual(["terminated"]);
    });
  });

  it("answers calls that overlap each with its own result, in one worker", async () => {
    const { start, started } = served<number, number>((n) => new Promise((resolve) => setTimeout(() => resolve(n + 1), 10 - n)));
    const caller = workerCaller<number, number>(start);
    await expect(Promise.all([caller.call(1), caller.call(5), caller.call(9)])).resolves.toEqual([2, 6, 10]);
    expect(started).toHaveLength(1);
    caller.dispose();
  });

  it("ends an idle worker, and starts a fresh one for the next call", async () => {
    vi.useFakeTimers();
    const { start, started } = served<number, number>((n) => n);
    const caller = workerCaller<number, number>(start, 1000);
    // Each message crosses in a task of its own: a few fake milliseconds.
    const crossing = 10;
    let answeredAt = 0;
    const first = caller.call(1).then((n) => ((answeredAt = Date.now()), n));
    await vi.advanceTimersByTimeAsync(crossing);
    await expect(first).resolves.toBe(1);
    await vi.advanceTimersByTimeAsync(answeredAt + 999 - Date.now());
    expect(started.map((s) => s.state)).toEqual(["running"]);
    // Told it is no longer used, the worker closes itself.
    await vi.advanceTimersByTimeAsync(1 + crossing);
    expect(started.map((s) => s.state)).toEqual(["closed"]);
    const second = caller.call(2);
    await vi.advanceTimersByTimeAsync(crossing);
    await expect(second).resolves.toBe(2);
    expect(started.map((s) => s.state)).toEqual(["closed", "running"]);
    caller.dispose();
    expect(started.map((s) => s.state)).toEqual(["closed", "terminated"]);
  });
});
