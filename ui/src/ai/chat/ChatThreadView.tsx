// The conversation: messages with their Markdown and tool traces, the question card and the
// composer with its suggestion.
import { useEffect, useReducer, useRef, useState, type KeyboardEvent } from "react";
import type { AssistantRuntime, ThreadMessage } from "@assistant-ui/react";
import { ArrowDown, Loader2 } from "lucide-react";
import { Button } from "@/components/Button";
import { AlertBox } from "@/components/AlertBox";
import { errorText } from "@/lib/appError";
import { AskUserCard } from "./AskUserCard";
import { askUserQuestion, type AskQuestion } from "./askUser";
import { ChatMarkdown } from "./ChatMarkdown";
import { composerSuggestion, DEFAULT_PLACEHOLDER, type ChatSuggestion } from "./chatSummary";
import { ToolCallTrace } from "./ToolCallTrace";
import { cellPlace, undoOutcomeText, type AnswerChanges } from "./chatTurn";
import type { DraftAuthor } from "@/locale/draftAuthors";
import { OutsideName } from "@/components/OutsideName";
import { formatCellKey } from "@/locale/cellKeys";
import { visibleControls, visibleControlsInLines } from "@/lib/outsideName";

type Part = ThreadMessage["content"][number];

function useThreadState(runtime: AssistantRuntime) {
  const [, changed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => runtime.thread.subscribe(changed), [runtime]);
  return runtime.thread.getState();
}

const textParts = (message: ThreadMessage, separator: string) =>
  message.content
    .filter((p): p is Extract<Part, { type: "text" }> => p.type === "text")
    .map((p) => p.text)
    .join(separator);

/** The question card's question: the first readable ask_user call of the last message, when it is the assistant's. */
export function pendingQuestion(messages: readonly ThreadMessage[]): AskQuestion | null {
  const last = messages.at(-1);
  if (!last || last.role !== "assistant") return null;
  for (const part of last.content) {
    if (part.type !== "tool-call" || part.toolName !== "ask_user") continue;
    const question = askUserQuestion(part.args);
    if (question) return question;
  }
  return null;
}

function failureOf(message: ThreadMessage): string | null {
  const status = message.role === "assistant" ? message.status : undefined;
  if (status?.type !== "incomplete" || status.reason !== "error") return null;
  const error: unknown = status.error;
  if (typeof error === "string") return error;
  // The kit keeps a thrown error as {code, message}.
  const text = (error as { message?: unknown } | null)?.message;
  if (typeof text === "string") return text;
  return errorText(error);
}

const AUTHOR_NAMES: Record<DraftAuthor, string> = {
  user: "of yours",
  chat: "of an earlier answer",
  bulk: "of bulk AI translation",
};

const AUTHOR_ORDER: readonly DraftAuthor[] = ["user", "chat", "bulk"];

/** The drafts an answer replaced or reverted, under their writers, with their texts, and its Undo. */
function AnswerChangesView({ changes, onUndo }: { changes: AnswerChanges; onUndo: () => void }) {
  const replaced = changes.journal.replacedDrafts();
  const { outcome } = changes;
  const changedCells = changes.journal.cells().some((c) => c.before !== c.after);
  return (
    <div className="space-y-1 rounded-md border border-border p-2 text-xs" data-testid="answer-changes">
      {AUTHOR_ORDER.map((author) => {
        const drafts = replaced.filter((d) => d.author === author);
        if (drafts.length === 0) return null;
        return (
          <div key={author} className="space-y-0.5" data-author={author}>
            <p className="font-medium">
              {outcome ? "It had replaced or reverted these drafts " : "This answer replaced or reverted these drafts "}
              {AUTHOR_NAMES[author]}:
            </p>
            <ul className="space-y-0.5">
              {drafts.map(({ cell, text }) => (
                <li key={formatCellKey(cell)} className="break-words">
                  <OutsideName name={cell.rowId} className="font-mono" /> · {cellPlace(cell)}: “<OutsideName name={text} />”
                </li>
              ))}
            </ul>
          </div>
        );
      })}
      {outcome ? (
        <p role="status">{undoOutcomeText(outcome, changedCells)}</p>
      ) : (
        <Button size="sm" variant="outline" className="h-7" onClick={onUndo} title="Bring back every draft, viewed mark and view setting this answer changed">
          Undo
        </Button>
      )}
    </div>
  );
}

function AssistantMessage({ message, changes, onUndo }: { message: ThreadMessage; changes?: AnswerChanges | undefined; onUndo: () => void }) {
  const failure = failureOf(message);
  const stopped = message.status?.type === "incomplete";
  const showChanges = changes !== undefined && !changes.running && changes.journal.hasChanges();
  return (
    <div className="space-y-2" data-testid="assistant-message">
      {message.content.map((part, i) => {
        if (part.type === "text") return part.text ? <ChatMarkdown key={i} text={part.text} /> : null;
        if (part.type === "tool-call") {
          return <ToolCallTrace key={i} part={{ toolName: part.toolName, args: part.args, result: part.result, incomplete: stopped && part.result === undefined }} />;
        }
        return null;
      })}
      {failure && (
        <AlertBox className="p-2">{failure}</AlertBox>
      )}
      {showChanges && <AnswerChangesView changes={changes} onUndo={onUndo} />}
    </div>
  );
}

export interface ChatThreadViewProps {
  runtime: AssistantRuntime;
  suggestions: readonly ChatSuggestion[];
  openingLine: string;
  /** What each answer of this scope changed, by message id. */
  turns?: ReadonlyMap<string, AnswerChanges>;
  onUndo?: (messageId: string) => void;
}

export function ChatThreadView({ runtime, suggestions, openingLine, turns, onUndo }: ChatThreadViewProps) {
  const state = useThreadState(runtime);
  const [, undone] = useReducer((n: number) => n + 1, 0);
  const { messages, isRunning } = state;
  const [input, setInput] = useState("");
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const send = (text: string) => {
    if (text.trim() === "") return;
    runtime.thread.append({ role: "user", content: [{ type: "text", text }] });
  };

  useEffect(() => inputRef.current?.focus(), []);
  // Follow new content.
  useEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [state]);

  const question = isRunning ? null : pendingQuestion(messages);
  const userTexts = messages.filter((m) => m.role === "user").map((m) => textParts(m, " ").trim());
  const suggestion = composerSuggestion({ idle: !isRunning, hasMessages: messages.length > 0, suggestions, userTexts });
  const rows = Math.min(8, Math.max(1, input.split("\n").length));

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (suggestion && input === "" && (event.key === "Tab" || event.key === "ArrowRight")) {
      event.preventDefault();
      setInput(suggestion.prompt);
      return;
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      if (isRunning) return;
      send(input);
      setInput("");
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div ref={listRef} className="min-h-0 flex-1 space-y-3 overflow-y-auto p-3" data-testid="chat-messages">
        {messages.length === 0 && (
          <div className="space-y-2">
            <p className="text-sm text-muted-foreground" data-testid="chat-opening-line">
              {visibleControls(openingLine)}
            </p>
            {suggestions.slice(0, 3).map((s) => (
              <Button key={s.id} variant="outline" size="sm" className="h-auto w-full whitespace-normal py-1.5 text-left" onClick={() => send(s.prompt)}>
                {visibleControls(s.prompt)}
              </Button>
            ))}
          </div>
        )}
        {messages.map((message) =>
          message.role === "user" ? (
            <div key={message.id} className="ml-auto max-w-[85%] whitespace-pre-wrap rounded-lg bg-primary px-3 py-2 text-sm text-primary-foreground" data-testid="user-message">
              {visibleControlsInLines(textParts(message, "\n\n"))}
            </div>
          ) : message.role === "assistant" ? (
            <AssistantMessage
              key={message.id}
              message={message}
              changes={turns?.get(message.id)}
              onUndo={() => {
                onUndo?.(message.id);
                undone();
              }}
            />
          ) : null,
        )}
        {isRunning && (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Working…
          </p>
        )}
      </div>
      {question && (
        <div className="px-3 pb-2">
          <AskUserCard question={question} onAnswer={send} onOwnWords={() => inputRef.current?.focus()} />
        </div>
      )}
      <div className="relative border-t border-border p-2">
        <Button
          variant="outline"
          size="sm"
          className="absolute -top-10 right-2 h-7 px-2"
          aria-label="Scroll to bottom"
          title="Scroll to bottom"
          onClick={() => listRef.current?.scrollTo({ top: listRef.current.scrollHeight })}
        >
          <ArrowDown className="h-3.5 w-3.5" aria-hidden="true" />
        </Button>
        <div className="flex items-end gap-2">
          <textarea
            ref={inputRef}
            aria-label="Message"
            rows={rows}
            value={input}
            placeholder={suggestion ? visibleControls(suggestion.prompt) : DEFAULT_PLACEHOLDER}
            onChange={(event) => setInput(event.target.value)}
            onKeyDown={onKeyDown}
            className="min-w-0 flex-1 resize-none rounded-md border border-border bg-background px-2 py-1.5 text-sm"
          />
          {isRunning ? (
            <Button size="sm" variant="outline" onClick={() => runtime.thread.cancelRun()}>
              Stop
            </Button>
          ) : (
            <Button
              size="sm"
              onClick={() => {
                send(input);
                setInput("");
              }}
            >
              Send
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
