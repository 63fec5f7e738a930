import { describe, expect, it } from "vitest";
import type { ChatRequest, ChatResponse, ChatStreamEvent, ChatToolCall } from "@/ai/aiTypes";
import type { AppError } from "@/lib/appError";
import {
  ChatAgentLoop,
  SELF_CHECK_PROMPT,
  finalCallPrompt,
  finalFallbackText,
  toChatMessages,
  type ChatAgentLoopOptions,
  type ChatRunUpdate,
  type ThreadMessageView,
} from "./agentLoop";

type Reply = { deltas?: string[]; text?: string | null; toolCalls?: ChatToolCall[] } | { deltas?: string[]; fail: AppError | Error };

/** A chat that answers the scripted replies in order and keeps every request it got. */
function scriptedChat(replies: Reply[]) {
  const requests: ChatRequest[] = [];
  const chat = (request: ChatRequest) => {
    requests.push(structuredClone(request));
    const reply = replies.shift();
    if (!reply) throw new Error("no scripted reply left");
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      for (const text of reply!.deltas ?? []) yield { kind: "textDelta", text };
      if ("fail" in reply!) return;
      yield { kind: "done" };
    }
    const response: Promise<ChatResponse> =
      "fail" in reply ? Promise.reject(reply.fail) : Promise.resolve({ text: reply.text ?? null, toolCalls: reply.toolCalls ?? [] });
    return { events: events(), response };
  };
  return { chat, requests };
}

const call = (id: string, name: string, args: Record<string, unknown> = {}): ChatToolCall => ({ id, name, args });
const user = (text: string): ThreadMessageView => ({ role: "user", content: [{ type: "text", text }] });

interface Harness {
  replies: Reply[];
  runTool?: ChatAgentLoopOptions["runTool"];
  signal?: AbortSignal;
  maxToolSteps?: number;
  messages?: ThreadMessageView[];
}

async function runTurn(h: Harness) {
  const { chat, requests } = scriptedChat(h.replies);
  const toolRuns: string[] = [];
  const loop = ChatAgentLoop({
    provider: "gemini",
    chat,
    systemPrompt: () => "SYSTEM",
    tools: () => [{ name: "search_keys", description: "d", parameters: { type: "object", properties: {} } }],
    runTool:
      h.runTool ??
      (async (name) => {
        toolRuns.push(name);
        return name === "ask_user" ? { asked: true, question: "Which?" } : { ok: name };
      }),
    ...(h.maxToolSteps !== undefined ? { maxToolSteps: h.maxToolSteps } : {}),
  });
  const updates: ChatRunUpdate[] = [];
  let error: unknown = null;
  try {
    for await (const update of loop.run({ messages: h.messages ?? [user("hi")], context: {}, abortSignal: h.signal ?? new AbortController().signal })) {
      updates.push(update);
    }
  } catch (e) {
    error = e;
  }
  return { requests, updates, last: updates.at(-1)?.content ?? [], toolRuns, error };
}

describe("ChatAgentLoop", () => {
  it("ends after one call when the first reply is text only, with no self-check", async () => {
    const { requests, last, updates } = await runTurn({ replies: [{ deltas: ["Hel", "lo"], text: "Hello" }] });
    expect(requests).toHaveLength(1);
    expect(requests[0]).toEqual({
      provider: "gemini",
      systemPrompt: "SYSTEM",
      messages: [{ role: "user", text: "hi" }],
      tools: [{ name: "search_keys", description: "d", parameters: { type: "object", properties: {} } }],
    });
    expect(updates.map((u) => u.content.map((p) => (p.type === "text" ? p.text : p.type)))).toEqual([["Hel"], ["Hello"], ["Hello"]]);
    expect(last).toEqual([{ type: "text", text: "Hello" }]);
  });

  it("checks an answer given after tools once, and the checked text replaces the draft in place", async () => {
    const { requests, last, toolRuns } = await runTurn({
      replies: [
        { deltas: ["Looking."], text: "Looking.", toolCalls: [call("c1", "search_keys", { query: "cta" })] },
        { deltas: ["Draft"], text: "Draft answer" },
        { deltas: ["never shown"], text: "Checked answer" },
      ],
    });
    expect(toolRuns).toEqual(["search_keys"]);
    expect(requests).toHaveLength(3);
    expect(requests[2].messages.slice(-2)).toEqual([
      { role: "assistant", text: "Draft answer", toolCalls: [] },
      { role: "user", text: SELF_CHECK_PROMPT },
    ]);
    expect(requests[1].messages).toEqual([
      { role: "user", text: "hi" },
      { role: "assistant", text: "Looking.", toolCalls: [call("c1", "search_keys", { query: "cta" })] },
      { role: "tool", results: [{ id: "c1", name: "search_keys", result: { ok: "search_keys" } }] },
    ]);
    expect(last).toEqual([
      { type: "text", text: "Looking." },
      {
        type: "tool-call",
        toolCallId: "c1",
        toolName: "search_keys",
        args: { query: "cta" },
        argsText: '{"query":"cta"}',
        result: { ok: "search_keys" },
      },
      { type: "text", text: "Checked answer" },
    ]);
    expect(SELF_CHECK_PROMPT.split("\n")).toHaveLength(6);
  });

  it.each([
    ["no text", { text: "" }],
    ["a null text", { text: null }],
    ["only white space", { text: " \n " }],
  ])("keeps the draft when the check replies with %s and no tool call", async (_name, checkReply) => {
    const { requests, last, error } = await runTurn({
      replies: [{ toolCalls: [call("c1", "search_keys")] }, { deltas: ["Dra"], text: "Draft answer" }, checkReply],
    });
    expect(error).toBeNull();
    expect(requests).toHaveLength(3);
    expect(last.map((p) => (p.type === "text" ? p.text : p.toolName))).toEqual(["search_keys", "Draft answer"]);
  });

  it.each([
    ["fails", { fail: { kind: "unexpected", message: "Gemini returned an unexpected response." } as AppError }],
    ["has no text", { text: "" }],
    ["has only white space", { text: " \n" }],
    ["streams a piece and then fails", { deltas: ["Half an"], fail: new Error("stream broke") }],
  ])("keeps the draft when the last step began a check and the final call %s", async (_name, finalReply) => {
    const { requests, last, error } = await runTurn({
      replies: [{ toolCalls: [call("c1", "search_keys")] }, { text: "Draft answer" }, finalReply],
      maxToolSteps: 2,
    });
    expect(error).toBeNull();
    expect(requests).toHaveLength(3);
    expect(requests[2].tools).toEqual([]);
    expect(last.map((p) => (p.type === "text" ? p.text : p.toolName))).toEqual(["search_keys", "Draft answer"]);
  });

  it("does not check again when the check step calls tools", async () => {
    const { requests, last } = await runTurn({
      replies: [
        { toolCalls: [call("c1", "search_keys")] },
        { text: "Draft" },
        { toolCalls: [call("c2", "get_keys")] },
        { text: "Final" },
      ],
    });
    expect(requests).toHaveLength(4);
    expect(last.at(-1)).toEqual({ type: "text", text: "Final" });
    expect(last.filter((p) => p.type === "text")).toEqual([{ type: "text", text: "Final" }]);
  });

  it("makes the no-tools call after twelve tool steps", async () => {
    const replies: Reply[] = Array.from({ length: 12 }, (_, i) => ({ toolCalls: [call(`c${i}`, "search_keys")] }));
    replies.push({ deltas: ["Out of steps"], text: "Out of steps" });
    const { requests, last } = await runTurn({ replies });
    expect(requests).toHaveLength(13);
    expect(requests[12].tools).toEqual([]);
    expect(requests[12].messages.at(-1)).toEqual({ role: "user", text: finalCallPrompt(12) });
    expect(last.at(-1)).toEqual({ type: "text", text: "Out of steps" });
    expect(last.filter((p) => p.type === "tool-call")).toHaveLength(12);
  });

  it.each([
    ["fails", { fail: { kind: "unexpected", message: "Gemini returned an unexpected response." } as AppError }],
    ["has no text", { text: "" }],
  ])("falls back to the fixed text with the limit when the final call %s", async (_name, finalReply) => {
    const replies: Reply[] = Array.from({ length: 3 }, (_, i) => ({ toolCalls: [call(`c${i}`, "search_keys")] }));
    replies.push(finalReply);
    const { last, error } = await runTurn({ replies, maxToolSteps: 3 });
    expect(error).toBeNull();
    expect(last.at(-1)).toEqual({ type: "text", text: finalFallbackText(3) });
    expect(finalFallbackText(12)).toBe("Stopped after 12 tool steps without a final answer. Ask again with a narrower request.");
  });

  it("ends the turn on an asked question even when other calls of the reply ran", async () => {
    const { requests, toolRuns } = await runTurn({
      replies: [{ toolCalls: [call("c1", "search_keys"), call("c2", "ask_user", { question: "Which?" }), call("c3", "get_keys")] }],
    });
    expect(requests).toHaveLength(1);
    expect(toolRuns).toEqual(["search_keys", "ask_user", "get_keys"]);
  });

  it("turns a thrown tool into an error result and goes on", async () => {
    const { last, requests } = await runTurn({
      replies: [{ toolCalls: [call("c1", "a"), call("c2", "b")] }, { text: "Done" }, { text: "Done." }],
      runTool: async (name) => {
        if (name === "a") throw new Error("boom");
        throw "not an error object";
      },
    });
    expect(last.slice(0, 2).map((p) => (p.type === "tool-call" ? [p.result, p.isError] : null))).toEqual([
      [{ error: "boom" }, true],
      [{ error: "Tool failed." }, true],
    ]);
    expect(requests).toHaveLength(3);
  });

  it("rethrows a failed chat call with the worded error", async () => {
    const { error } = await runTurn({ replies: [{ fail: { kind: "unexpected", message: "Invalid API key. Update it in Settings." } }] });
    expect((error as Error).message).toBe("Unexpected error: Invalid API key. Update it in Settings.");
  });

  it("starts no further tool after Stop and passes the signal to the running tool", async () => {
    const controller = new AbortController();
    const seen: [string, boolean][] = [];
    const { requests, last } = await runTurn({
      replies: [{ toolCalls: [call("c1", "ai_translate_keys"), call("c2", "search_keys")] }, { text: "never" }],
      signal: controller.signal,
      runTool: async (name, _args, signal) => {
        controller.abort();
        seen.push([name, signal.aborted]);
        return { cancelled: signal.aborted };
      },
    });
    expect(seen).toEqual([["ai_translate_keys", true]]);
    expect(requests).toHaveLength(1);
    const parts = last.filter((p) => p.type === "tool-call");
    expect(parts.map((p) => p.result)).toEqual([{ cancelled: true }, undefined]);
  });
});

describe("toChatMessages", () => {
  it("converts the thread, skipping empty messages and other roles", () => {
    const messages: ThreadMessageView[] = [
      { role: "system", content: [{ type: "text", text: "s" }] },
      { role: "user", content: [{ type: "text", text: " a " }, { type: "text", text: "b " }] },
      { role: "user", content: [{ type: "text", text: "   " }] },
      { role: "assistant", content: [] },
      {
        role: "assistant",
        content: [
          { type: "text", text: "Let me look." },
          { type: "tool-call", toolCallId: "t1", toolName: "get_keys", args: { keys: ["a:b"] }, result: null, providerMetadata: { gemini: { thoughtSignature: "sig" } } },
          { type: "tool-call", toolCallId: "t2", toolName: "search_keys" },
        ],
      },
      { role: "assistant", content: [{ type: "tool-call", toolCallId: "t3", toolName: "x", args: {} }] },
    ];
    expect(toChatMessages(messages)).toEqual([
      { role: "user", text: "a \n\nb" },
      {
        role: "assistant",
        text: "Let me look.",
        toolCalls: [
          { id: "t1", name: "get_keys", args: { keys: ["a:b"] }, thoughtSignature: "sig" },
          { id: "t2", name: "search_keys", args: {} },
        ],
      },
      { role: "tool", results: [{ id: "t1", name: "get_keys", result: null }] },
      { role: "assistant", text: null, toolCalls: [{ id: "t3", name: "x", args: {} }] },
    ]);
  });
});
