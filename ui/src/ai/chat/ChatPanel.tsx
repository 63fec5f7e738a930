// The editor's AI chat side panel: header, resize handle, the key notice or the scope's chat.
import { lazy, Suspense, useMemo, useRef, useState, type KeyboardEvent, type MutableRefObject, type PointerEvent } from "react";
import { Link } from "@tanstack/react-router";
import { X } from "lucide-react";
import { useHasAiKey } from "@/ai/aiCommands";
import { chatThreadScopeKey } from "@/editing/chatHistory";
import { discardChatThread } from "@/editing/chatThreads";
import { toolCellOfSelection } from "@/ai/tools/toolShared";
import { Button } from "@/components/Button";
import { useSelection } from "@/editing/selection";
import { logger } from "@/lib/logger";
import { useSameForKey } from "@/lib/useSameForKey";
import { maxAiChatWidth, minAiChatWidth } from "@/settings/schema";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";
import { useSettingOf } from "@/settings/useSetting";
import type { ChatAgentLoopOptions } from "./agentLoop";
import { buildChatContextSummary, buildChatSuggestions, chatOpeningLine, clampChatWidth } from "./chatSummary";
import type { EditorChatContext, ToolCell } from "./editorChatContext";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";

export const CHAT_RESIZE_STEP = 24;

// The runtime, the thread view and the Markdown renderer are most of the editor's code; they load
// when the panel first opens, so an editor whose chat stays closed neither loads nor mounts them.
const ChatRuntime = lazy(() => import("./ChatRuntime").then((m) => ({ default: m.ChatRuntime })));

export interface ChatPanelProps {
  context: EditorChatContext;
  viewportRowIdsRef: MutableRefObject<readonly string[] | null>;
  repoPath: string;
  open: boolean;
  onClose: () => void;
  store?: SettingsStore;
  chat?: ChatAgentLoopOptions["chat"];
}

function useChatWidth(store: SettingsStore) {
  const stored = useSettingOf(store, "aiChatWidth");
  const [preview, setPreview] = useState<number | null>(null);
  const commit = (width: number) => {
    const clamped = clampChatWidth(width);
    setPreview(clamped);
    void store.updateSettings((s) => ({ ...s, aiChatWidth: clamped })).catch((error: unknown) =>
      logger.warn("chat width not saved", { error: String(error) }),
    );
  };
  return { width: preview ?? clampChatWidth(stored), setPreview, commit };
}

function ResizeHandle({ width, setPreview, commit }: ReturnType<typeof useChatWidth>) {
  const dragging = useRef(false);
  const widthAt = (event: PointerEvent) => clampChatWidth(window.innerWidth - event.clientX);
  return (
    <div
      role="slider"
      aria-label="Resize AI chat"
      aria-orientation="horizontal"
      aria-valuenow={width}
      aria-valuemin={minAiChatWidth}
      aria-valuemax={maxAiChatWidth}
      tabIndex={0}
      className="w-1 shrink-0 cursor-col-resize bg-border hover:bg-primary/40 focus:bg-primary/40 focus:outline-none"
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture?.(event.pointerId);
        dragging.current = true;
      }}
      onPointerMove={(event) => {
        if (dragging.current) setPreview(widthAt(event));
      }}
      onPointerUp={(event) => {
        if (!dragging.current) return;
        dragging.current = false;
        event.currentTarget.releasePointerCapture?.(event.pointerId);
        commit(widthAt(event));
      }}
      onKeyDown={(event: KeyboardEvent) => {
        if (event.key === "ArrowLeft") commit(width + CHAT_RESIZE_STEP);
        else if (event.key === "ArrowRight") commit(width - CHAT_RESIZE_STEP);
        else return;
        event.preventDefault();
      }}
    />
  );
}

export function ChatPanel({ context, viewportRowIdsRef, repoPath, open, onClose, store = settingsStore, chat }: ChatPanelProps) {
  const hasKey = useHasAiKey("gemini");
  const width = useChatWidth(store);
  // Closing only hides the panel (a running turn and the conversation survive it); the body mounts
  // the first time the panel is open.
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  const ctxRef = useRef(context);
  ctxRef.current = context;
  const { selection } = useSelection();
  const selected = toolCellOfSelection(selection);
  const selectionRef = useRef<ToolCell | null>(selected);
  selectionRef.current = selected;

  const summary = opened ? buildChatContextSummary(context, selected) : null;
  // Recomputed only when the summary's JSON text changes.
  const sameSummary = useSameForKey(summary, JSON.stringify(summary));
  const suggestions = useMemo(() => (sameSummary ? buildChatSuggestions(sameSummary) : []), [sameSummary]);
  const openingLine = useMemo(() => (sameSummary ? chatOpeningLine(sameSummary) : ""), [sameSummary]);

  const { scope } = context;
  const scopeKey = chatThreadScopeKey({ repo: repoPath, branch: scope.branch, project: scope.project });
  const [resets, setResets] = useState(0);
  const title = `${scope.project} · ${scope.branch}`;

  // The panel gives up width when the window has too little beside the editor's other panels,
  // so the editor never scrolls sideways.
  return (
    <aside aria-label="AI chat" hidden={!open} className="flex h-full min-h-0 min-w-0 shrink border-l border-border bg-background" style={{ width: width.width }}>
      <ResizeHandle {...width} />
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2 border-b border-border px-3 py-2">
          <div className="min-w-0 flex-1">
            <h2 className="text-sm font-semibold">AI chat</h2>
            <p className="truncate text-xs text-muted-foreground" title={visibleControls(title)}>
              <OutsideName name={scope.project} /> · <OutsideName name={scope.branch} />
              {scope.prNumber !== null ? ` · PR #${scope.prNumber}` : ""}
            </p>
          </div>
          <Button
            variant="ghost"
            size="sm"
            title="Clear this conversation and start a new one"
            onClick={() => void discardChatThread(scopeKey).then(() => setResets((n) => n + 1))}
          >
            New chat
          </Button>
          <Button variant="ghost" size="sm" aria-label="Close AI chat" title="Close AI chat" onClick={onClose}>
            <X className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
        {!opened ? null : hasKey.data === false ? (
          <p className="p-3 text-sm text-muted-foreground">
            The chat uses the same Gemini API key as AI translation.{" "}
            <Link to="/settings" className="text-primary underline">
              Add one in Settings
            </Link>{" "}
            to start.
          </p>
        ) : (
          <Suspense fallback={null}>
            <ChatRuntime
              key={`${scopeKey}::${resets}`}
              ctxRef={ctxRef}
              selectionRef={selectionRef}
              viewportRowIdsRef={viewportRowIdsRef}
              scopeKey={scopeKey}
              suggestions={suggestions}
              openingLine={openingLine}
              {...(chat ? { chat } : {})}
            />
          </Suspense>
        )}
      </div>
    </aside>
  );
}
