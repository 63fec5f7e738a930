import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { AsyncEventQueue } from "./asyncEventQueue";
import { streamAiChat, useClearAiKey, useHasAiKey, useSetAiKey } from "./aiCommands";
import type { ChatStreamEvent } from "./aiTypes";
import { type FakeTransport, installFakeTransport, removeFakeTransport } from "@/test-support/fakeTransport";

let t: FakeTransport;
beforeEach(() => {
  t = installFakeTransport();
});
afterEach(removeFakeTransport);

async function collect<T>(events: AsyncIterable<T>): Promise<{ got: T[]; error?: unknown }> {
  const got: T[] = [];
  try {
    for await (const e of events) got.push(e);
  } catch (error) {
    return { got, error };
  }
  return { got };
}

describe("AsyncEventQueue", () => {
  it("hands out queued events before it ends or throws, and ignores anything after", async () => {
    const cases: Array<{ ops: (q: AsyncEventQueue<number>) => void; got: number[]; error?: string }> = [
      { ops: (q) => (q.push(1), q.push(2), q.close(), q.push(3)), got: [1, 2] },
      { ops: (q) => (q.push(1), q.fail("boom"), q.push(2), q.close()), got: [1], error: "boom" },
      { ops: (q) => (q.close(), q.fail("late")), got: [] },
    ];
    for (const c of cases) {
      const q = AsyncEventQueue<number>();
      const reading = collect(q.events);
      c.ops(q);
      const { got, error } = await reading;
      expect(got).toEqual(c.got);
      expect(error).toBe(c.error);
    }
  });

  it("wakes a waiting reader for each push", async () => {
    const q = AsyncEventQueue<string>();
    const reading = collect(q.events);
    await Promise.resolve();
    q.push("a");
    await new Promise((r) => setTimeout(r, 0));
    q.push("b");
    q.close();
    expect((await reading).got).toEqual(["a", "b"]);
  });
});

describe("streamAiChat", () => {
  const req = { provider: "gemini", messages: [{ role: "user" as const, text: "hi" }] };

  it("yields the channel's events, ends after done and resolves with the reply", async () => {
    let resolve!: (v: unknown) => void;
    t.invoke.mockImplementation(() => new Promise((r) => (resolve = r)));
    const { events, response } = streamAiChat(req);
    const [cmd, args] = t.invoke.mock.calls[0];
    expect(cmd).toBe("ai_chat");
    expect(JSON.parse(JSON.stringify(args))).toEqual({ req, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
    const send = [...t.receivers.values()][0];
    send({ kind: "textDelta", text: "Bon" });
    send({ kind: "toolCall", id: "c1", name: "f", args: {} });
    send({ kind: "done" });
    send({ kind: "textDelta", text: "late" });
    const { got, error } = await collect(events);
    expect(error).toBeUndefined();
    expect(got).toEqual<ChatStreamEvent[]>([
      { kind: "textDelta", text: "Bon" },
      { kind: "toolCall", id: "c1", name: "f", args: {} },
      { kind: "done" },
    ]);
    resolve({ text: "Bonjour", toolCalls: [] });
    await expect(response).resolves.toEqual({ text: "Bonjour", toolCalls: [] });
    expect(t.receivers.size).toBe(0);
  });

  it("yields the events that came, then throws the AppError the call rejected with", async () => {
    let reject!: (v: unknown) => void;
    t.invoke.mockImplementation(() => new Promise((_r, j) => (reject = j)));
    const { events, response } = streamAiChat(req);
    response.catch(() => {});
    const send = [...t.receivers.values()][0];
    send({ kind: "textDelta", text: "a" });
    send({ kind: "textDelta", text: "b" });
    const error = { kind: "unexpected", message: "AI rate limit reached. Try again in a moment." };
    reject(error);
    const result = await collect(events);
    expect(result.got.map((e) => (e.kind === "textDelta" ? e.text : e.kind))).toEqual(["a", "b"]);
    expect(result.error).toEqual(error);
    await expect(response).rejects.toEqual(error);
  });
});

describe("AI key hooks", () => {
  it("set and clear invalidate has_ai_key, so a mounted query asks again", async () => {
    let stored = false;
    t.invoke.mockImplementation(async (cmd) => {
      if (cmd === "has_ai_key") return stored;
      if (cmd === "set_ai_key") stored = true;
      if (cmd === "clear_ai_key") stored = false;
      return null;
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const { result } = renderHook(
      () => ({ has: useHasAiKey("gemini"), set: useSetAiKey(), clear: useClearAiKey() }),
      { wrapper },
    );
    await waitFor(() => expect(result.current.has.data).toBe(false));
    await act(() => result.current.set.mutateAsync({ provider: "gemini", key: "k" }));
    await waitFor(() => expect(result.current.has.data).toBe(true));
    expect(t.invoke).toHaveBeenCalledWith("set_ai_key", { provider: "gemini", key: "k" });
    await act(() => result.current.clear.mutateAsync({ provider: "gemini" }));
    await waitFor(() => expect(result.current.has.data).toBe(false));
    expect(t.invoke.mock.calls.filter(([c]) => c === "has_ai_key").length).toBe(3);
  });
});
