// The stored form of a chat thread and the caps that keep it small. Pure: no React, no kit.
import { z } from "zod";

/** Result of an old tool call that was dropped to keep the history small. */
export const ELIDED_RESULT = {
  elided: true,
  note: "Dropped from the conversation history to keep it small. Call the tool again if you need this — results from earlier turns are stale anyway.",
} as const;

export const TOOL_RESULT_BUDGET = 65_536;
export const MAX_STORED_MESSAGES = 400;
export const MAX_HISTORY_JSON_LENGTH = 524_288;

// A calendar date-time in UTC ending in "Z"; seconds and fractions optional.
const UTC_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?Z$/;

export function isUtcDateTime(text: string): boolean {
  const m = UTC_DATE_TIME.exec(text);
  if (!m) return false;
  const [year, month, day, hour, minute, second] = m.slice(1).map((v) => (v === undefined ? 0 : Number(v)));
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

const dateTime = z.string().refine(isUtcDateTime, "Invalid UTC date-time");

const textPart = z.object({ type: z.literal("text"), text: z.string() });
const toolCallPart = z.object({
  type: z.literal("tool-call"),
  toolCallId: z.string(),
  toolName: z.string(),
  args: z.unknown().optional(),
  result: z.unknown().optional(),
  thoughtSignature: z.string().optional(),
});

export const storedChatPartSchema = z.discriminatedUnion("type", [textPart, toolCallPart]);
export const storedChatMessageSchema = z.object({
  id: z.string().min(1),
  role: z.enum(["user", "assistant"]),
  createdAt: dateTime,
  parts: z.array(storedChatPartSchema),
});
export const storedChatThreadSchema = z.object({
  updatedAt: dateTime,
  messages: z.array(storedChatMessageSchema).default([]),
});

export type StoredChatPart = z.infer<typeof storedChatPartSchema>;
export type StoredChatMessage = z.infer<typeof storedChatMessageSchema>;

/** repository path, "::", branch, "::", project. */
export function chatThreadScopeKey(scope: { repo: string; branch: string; project: string }): string {
  return `${scope.repo}::${scope.branch}::${scope.project}`;
}

/** The time in the stored form, 2024-05-01T12:34:56.789Z. */
export function storedTime(date: Date): string {
  return date.toISOString();
}

/**
 * Keeps the newest tool results within the budget (UTF-16 length of their JSON) and replaces
 * every older one, from the first that does not fit, with the elided result. Messages without a
 * replaced result stay the same objects; nothing replaced returns the same array.
 */
export function elideOldToolResults(messages: StoredChatMessage[]): StoredChatMessage[] {
  let budget = TOOL_RESULT_BUDGET;
  let changed = false;
  const out = messages.slice();
  for (let i = out.length - 1; i >= 0; i--) {
    const message = out[i];
    let parts: StoredChatPart[] | null = null;
    message.parts.forEach((part, j) => {
      if (part.type !== "tool-call" || !("result" in part) || part.result === undefined) return;
      const length = JSON.stringify(part.result)?.length ?? 0;
      if (length <= budget) {
        budget -= length;
        return;
      }
      budget = 0;
      parts ??= message.parts.slice();
      parts[j] = { ...part, result: ELIDED_RESULT };
    });
    if (parts) {
      out[i] = { ...message, parts };
      changed = true;
    }
  }
  return changed ? out : messages;
}

/** Elides old results, keeps the newest 400 messages, then drops the oldest while the JSON is too long (never the last one). */
export function capChatHistory(messages: StoredChatMessage[]): StoredChatMessage[] {
  let out = elideOldToolResults(messages);
  if (out.length > MAX_STORED_MESSAGES) out = out.slice(out.length - MAX_STORED_MESSAGES);
  // Measure once, then subtract each dropped message's share (its JSON and a comma).
  let length = JSON.stringify(out).length;
  let start = 0;
  while (out.length - start > 1 && length > MAX_HISTORY_JSON_LENGTH) {
    length -= JSON.stringify(out[start]).length + 1;
    start++;
  }
  return start === 0 ? out : out.slice(start);
}
