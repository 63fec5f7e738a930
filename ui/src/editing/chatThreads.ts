// Chat threads kept by the back end, one per editor scope. Storage never disturbs the chat: every
// failure is a warning, and a thread that cannot be read starts empty.
import { formatAppError, toAppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { logger } from "@/lib/logger";
import { chatThreadScopeKey, type StoredChatMessage, storedChatThreadSchema, storedTime } from "./chatHistory";

const asText = (reason: unknown) => formatAppError(toAppError(reason));

/** The stored messages of the scope, oldest first; empty when there are none or they cannot be read. */
export async function loadChatThread(scopeKey: string): Promise<StoredChatMessage[]> {
  let text: string | null;
  try {
    text = await invokeCommand("read_chat_thread", { scopeKey });
  } catch (reason) {
    logger.warn("chat thread could not be read", { scopeKey, error: asText(reason) });
    return [];
  }
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    logger.warn("chat thread is not valid JSON; starting empty", { scopeKey });
    return [];
  }
  const parsed = storedChatThreadSchema.safeParse(value);
  if (!parsed.success) {
    logger.warn("chat thread failed validation; starting empty", { scopeKey });
    return [];
  }
  return parsed.data.messages;
}

/** Writes the whole thread with the current time; never rejects. */
export async function saveChatThread(scopeKey: string, messages: StoredChatMessage[]): Promise<void> {
  const contents = JSON.stringify({ updatedAt: storedTime(new Date()), messages });
  try {
    await invokeCommand("write_chat_thread", { scopeKey, contents });
  } catch (reason) {
    logger.warn("chat thread could not be written", { scopeKey, error: asText(reason) });
  }
}

/** Deletes the scope's thread ("New chat"); never rejects. */
export async function discardChatThread(scopeKey: string): Promise<void> {
  try {
    await invokeCommand("delete_chat_thread", { scopeKey });
  } catch (reason) {
    logger.warn("chat thread could not be deleted", { scopeKey, error: asText(reason) });
  }
}

/** The (from, to) scope keys of every branch's thread of each renamed project of `repoPath`. */
export function chatThreadMoves(repoPath: string, branches: readonly string[], renames: readonly { from: string; to: string }[]): [string, string][] {
  return branches.flatMap((branch) =>
    renames
      .filter((r) => r.from !== r.to)
      .map((r): [string, string] => [chatThreadScopeKey({ repo: repoPath, branch, project: r.from }), chatThreadScopeKey({ repo: repoPath, branch, project: r.to })]),
  );
}

/** Moves the threads of renamed projects (see `chatThreadMoves`); rejects when they cannot be moved. */
export async function moveChatThreads(moves: [string, string][]): Promise<void> {
  if (moves.length > 0) await invokeCommand("move_chat_threads", { moves });
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    /** The stored text, or null when the scope has no thread. */
    read_chat_thread: Command<{ scopeKey: string }, string | null>;
    write_chat_thread: Command<{ scopeKey: string; contents: string }, null>;
    delete_chat_thread: Command<{ scopeKey: string }, null>;
    /** Deletes every chat thread of the repository at `repoPath`. */
    delete_repo_chat_threads: Command<{ repoPath: string }, null>;
    move_chat_threads: Command<{ moves: [string, string][] }, null>;
  }
}
