// One chat turn: send the conversation, stream the reply, run the tools the model asks for, feed
// their results back, let the model check its answer once, and stop after a fixed number of steps.
import type {
  ChatMessage,
  ChatRequest,
  ChatResponse,
  ChatStreamEvent,
  ChatToolCall,
  ChatToolDeclaration,
  ChatToolResult,
} from "@/ai/aiTypes";
import { formatAppError, isAppError } from "@/lib/appError";

export const DEFAULT_MAX_TOOL_STEPS = 12;

export const SELF_CHECK_PROMPT = [
  "Check the answer you just wrote before it reaches the user. Verify, silently:",
  "- every number and every quoted value comes from a tool result in THIS turn, not from memory or an earlier turn;",
  "- it is about the right language and the right scope — the column the table is showing unless the user named another, and the filtered set rather than the whole project when they asked what they are looking at;",
  "- nothing you said you would do was left undone.",
  "If a claim does not hold and a tool can settle it, call that tool now. Otherwise reply with the answer for the user: corrected where it was wrong, unchanged where it was right, and honest about anything you could not check.",
  "Do not describe this check or refer to it. But if this answer corrects something you already did in this turn — the wrong keys, the wrong language, work you had to redo — say so plainly in one sentence. The user watched it happen, and a correction that goes unmentioned reads as a contradiction rather than a fix.",
].join("\n");

export const finalCallPrompt = (limit: number) =>
  `You have used your ${limit} tool calls for this turn. Answer now from what you already gathered, and say plainly what you could not check.`;

export const finalFallbackText = (limit: number) =>
  `Stopped after ${limit} tool steps without a final answer. Ask again with a narrower request.`;

export interface TextPart {
  type: "text";
  text: string;
}

export interface ToolCallPart {
  type: "tool-call";
  toolCallId: string;
  toolName: string;
  args: Record<string, unknown>;
  argsText: string;
  providerMetadata?: { gemini: { thoughtSignature: string } };
  result?: unknown;
  isError?: boolean;
}

export type LoopPart = TextPart | ToolCallPart;

/** A message of the chat kit's thread, as far as the loop reads it. */
export interface ThreadMessageView {
  id?: string;
  role: string;
  content: readonly { type: string; [member: string]: unknown }[];
}

export interface ChatTurnStream {
  events: AsyncIterable<ChatStreamEvent>;
  response: Promise<ChatResponse>;
}

export interface ChatAgentLoopOptions {
  provider: string;
  chat: (request: ChatRequest) => ChatTurnStream;
  systemPrompt: () => string;
  tools: () => readonly ChatToolDeclaration[];
  runTool: (name: string, args: unknown, signal: AbortSignal) => unknown;
  maxToolSteps?: number;
}

export interface ChatRunOptions {
  messages: readonly ThreadMessageView[];
  context?: { system?: string | undefined };
  abortSignal: AbortSignal;
  unstable_getMessage?: () => ThreadMessageView;
}

export interface ChatRunUpdate {
  content: LoopPart[];
}

function signatureOf(part: object): string | undefined {
  const gemini = ((part as { providerMetadata?: unknown }).providerMetadata as { gemini?: { thoughtSignature?: unknown } } | undefined)?.gemini;
  return typeof gemini?.thoughtSignature === "string" ? gemini.thoughtSignature : undefined;
}

const textOf = (message: ThreadMessageView) =>
  message.content
    .filter((p) => p.type === "text" && typeof p.text === "string")
    .map((p) => p.text as string)
    .join("\n\n")
    .trim();

/** The thread's user and assistant messages as the chat command takes them. */
export function toChatMessages(messages: readonly ThreadMessageView[]): ChatMessage[] {
  const out: ChatMessage[] = [];
  for (const message of messages) {
    if (message.role === "user") {
      const text = textOf(message);
      if (text !== "") out.push({ role: "user", text });
      continue;
    }
    if (message.role !== "assistant") continue;
    const text = textOf(message);
    const toolParts = message.content.filter((p) => p.type === "tool-call");
    const toolCalls: ChatToolCall[] = toolParts.map((p) => {
      const signature = signatureOf(p);
      return {
        id: String(p.toolCallId),
        name: String(p.toolName),
        args: p.args ?? {},
        ...(signature !== undefined ? { thoughtSignature: signature } : {}),
      };
    });
    if (text === "" && toolCalls.length === 0) continue;
    out.push({ role: "assistant", text: text === "" ? null : text, toolCalls });
    const answered = toolParts.filter((p) => p.result !== undefined);
    if (answered.length > 0) {
      out.push({
        role: "tool",
        results: answered.map((p) => ({ id: String(p.toolCallId), name: String(p.toolName), result: p.result ?? null })),
      });
    }
  }
  return out;
}

function toolCallPart(call: ChatToolCall): ToolCallPart {
  const args = (call.args && typeof call.args === "object" ? call.args : {}) as Record<string, unknown>;
  return {
    type: "tool-call",
    toolCallId: call.id,
    toolName: call.name,
    args,
    argsText: JSON.stringify(args),
    ...(call.thoughtSignature !== undefined ? { providerMetadata: { gemini: { thoughtSignature: call.thoughtSignature } } } : {}),
  };
}

function rethrowAsMessage(reason: unknown): never {
  if (isAppError(reason)) throw new Error(formatAppError(reason));
  throw reason;
}

/** Whether a tool result is an ask_user question that went on screen. */
const isAskedQuestion = (name: string, result: unknown) =>
  name === "ask_user" && typeof result === "object" && result !== null && (result as { asked?: unknown }).asked === true;

type StepAnswer = "continue" | "end";

export function ChatAgentLoop(options: ChatAgentLoopOptions) {
  async function* run(runOptions: ChatRunOptions): AsyncGenerator<ChatRunUpdate, void> {
    const { abortSignal: signal } = runOptions;
    const limit = options.maxToolSteps ?? DEFAULT_MAX_TOOL_STEPS;
    const systemText = [options.systemPrompt(), runOptions.context?.system ?? ""].filter((t) => t.trim() !== "").join("\n\n");
    const tools = [...options.tools()];

    const thread = [...runOptions.messages];
    const current = runOptions.unstable_getMessage?.();
    if (current && current.content.length > 0 && !thread.some((m) => m.id !== undefined && m.id === current.id)) thread.push(current);
    const conversation = toChatMessages(thread);

    let parts: LoopPart[] = [];
    let toolsUsed = false;
    let checked = false;
    let checking = false;
    let textIndex = 0;
    const snapshot = (): ChatRunUpdate => ({ content: parts.slice() });

    const request = (messages: ChatMessage[], withTools: readonly ChatToolDeclaration[]): ChatRequest => ({
      provider: options.provider,
      ...(systemText !== "" ? { systemPrompt: systemText } : {}),
      messages,
      tools: [...withTools],
    });

    // Streams the reply's text into the part at the text index (unless a check is running).
    async function* stream(turn: ChatTurnStream, quiet: boolean): AsyncGenerator<ChatRunUpdate, void> {
      let streamed = "";
      try {
        for await (const event of turn.events) {
          if (signal.aborted) break;
          if (quiet || event.kind !== "textDelta") continue;
          streamed += event.text;
          parts = [...parts.slice(0, textIndex), { type: "text", text: streamed }, ...parts.slice(textIndex + 1)];
          yield snapshot();
        }
      } catch {
        // The response decides how the call ended.
      }
    }

    const placeText = (text: string | null) => {
      parts = parts.slice(0, textIndex);
      if (text) parts.push({ type: "text", text });
    };

    // Runs the calls in order, each part showing its result as soon as it has one.
    async function* runTools(calls: readonly ChatToolCall[]): AsyncGenerator<ChatRunUpdate, ChatToolResult[]> {
      const first = parts.length;
      parts = [...parts, ...calls.map(toolCallPart)];
      yield snapshot();
      const results: ChatToolResult[] = [];
      for (let i = 0; i < calls.length; i++) {
        if (signal.aborted) break;
        const call = calls[i];
        let result: unknown;
        let isError = false;
        try {
          result = await options.runTool(call.name, call.args ?? {}, signal);
        } catch (thrown) {
          result = { error: thrown instanceof Error ? thrown.message : "Tool failed." };
          isError = true;
        }
        const at = first + i;
        parts = parts.map((p, j) => (j === at ? { ...(p as ToolCallPart), result, ...(isError ? { isError } : {}) } : p));
        results.push({ id: call.id, name: call.name, result });
        if (i < calls.length - 1) yield snapshot();
      }
      return results;
    }

    async function* step(): AsyncGenerator<ChatRunUpdate, StepAnswer> {
      if (!checking) textIndex = parts.length;
      const turn = options.chat(request(conversation.slice(), tools));
      turn.response.catch(() => undefined);
      yield* stream(turn, checking);
      if (signal.aborted) return "end";
      const response = await turn.response.catch(rethrowAsMessage);
      if (signal.aborted) return "end";
      const text = response.text ?? "";
      // A check that adds nothing leaves the draft the user already sees as the answer.
      if (checking && text.trim() === "" && response.toolCalls.length === 0) {
        yield snapshot();
        return "end";
      }
      placeText(text);
      if (response.toolCalls.length === 0) {
        if (!checked && toolsUsed && text !== "") {
          checked = true;
          checking = true;
          conversation.push({ role: "assistant", text, toolCalls: [] }, { role: "user", text: SELF_CHECK_PROMPT });
          yield snapshot();
          return "continue";
        }
        yield snapshot();
        return "end";
      }
      checking = false;
      toolsUsed = true;
      const results = yield* runTools(response.toolCalls);
      if (signal.aborted) return "end";
      yield snapshot();
      conversation.push(
        { role: "assistant", text: text === "" ? null : text, toolCalls: response.toolCalls },
        { role: "tool", results },
      );
      return results.some((r) => isAskedQuestion(r.name, r.result)) ? "end" : "continue";
    }

    async function* finalCall(): AsyncGenerator<ChatRunUpdate, void> {
      if (!checking) textIndex = parts.length;
      const draft = parts;
      let text: string | null = null;
      try {
        const turn = options.chat(request([...conversation, { role: "user", text: finalCallPrompt(limit) }], []));
        turn.response.catch(() => undefined);
        yield* stream(turn, false);
        if (signal.aborted) return;
        text = (await turn.response).text;
      } catch {
        text = null;
      }
      if (signal.aborted) return;
      // As in a step, a check that adds nothing leaves the draft.
      if (checking && (text ?? "").trim() === "") parts = draft;
      else placeText(text && text !== "" ? text : finalFallbackText(limit));
      yield snapshot();
    }

    for (let i = 0; i < limit; i++) {
      if ((yield* step()) === "end") return;
    }
    yield* finalCall();
  }

  return { run };
}
