// The chat of one scope: the agent loop as the kit's model adapter, the stored thread as its
// history, and the thread view.
import { useMemo, useState, type MutableRefObject } from "react";
import { AssistantRuntimeProvider, useLocalRuntime, type ChatModelAdapter } from "@assistant-ui/react";
import { streamAiChat } from "@/ai/aiCommands";
import { ChatHistoryAdapter } from "@/ai/chatHistoryAdapter";
import { chatToolDeclarations, dispatchEditorTool } from "@/ai/tools/editorTools";
import { ChatAgentLoop, type ChatAgentLoopOptions, type ChatRunOptions } from "./agentLoop";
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

export function ChatRuntime({ ctxRef, selectionRef, viewportRowIdsRef, scopeKey, suggestions, openingLine, chat = streamAiChat }: ChatRuntimeProps) {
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
    // The tools act through the screen's actions as they are when they act, not as a tool found them.
    const actions: EditorChatContext["actions"] = {
      setDraft: (cell) => live().actions.setDraft(cell),
      revertDraft: (cell) => live().actions.revertDraft(cell),
      startWriter: () => live().actions.startWriter(),
      mark: () => live().actions.mark(),
      setView: (changes) => live().actions.setView(changes),
      setViewed: (rowIds, viewed) => live().actions.setViewed(rowIds, viewed),
      restoreRemoved: (items) => live().actions.restoreRemoved(items),
      aiSuggestBatch: (request) => live().actions.aiSuggestBatch(request),
    };
    const snapshot = (): EditorChatContext => ({
      ...live(),
      actions,
      selection: selectionRef.current,
      viewportRowIds: viewportRowIdsRef.current,
    });
    const loop = ChatAgentLoop({
      provider: "gemini",
      chat,
      systemPrompt: () => buildChatSystemPrompt(chatSystemPromptInput(snapshot())),
      tools: () => chatToolDeclarations,
      runTool: (name, args, signal) => dispatchEditorTool(snapshot(), name, args, STOPPABLE_TOOLS.has(name) ? signal : undefined),
    });
    return { run: (options) => loop.run(options as unknown as ChatRunOptions) as unknown as ReturnType<ChatModelAdapter["run"]> };
  });
  const history = useMemo(() => ChatHistoryAdapter(scopeKey), [scopeKey]);
  const runtime = useLocalRuntime(adapter, { adapters: { history } });
  return (
    <AssistantRuntimeProvider runtime={runtime}>
      <ChatThreadView runtime={runtime} suggestions={suggestions} openingLine={openingLine} />
    </AssistantRuntimeProvider>
  );
}
