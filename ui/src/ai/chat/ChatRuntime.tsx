// The chat of one scope: the agent loop as the kit's model adapter, the stored thread as its
// history, and the thread view.
import { useMemo, useState, type MutableRefObject } from "react";
import { AssistantRuntimeProvider, useLocalRuntime, type ChatModelAdapter } from "@assistant-ui/react";
import { streamAiChat } from "@/ai/aiCommands";
import { ChatHistoryAdapter } from "@/ai/chatHistoryAdapter";
import { chatToolDeclarations, dispatchEditorTool } from "@/ai/tools/editorTools";
import { ChatAgentLoop, type ChatAgentLoopOptions, type ChatRunOptions, type ChatRunUpdate } from "./agentLoop";
import { startChatTurn, undoTurn, type AnswerChanges, type ChatTurn } from "./chatTurn";
import type { ChatSuggestion } from "./chatSummary";
import { ChatThreadView } from "./ChatThreadView";
import type { EditorChatContext, ToolCell } from "./editorChatContext";
import { buildChatSystemPrompt, chatSystemPromptInput } from "./systemPrompt";

/** Tools that are told about Stop; every other tool runs to its end. */
const STOPPABLE_TOOLS = new Set(["ai_translate_keys"]);

export interface ChatRuntimeProps {
  ctxRef: MutableRefObject<EditorChatContext>;
  selectionRef: MutableRefObject<ToolCell | null>;
  viewportRowIdsRef: MutableRefObject<readonly string[] | null>;
  scopeKey: string;
  suggestions: readonly ChatSuggestion[];
  openingLine: string;
  /** The streaming chat call; the real command unless a test scripts it. */
  chat?: ChatAgentLoopOptions["chat"];
}

/** Shown at the end of an answer whose turn the user ended by discarding drafts or leaving the scope. */
export const TURN_CANCELLED_TEXT = "Stopped: the drafts were discarded or the editor left this project, so nothing more was written.";

export function ChatRuntime({ ctxRef, selectionRef, viewportRowIdsRef, scopeKey, suggestions, openingLine, chat = streamAiChat }: ChatRuntimeProps) {
  // The turns of this scope's answers, by message id, while the scope is open.
  const [turns] = useState(() => new Map<string, AnswerChanges>());
  // One adapter per mount: the refs carry everything that changes.
  const [adapter] = useState<ChatModelAdapter>(() => {
    // The context of this runtime's own scope: once the screen shows another scope, a turn still
    // running keeps the last one of its own, whose writes the screen has closed.
    const home = ctxRef.current.scope;
    let own = ctxRef.current;
    const live = () => {
      const { scope } = ctxRef.current;
      if (scope.repo === home.repo && scope.branch === home.branch && scope.project === home.project) own = ctxRef.current;
      return own;
    };
    // The turn running now: the tools act through its actions, as the screen's are when they act.
    let turn: ChatTurn | null = null;
    const snapshot = (): EditorChatContext => ({
      ...live(),
      ...(turn ? { actions: turn.actions } : {}),
      selection: selectionRef.current,
      viewportRowIds: viewportRowIdsRef.current,
    });
    const loop = ChatAgentLoop({
      provider: "gemini",
      chat: (request) => {
        turn?.asked();
        return chat(request);
      },
      systemPrompt: () => buildChatSystemPrompt(chatSystemPromptInput(snapshot())),
      tools: () => chatToolDeclarations,
      runTool: (name, args, signal) => dispatchEditorTool(snapshot(), name, args, STOPPABLE_TOOLS.has(name) ? signal : undefined),
    });
    async function* run(options: ChatRunOptions & { unstable_assistantMessageId?: string }) {
      const mine = startChatTurn(live);
      turn = mine;
      if (options.unstable_assistantMessageId) turns.set(options.unstable_assistantMessageId, { journal: mine.journal, running: true, outcome: null });
      // Stop, Discard, "Discard drafts" and leaving the scope all end the turn.
      const both = new AbortController();
      const end = () => both.abort();
      options.abortSignal.addEventListener("abort", end, { once: true });
      mine.signal.addEventListener("abort", end, { once: true });
      if (options.abortSignal.aborted || mine.signal.aborted) both.abort();
      let last: ChatRunUpdate = { content: [] };
      try {
        for await (const update of loop.run({ ...options, abortSignal: both.signal })) {
          last = update;
          yield update;
        }
        if (mine.signal.aborted && !options.abortSignal.aborted) yield { content: [...last.content, { type: "text" as const, text: TURN_CANCELLED_TEXT }] };
      } finally {
        options.abortSignal.removeEventListener("abort", end);
        mine.finish();
        if (turn === mine) turn = null;
        const entry = options.unstable_assistantMessageId ? turns.get(options.unstable_assistantMessageId) : undefined;
        if (entry?.journal === mine.journal) entry.running = false;
      }
    }
    return { run: (options) => run(options as unknown as ChatRunOptions) as unknown as ReturnType<ChatModelAdapter["run"]> };
  });
  const undo = (messageId: string) => {
    const entry = turns.get(messageId);
    if (!entry || entry.running || entry.outcome) return;
    const records = [...turns.values()].map((t) => ({ journal: t.journal, undone: t.outcome !== null }));
    const { actions, viewedRowIds } = ctxRef.current;
    entry.outcome = undoTurn(entry.journal, { actions, viewedRowIds }, records);
  };
  const history = useMemo(() => ChatHistoryAdapter(scopeKey), [scopeKey]);
  const runtime = useLocalRuntime(adapter, { adapters: { history } });
  return (
    <AssistantRuntimeProvider runtime={runtime}>
      <ChatThreadView runtime={runtime} suggestions={suggestions} openingLine={openingLine} turns={turns} onUndo={undo} />
    </AssistantRuntimeProvider>
  );
}
