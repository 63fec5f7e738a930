import type { ExportedMessageRepositoryItem, ThreadMessage } from "@assistant-ui/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { StoredChatMessage } from "@/editing/chatHistory";
import { ChatHistoryAdapter, toStoredChatMessage, toStoredChatPart } from "./chatHistoryAdapter";

const invoke = vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>();
beforeEach(() => {
  invoke.mockReset();
  window.__TOLVANE_IPC__ = { invoke, registerChannel: () => 1, unregisterChannel: () => {} };
});
afterEach(() => {
  delete window.__TOLVANE_IPC__;
});

function item(id: string, role: "user" | "assistant", content: unknown[], createdAt = new Date(Date.UTC(2024, 4, 1, 12, 0, 0, 5))) {
  return { parentId: null, message: { id, role, content, createdAt, metadata: {} } as unknown as ThreadMessage } as ExportedMessageRepositoryItem;
}

describe("conversions", () => {
  it("keep text and tool calls (signature from the gemini metadata) and drop other parts", () => {
    const cases: Array<[unknown, unknown]> = [
      [{ type: "text", text: "hi" }, { type: "text", text: "hi" }],
      [
        { type: "tool-call", toolCallId: "c", toolName: "f", args: { a: 1 }, argsText: "{}", result: [1], providerMetadata: { gemini: { thoughtSignature: "sig" } } },
        { type: "tool-call", toolCallId: "c", toolName: "f", args: { a: 1 }, result: [1], thoughtSignature: "sig" },
      ],
      [
        { type: "tool-call", toolCallId: "c", toolName: "f", args: {}, argsText: "{}", providerMetadata: { other: { thoughtSignature: "x" } } },
        { type: "tool-call", toolCallId: "c", toolName: "f", args: {} },
      ],
      [{ type: "reasoning", text: "hmm" }, null],
      [{ type: "image", image: "data:" }, null],
    ];
    for (const [part, stored] of cases) expect(toStoredChatPart(part as never)).toEqual(stored);
  });

  it("stores user and assistant messages with parts, with their time or the epoch", () => {
    expect(toStoredChatMessage(item("a", "assistant", [{ type: "reasoning", text: "x" }]))).toBeNull();
    expect(toStoredChatMessage({ parentId: null, message: { id: "s", role: "system", content: [{ type: "text", text: "x" }] } } as never)).toBeNull();
    expect(toStoredChatMessage(item("u", "user", [{ type: "text", text: "q" }]))).toEqual({
      id: "u", role: "user", createdAt: "2024-05-01T12:00:00.005Z", parts: [{ type: "text", text: "q" }],
    });
    expect(toStoredChatMessage(item("u", "user", [{ type: "text", text: "q" }], null as never))?.createdAt).toBe("1970-01-01T00:00:00.000Z");
  });
});

describe("ChatHistoryAdapter", () => {
  it("writes whole snapshots one after another in call order, replacing a message with the same id", async () => {
    const writes: StoredChatMessage[][] = [];
    let release!: () => void;
    const firstWrite = new Promise<void>((r) => (release = r));
    invoke.mockImplementation(async (cmd, args) => {
      if (cmd === "read_chat_thread") return null;
      if (cmd === "write_chat_thread") {
        const n = writes.push(JSON.parse(args.contents as string).messages);
        if (n === 1) await firstWrite;
      }
      return null;
    });
    const adapter = ChatHistoryAdapter("/r::main::web");
    const a = adapter.append(item("u1", "user", [{ type: "text", text: "q" }]));
    const b = adapter.append(item("a1", "assistant", [{ type: "text", text: "draft" }]));
    const c = adapter.update!(item("a1", "assistant", [{ type: "text", text: "final" }]));
    const skipped = adapter.append(item("a2", "assistant", [{ type: "reasoning", text: "x" }]));
    await new Promise((r) => setTimeout(r, 10));
    expect(writes).toHaveLength(1);
    release();
    await Promise.all([a, b, c, skipped]);
    expect(writes.map((w) => w.map((m) => (m.parts[0] as { text: string }).text))).toEqual([
      ["q"],
      ["q", "draft"],
      ["q", "final"],
    ]);
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "read_chat_thread")).toHaveLength(1);
  });

  it("loads a linear history with fresh ids, the newest as head", async () => {
    const stored: StoredChatMessage[] = [
      { id: "m1", role: "user", createdAt: "2024-05-01T12:00:00.000Z", parts: [{ type: "text", text: "q" }] },
      {
        id: "m2", role: "assistant", createdAt: "2024-05-01T12:00:01.000Z",
        parts: [{ type: "tool-call", toolCallId: "c1", toolName: "get_rows", result: { rows: [] }, thoughtSignature: "s" }],
      },
    ];
    invoke.mockImplementation(async (cmd) =>
      cmd === "read_chat_thread" ? JSON.stringify({ updatedAt: "2024-05-01T12:00:02.000Z", messages: stored }) : null,
    );
    const repo = await ChatHistoryAdapter("k").load();
    expect(repo.messages).toHaveLength(2);
    const [first, second] = repo.messages;
    expect(first.parentId).toBeNull();
    expect(second.parentId).toBe(first.message.id);
    expect(repo.headId).toBe(second.message.id);
    expect([first.message.id, second.message.id]).not.toContain("m1");
    const call = second.message.content[0] as { args: unknown; argsText: string; result: unknown; providerMetadata: unknown };
    expect(call.args).toEqual({});
    expect(call.argsText).toBe("{}");
    expect(call.result).toEqual({ rows: [] });
    expect(call.providerMetadata).toEqual({ gemini: { thoughtSignature: "s" } });

    invoke.mockImplementation(async () => null);
    expect((await ChatHistoryAdapter("k").load()).messages).toEqual([]);
  });
});
