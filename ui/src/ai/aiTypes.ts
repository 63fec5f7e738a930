// What the AI commands take and answer; types only, so the command map can name them without a circle.

export type AiIntent = "translate" | "rephrase" | "shorten" | "custom";

export interface SuggestRequest {
  provider: string;
  sourceLang: string;
  targetLang: string;
  sourceLangName?: string | null;
  targetLangName?: string | null;
  sourceText: string;
  currentTargetText?: string | null;
  systemPrompt?: string | null;
  languagePrompt?: string | null;
  keyPath: string;
  namespace: string;
  variantSuffix?: string | null;
  intent?: AiIntent | null;
  customInstruction?: string | null;
}

export interface BatchSuggestItem {
  sourceText: string;
  currentTargetText?: string | null;
  keyPath: string;
  namespace: string;
  variantSuffix?: string | null;
}

export interface BatchSuggestRequest {
  provider: string;
  sourceLang: string;
  targetLang: string;
  sourceLangName?: string | null;
  targetLangName?: string | null;
  systemPrompt?: string | null;
  languagePrompt?: string | null;
  items: BatchSuggestItem[];
}

export interface ChatToolCall {
  id: string;
  name: string;
  args: unknown;
  thoughtSignature?: string;
}

export interface ChatToolResult {
  id: string;
  name: string;
  result: unknown;
}

export type ChatMessage =
  | { role: "user"; text: string }
  | { role: "assistant"; text?: string | null; toolCalls?: ChatToolCall[] }
  | { role: "tool"; results: ChatToolResult[] };

export interface ChatToolDeclaration {
  name: string;
  description: string;
  parameters: unknown;
}

export interface ChatRequest {
  provider: string;
  systemPrompt?: string | null;
  messages: ChatMessage[];
  tools?: ChatToolDeclaration[];
}

export interface ChatResponse {
  text: string | null;
  toolCalls: ChatToolCall[];
}

export type ChatStreamEvent =
  | { kind: "textDelta"; text: string }
  | { kind: "toolCall"; id: string; name: string; args: unknown }
  | { kind: "done" };
