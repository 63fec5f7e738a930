// The bridge between the chat kit's messages and the stored thread: conversions and the
// history adapter the kit's local runtime is built with.
import {
  ExportedMessageRepository,
  type ExportedMessageRepositoryItem,
  type ThreadHistoryAdapter,
  type ThreadMessage,
  type ThreadMessageLike,
} from "@assistant-ui/react";
import { capChatHistory, type StoredChatMessage, type StoredChatPart, storedTime } from "@/editing/chatHistory";
import { loadChatThread, saveChatThread } from "@/editing/chatThreads";

type KitPart = ThreadMessage["content"][number];
type JsonObject = Record<string, unknown>;

const EPOCH = "1970-01-01T00:00:00.000Z";

function thoughtSignatureOf(part: { providerMetadata?: unknown }): string | undefined {
  const gemini = (part.providerMetadata as { gemini?: { thoughtSignature?: unknown } } | undefined)?.gemini;
  return typeof gemini?.thoughtSignature === "string" ? gemini.thoughtSignature : undefined;
}

/** A text or tool-call part in its stored form; every other part is dropped (null). */
export function toStoredChatPart(part: KitPart): StoredChatPart | null {
  if (part.type === "text" && typeof part.text === "string") return { type: "text", text: part.text };
  if (part.type === "tool-call" && typeof part.toolCallId === "string" && typeof part.toolName === "string") {
    const signature = thoughtSignatureOf(part);
    return {
      type: "tool-call",
      toolCallId: part.toolCallId,
      toolName: part.toolName,
      args: part.args,
      ...(part.result !== undefined ? { result: part.result } : {}),
      ...(signature !== undefined ? { thoughtSignature: signature } : {}),
    };
  }
  return null;
}

/** A user or assistant message with at least one stored part; null for anything else. */
export function toStoredChatMessage(item: ExportedMessageRepositoryItem): StoredChatMessage | null {
  const { message } = item;
  if (message.role !== "user" && message.role !== "assistant") return null;
  const parts = (message.content as readonly KitPart[])
    .map(toStoredChatPart)
    .filter((p): p is StoredChatPart => p !== null);
  if (parts.length === 0) return null;
  const time = message.createdAt instanceof Date && !Number.isNaN(message.createdAt.getTime())
    ? storedTime(message.createdAt)
    : EPOCH;
  return { id: message.id, role: message.role, createdAt: time, parts };
}

/** The kit's messages for stored ones (no ids: the kit gives its own). */
export function toRuntimeMessages(messages: StoredChatMessage[]): ThreadMessageLike[] {
  return messages.map((m) => ({
    role: m.role,
    createdAt: new Date(m.createdAt),
    content: m.parts.map((p) => {
      if (p.type === "text") return { type: "text" as const, text: p.text };
      const args = (p.args ?? {}) as JsonObject;
      return {
        type: "tool-call" as const,
        toolCallId: p.toolCallId,
        toolName: p.toolName,
        args: args as never,
        argsText: JSON.stringify(args),
        ...(p.result !== undefined ? { result: p.result } : {}),
        ...(p.thoughtSignature !== undefined
          ? { providerMetadata: { gemini: { thoughtSignature: p.thoughtSignature } } }
          : {}),
      };
    }),
  }));
}

/**
 * The history of one scope: `load` reads the stored thread as a linear history; `append` and
 * `update` store the whole capped thread, one write after another in call order.
 */
export function ChatHistoryAdapter(scopeKey: string): ThreadHistoryAdapter {
  let cache: StoredChatMessage[] | null = null;
  let loading: Promise<StoredChatMessage[]> | null = null;
  let writes: Promise<void> = Promise.resolve();

  async function store(item: ExportedMessageRepositoryItem): Promise<void> {
    const message = toStoredChatMessage(item);
    if (!message) return;
    if (cache === null) {
      loading ??= loadChatThread(scopeKey);
      const loaded = await loading;
      cache ??= loaded;
    }
    const at = cache.findIndex((m) => m.id === message.id);
    const next = at >= 0 ? cache.map((m, i) => (i === at ? message : m)) : [...cache, message];
    const snapshot = capChatHistory(next);
    cache = snapshot;
    // saveChatThread never rejects, so the chain never breaks.
    writes = writes.then(() => saveChatThread(scopeKey, snapshot));
    await writes;
  }

  return {
    scopeId: scopeKey,
    async load() {
      const stored = await loadChatThread(scopeKey);
      cache = stored;
      if (stored.length === 0) return { messages: [] };
      const repository = ExportedMessageRepository.fromArray(toRuntimeMessages(stored));
      return { ...repository, headId: repository.messages.at(-1)?.message.id ?? null };
    },
    append: store,
    update: store,
  };
}
