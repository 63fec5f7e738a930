import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { StoredChatMessage } from "./chatHistory";
import { discardChatThread, loadChatThread, saveChatThread } from "./chatThreads";

const invoke = vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>();
beforeEach(() => {
  invoke.mockReset();
  window.__TOLVANE_IPC__ = { invoke, registerChannel: () => 1, unregisterChannel: () => {} };
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__TOLVANE_IPC__;
  vi.restoreAllMocks();
});

const message: StoredChatMessage = {
  id: "m1",
  role: "user",
  createdAt: "2024-05-01T12:34:56.789Z",
  parts: [{ type: "text", text: "hi" }],
};

/** The warnings forwarded to the back end's log. */
const warnings = () =>
  invoke.mock.calls.filter(([cmd]) => cmd === "log_event").map(([, args]) => [args.message, args.fields]);

describe("loadChatThread", () => {
  it("starts empty, with a warning, whenever the stored thread cannot be used", async () => {
    const cases: Array<{ answer: () => Promise<unknown>; warning?: string; messages: StoredChatMessage[] }> = [
      { answer: async () => null, messages: [] },
      { answer: async () => JSON.stringify({ updatedAt: "2024-05-01T00:00:00Z", messages: [message] }), messages: [message] },
      { answer: async () => JSON.stringify({ updatedAt: "2024-05-01T00:00:00Z" }), messages: [] },
      { answer: async () => "{", warning: "chat thread is not valid JSON; starting empty", messages: [] },
      { answer: async () => JSON.stringify({ messages: [message] }), warning: "chat thread failed validation; starting empty", messages: [] },
      { answer: async () => Promise.reject({ kind: "io", path: "/t", message: "denied" }), warning: "chat thread could not be read", messages: [] },
    ];
    for (const c of cases) {
      invoke.mockReset();
      invoke.mockImplementation(async (cmd) => (cmd === "read_chat_thread" ? c.answer() : null));
      expect(await loadChatThread("/r::main::web")).toEqual(c.messages);
      expect(invoke).toHaveBeenCalledWith("read_chat_thread", { scopeKey: "/r::main::web" });
      const warned = warnings();
      if (c.warning) {
        expect(warned).toHaveLength(1);
        expect(warned[0][0]).toBe(c.warning);
        expect((warned[0][1] as { scopeKey: string }).scopeKey).toBe("/r::main::web");
      } else {
        expect(warned).toEqual([]);
      }
    }
    expect(warnings()[0][1]).toEqual({ scopeKey: "/r::main::web", error: "File error at /t: denied" });
  });
});

describe("saveChatThread and discardChatThread", () => {
  it("write the whole thread with the time of the write, and swallow failures with a warning", async () => {
    invoke.mockResolvedValue(null);
    await saveChatThread("k", [message]);
    const [cmd, args] = invoke.mock.calls[0];
    expect(cmd).toBe("write_chat_thread");
    expect(args.scopeKey).toBe("k");
    const written = JSON.parse(args.contents as string);
    expect(Object.keys(written)).toEqual(["updatedAt", "messages"]);
    expect(written.messages).toEqual([message]);
    expect(written.updatedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    invoke.mockReset();
    invoke.mockImplementation(async (cmd) => (cmd === "log_event" ? null : Promise.reject({ kind: "unexpected", message: "chat thread is too large" })));
    await expect(saveChatThread("k", [message])).resolves.toBeUndefined();
    await expect(discardChatThread("k")).resolves.toBeUndefined();
    expect(warnings().map(([m]) => m)).toEqual(["chat thread could not be written", "chat thread could not be deleted"]);
    expect(invoke).toHaveBeenCalledWith("delete_chat_thread", { scopeKey: "k" });
  });
});
