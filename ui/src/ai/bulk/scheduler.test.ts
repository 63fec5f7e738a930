import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { classifyAiError, isAccountFailure, MixedScheduler, planBatchSizes, type MixedSchedulerOptions, type SchedulerSnapshot } from "./scheduler";

interface Item {
  id: string;
  language: string;
  sourceText: string;
}

const items = (language: string, count: number, text = "hello"): Item[] =>
  Array.from({ length: count }, (_, i) => ({ id: `${language}${i}`, language, sourceText: text }));

interface Call {
  at: number;
  language: string;
  ids: string[];
}

type Answer = (batch: readonly Item[], call: number) => string[] | Error;

/** A scheduler whose dispatch answers after `latency` ms of fake time, logging every call. */
function harness(list: Item[], answer: Answer = (b) => b.map((i) => `t:${i.id}`), extra: Partial<MixedSchedulerOptions<Item>> = {}, latency = 100) {
  const calls: Call[] = [];
  const settled = new Map<string, string>();
  const snapshots: SchedulerSnapshot<Item>[] = [];
  let open = 0;
  let maxOpen = 0;
  const run = MixedScheduler<Item>({
    items: list,
    dispatch: (language, batch) => {
      const call = calls.length;
      calls.push({ at: Date.now(), language, ids: batch.map((i) => i.id) });
      open++;
      maxOpen = Math.max(maxOpen, open);
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          open--;
          const result = answer(batch, call);
          if (result instanceof Error) reject(result);
          else resolve(result);
        }, latency),
      );
    },
    onItemSettled: (item, outcome) => void settled.set(item.id, outcome.kind === "ok" ? outcome.text : `error:${outcome.message}`),
    onProgress: (snap) => snapshots.push(snap),
    ...extra,
  });
  return { run, calls, settled, snapshots, maxOpen: () => maxOpen };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("planBatchSizes", () => {
  it.each([
    [0, 1, []],
    [1, 1, [1]],
    [4, 1, [4]],
    [5, 1, [3, 2]],
    [7, 1, [3, 2, 2]],
    [10, 1, [4, 3, 3]],
    [10, 3, [10]],
    [50, 1, [10, 10, 10, 10, 10]],
    [25, 2, [9, 8, 8]],
  ])("%i cells over %i languages → %j", (remaining, languages, sizes) => {
    expect(planBatchSizes(remaining, languages)).toEqual(sizes);
  });
});

describe("classifyAiError", () => {
  it.each([
    ["AI rate limit reached. Try again in a moment.", "rate-limit"],
    ["Gemini service error. Try again.", "rate-limit"],
    ["Gemini returned an unexpected response (HTTP 404).", "rate-limit"],
    ["Couldn't reach Gemini.", "unreachable"],
    ["Gemini returned an unexpected response.", "fatal"],
    ["Invalid API key. Update it in Settings.", "fatal"],
    ["AI Rate Limit reached", "fatal"],
  ])("%s → %s", (message, kind) => {
    expect(classifyAiError(message)).toBe(kind);
  });

  it.each([
    ["Invalid API key. Update it in Settings.", true],
    ["AI key not configured. Open Settings to add one.", true],
    ["Unknown AI provider: Gemini", true],
    ["keyring read failed: locked", true],
    ["Gemini rejected the request (HTTP 400): bad", false],
    ["Couldn't reach Gemini.", false],
  ])("account failure %s → %s", (message, expected) => {
    expect(isAccountFailure(message)).toBe(expected);
  });
});

describe("MixedScheduler", () => {
  it("sends 10 cells of one language as 3, 3, 2, 2 with three batches in flight", async () => {
    const h = harness(items("fr", 10));
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.map((c) => c.ids.length)).toEqual([3, 3, 2, 2]);
    expect(h.calls.map((c) => c.at)).toEqual([0, 0, 0, 100]);
    expect(h.maxOpen()).toBe(3);
    expect(h.calls.flatMap((c) => c.ids)).toEqual(items("fr", 10).map((i) => i.id));
    expect(final).toMatchObject({ done: 10, failed: 0, inFlight: 0, retrying: 0, cancelled: false });
    expect(h.settled.get("fr7")).toBe("t:fr7");
  });

  it("gives each language a first batch of 3 and alternates between languages", async () => {
    const h = harness([...items("fr", 5), ...items("de", 5)]);
    await vi.runAllTimersAsync();
    await h.run.promise;
    expect(h.calls.map((c) => `${c.language}${c.ids.length}`)).toEqual(["fr3", "de3", "fr2", "de2"]);
  });

  it("sends a source of 5000 characters alone and keeps batches within 10000 characters", async () => {
    const list = [...items("fr", 1, "a".repeat(5000)), ...items("fr", 1), { id: "big2", language: "fr", sourceText: "b".repeat(3999) }, ...items("fr", 2, "c".repeat(3999))];
    list[0].id = "huge";
    const h = harness(list);
    await vi.runAllTimersAsync();
    await h.run.promise;
    expect(h.calls[0].ids).toEqual(["huge"]);
    for (const call of h.calls) {
      const total = call.ids.reduce((sum, id) => sum + list.find((i) => i.id === id)!.sourceText.length, 0);
      if (call.ids.length > 1) expect(total).toBeLessThanOrEqual(10000);
    }
    expect(h.calls.flatMap((c) => c.ids).sort()).toEqual(list.map((i) => i.id).sort());
  });

  it("splits an answer with too few texts into halves after a 250 ms pause", async () => {
    const h = harness(items("fr", 5), (batch) => (batch.length === 5 ? batch.slice(1).map((i) => i.id) : batch.map((i) => `t:${i.id}`)), { firstBatchSize: 5 });
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.map((c) => [c.at, c.ids.length])).toEqual([
      [0, 5],
      [350, 3],
      [350, 2],
    ]);
    expect(final).toMatchObject({ done: 5, failed: 0, retrying: 0 });
    expect(h.snapshots.some((s) => s.retrying === 5)).toBe(true);
  });

  it("fails a single cell whose answer has the wrong number of texts", async () => {
    const h = harness(items("fr", 1), () => ["a", "b"]);
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(final.failed).toBe(1);
    expect(h.settled.get("fr0")).toBe("error:AI returned 2 translations but 1 were requested.");
  });

  it.each([
    { message: "AI rate limit reached. Try again in a moment.", sentAt: [0, 1100, 3200, 7300] },
    { message: "Gemini service error. Try again.", sentAt: [0, 1100, 3200, 7300] },
    { message: "Couldn't reach Gemini.", sentAt: [0, 600] },
    { message: "Gemini returned an unexpected response.", sentAt: [0] },
  ])("retries $message with its waits before giving up", async ({ message, sentAt }) => {
    const h = harness(items("fr", 1), () => new Error(message));
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.map((c) => c.at)).toEqual(sentAt);
    expect(final.failed).toBe(1);
    expect(h.settled.get("fr0")).toBe(`error:${message}`);
  });

  it("recovers when a rate-limited batch succeeds on a retry", async () => {
    const h = harness(items("fr", 2), (batch, call) => (call < 2 ? new Error("AI rate limit reached. Try again in a moment.") : batch.map((i) => i.id)));
    await vi.runAllTimersAsync();
    expect(await h.run.promise).toMatchObject({ done: 2, failed: 0 });
    expect(h.calls.length).toBe(3);
  });

  it("splits a batch that keeps failing down to single cells", async () => {
    const message = "Gemini rejected the request (HTTP 400): bad input";
    const h = harness(items("fr", 4), () => new Error(message), { firstBatchSize: 4 });
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.map((c) => c.ids.length)).toEqual([4, 2, 2, 1, 1, 1, 1]);
    expect(final).toMatchObject({ done: 0, failed: 4, retrying: 0 });
    expect(final.errors.map((e) => e.message)).toEqual(Array(4).fill(message));
  });

  it("stops sending on an account failure and fails every cell not done with it", async () => {
    const message = "Invalid API key. Update it in Settings.";
    const h = harness(items("fr", 1000), () => new Error(message));
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.length).toBeLessThanOrEqual(3);
    expect(final).toMatchObject({ done: 0, failed: 1000, inFlight: 0, retrying: 0 });
    expect(new Set(final.errors.map((e) => e.message))).toEqual(new Set([message]));
    expect(h.settled.size).toBe(1000);
  });

  it("keeps the answers of batches in flight when another one hits an account failure", async () => {
    const message = "AI key not configured. Open Settings to add one.";
    const h = harness(items("fr", 20), (batch, call) => (call === 0 ? new Error(message) : batch.map((i) => i.id)));
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.length).toBe(3);
    const sentOk = h.calls.slice(1).flatMap((c) => c.ids);
    expect(final.done).toBe(sentOk.length);
    expect(final.failed).toBe(20 - sentOk.length);
    for (const id of sentOk) expect(h.settled.get(id)).toBe(id);
  });

  it("lets in-flight batches finish on cancel and drops the queued cells", async () => {
    const h = harness(items("fr", 2), undefined, {}, 300);
    await vi.advanceTimersByTimeAsync(100);
    h.run.cancel();
    expect(h.snapshots.at(-1)).toMatchObject({ cancelled: true, inFlight: 2 });
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(final).toMatchObject({ done: 2, failed: 0, cancelled: true, inFlight: 0 });
    expect(h.calls.length).toBe(1);
  });

  it("does not retry a batch after cancel and leaves queued cells unsettled", async () => {
    const h = harness(items("fr", 30), () => new Error("AI rate limit reached. Try again in a moment."));
    await vi.advanceTimersByTimeAsync(50);
    h.run.cancel();
    await vi.runAllTimersAsync();
    const final = await h.run.promise;
    expect(h.calls.length).toBe(3);
    const sent = h.calls.reduce((n, c) => n + c.ids.length, 0);
    expect(final.failed).toBe(sent);
    expect(h.settled.size).toBe(sent);
  });

  it("reports one snapshot and resolves when there is nothing to do", async () => {
    const h = harness([]);
    expect(await h.run.promise).toMatchObject({ done: 0, failed: 0, inFlight: 0 });
    expect(h.snapshots.length).toBe(1);
    expect(h.calls.length).toBe(0);
  });

  it("rejects with the first crash while the other workers finish their cells", async () => {
    const crash = new Error("hook broke");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const settled: string[] = [];
    const run = MixedScheduler<Item>({
      items: items("fr", 10),
      dispatch: (_l, batch) => new Promise((resolve) => setTimeout(() => resolve(batch.map((i) => i.id)), 100)),
      onItemSettled: (item) => {
        if (item.id === "fr0") throw crash;
        settled.push(item.id);
      },
    });
    const outcome = run.promise.then(
      () => "resolved",
      (error: unknown) => error,
    );
    await vi.runAllTimersAsync();
    expect(await outcome).toBe(crash);
    expect(logged).toHaveBeenCalledWith("[mixed-scheduler] worker", 0, "crashed:", crash);
    expect(settled).toEqual(expect.arrayContaining(["fr3", "fr9"]));
    logged.mockRestore();
  });
});
