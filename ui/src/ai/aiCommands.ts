// The AI commands: key hooks, suggestions and the streaming chat.

import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { Channel } from "@/shell/channel";
import { AsyncEventQueue } from "./asyncEventQueue";
import type { BatchSuggestRequest, ChatRequest, ChatResponse, ChatStreamEvent, SuggestRequest } from "./aiTypes";

/** ["aiKey", provider]. */
export function aiKeyQueryKey(provider: string) {
  return ["aiKey", provider] as const;
}

/** Whether a key is stored; stale at once, so each mounting component asks again. */
export function useHasAiKey(provider: string) {
  return useQuery<boolean, AppError>({
    queryKey: aiKeyQueryKey(provider),
    queryFn: () => invokeCommand("has_ai_key", { provider }),
    staleTime: 0,
  });
}

export function useSetAiKey() {
  const client = useQueryClient();
  return useMutation<null, AppError, { provider: string; key: string }>({
    mutationFn: ({ provider, key }) => invokeCommand("set_ai_key", { provider, key }),
    onSuccess: (_data, { provider }) => client.invalidateQueries({ queryKey: aiKeyQueryKey(provider) }),
  });
}

export function useClearAiKey() {
  const client = useQueryClient();
  return useMutation<null, AppError, { provider: string }>({
    mutationFn: ({ provider }) => invokeCommand("clear_ai_key", { provider }),
    onSuccess: (_data, { provider }) => client.invalidateQueries({ queryKey: aiKeyQueryKey(provider) }),
  });
}

export function useTestAiConnection() {
  return useMutation<null, AppError, { provider: string }>({
    mutationFn: ({ provider }) => invokeCommand("ai_test_connection", { provider }),
  });
}

/** One cell's suggestion; rejects with an AppError. */
export function aiSuggest(req: SuggestRequest): Promise<{ text: string }> {
  return invokeCommand("ai_suggest", { req });
}

/** Suggestions for many cells of one language, in the model's order. */
export function aiSuggestBatch(req: BatchSuggestRequest): Promise<{ texts: string[] }> {
  return invokeCommand("ai_suggest_batch", { req });
}

/** `ai_suggest` as a mutation: one cell's suggestion. */
export function useAiSuggest() {
  return useMutation<{ text: string }, AppError, SuggestRequest>({ mutationFn: aiSuggest });
}

/** `ai_suggest_batch` as a mutation: many cells of one language. */
export function useAiSuggestBatch() {
  return useMutation<{ texts: string[] }, AppError, BatchSuggestRequest>({ mutationFn: aiSuggestBatch });
}

/**
 * Runs one chat turn: `events` yields the stream's events as they arrive (ending after "done"
 * or when the call settles, throwing its error when it fails); `response` is the whole reply.
 */
export function streamAiChat(req: ChatRequest): {
  events: AsyncIterable<ChatStreamEvent>;
  response: Promise<ChatResponse>;
} {
  const queue = AsyncEventQueue<ChatStreamEvent>();
  const channel = new Channel<ChatStreamEvent>((event) => {
    queue.push(event);
    if (event.kind === "done") queue.close();
  });
  const response = invokeCommand("ai_chat", { req, onEvent: channel }).then(
    (result) => {
      queue.close();
      return result;
    },
    (error: unknown) => {
      queue.fail(error);
      throw error;
    },
  );
  const settled = () => channel.close();
  response.then(settled, settled);
  return { events: queue.events, response };
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    has_ai_key: Command<{ provider: string }, boolean>;
    set_ai_key: Command<{ provider: string; key: string }, null>;
    clear_ai_key: Command<{ provider: string }, null>;
    ai_test_connection: Command<{ provider: string }, null>;
    ai_suggest: Command<{ req: SuggestRequest }, { text: string }>;
    ai_suggest_batch: Command<{ req: BatchSuggestRequest }, { texts: string[] }>;
    /** Streams the reply's events into `onEvent` while it runs. */
    ai_chat: Command<{ req: ChatRequest; onEvent: Channel<ChatStreamEvent> }, ChatResponse>;
  }
}
