// What the panel derives from the editor snapshot: the summary, the suggested prompts, the opening
// line and the panel width rule.
import { defaultAiChatWidth, maxAiChatWidth, minAiChatWidth } from "@/settings/schema";
import { cellValueWithDrafts, hasEmptyCell } from "@/ai/tools/toolShared";
import type { EditorChatContext, ToolCell } from "./editorChatContext";

export function clampChatWidth(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return defaultAiChatWidth;
  return Math.min(maxAiChatWidth, Math.max(minAiChatWidth, Math.round(value)));
}

export interface ChatContextSummary {
  targetLanguage: string;
  showAllLanguages: boolean;
  filterChip: string;
  searchQuery: string;
  namespaces: readonly string[];
  filteredCount: number;
  totalCount: number;
  untranslatedCount: number;
  draftCount: number;
  deletionCount: number;
  prNumber: number | null;
  unreviewedCount: number | null;
  removedCount: number | null;
  hasRepoPrompts: boolean;
  selection: { key: string; language: string; hasValue: boolean } | null;
}

export function buildChatContextSummary(ctx: EditorChatContext, selection: ToolCell | null): ChatContextSummary {
  const { view, drafts } = ctx;
  let unreviewedCount: number | null = null;
  if (ctx.prChangedRowIds && ctx.viewedRowIds) {
    const viewed = ctx.viewedRowIds;
    unreviewedCount = [...ctx.prChangedRowIds].filter((id) => !viewed.has(id)).length;
  }
  let selectionPart: ChatContextSummary["selection"] = null;
  if (selection) {
    const row = ctx.model.byRowId.get(selection.key) ?? ctx.rows.find((r) => r.rowId === selection.key);
    const hasValue = row ? cellValueWithDrafts(row, selection.language, drafts, selection.variant).value !== "" : false;
    selectionPart = { key: selection.key, language: selection.language, hasValue };
  }
  return {
    targetLanguage: view.targetLanguage,
    showAllLanguages: view.showAllLanguages,
    filterChip: view.filterChip,
    searchQuery: view.searchQuery,
    namespaces: view.namespaces,
    filteredCount: ctx.filteredRows.length,
    totalCount: ctx.rows.length,
    untranslatedCount: ctx.rows.filter((r) => hasEmptyCell(r, view.targetLanguage, drafts)).length,
    draftCount: drafts.size,
    deletionCount: ctx.deletions.size,
    prNumber: ctx.scope.prNumber,
    unreviewedCount,
    removedCount: ctx.removedRows ? ctx.removedRows.length : null,
    hasRepoPrompts: (ctx.prompts.systemPrompt ?? "").trim() !== "",
    selection: selectionPart,
  };
}

export interface ChatSuggestion {
  id: string;
  prompt: string;
}

const counted = (n: number, singular: string, plural: string) => (n === 1 ? `1 ${singular}` : `${n} ${plural}`);

export function buildChatSuggestions(summary: ChatContextSummary): ChatSuggestion[] {
  const out: ChatSuggestion[] = [];
  const { selection } = summary;
  if (selection) {
    out.push({
      id: "selection",
      prompt: selection.hasValue
        ? `Review ${selection.key} in ${selection.language}`
        : `Translate ${selection.key} into ${selection.language}`,
    });
  }
  if ((summary.unreviewedCount ?? 0) > 0) {
    out.push({ id: "unreviewed", prompt: `Check the ${counted(summary.unreviewedCount ?? 0, "key", "keys")} I have not reviewed yet` });
  }
  if (summary.draftCount > 0) {
    out.push({ id: "drafts", prompt: `Review my ${counted(summary.draftCount, "unsaved draft", "unsaved drafts")}` });
  }
  if (summary.untranslatedCount > 0 && !summary.showAllLanguages) {
    out.push({
      id: "untranslated",
      prompt: `Translate the ${counted(summary.untranslatedCount, "key", "keys")} missing in ${summary.targetLanguage}`,
    });
  }
  if ((summary.removedCount ?? 0) > 0) {
    out.push({ id: "removed", prompt: `Show me the ${counted(summary.removedCount ?? 0, "key", "keys")} this PR removed` });
  }
  const narrowed =
    summary.filteredCount < summary.totalCount ||
    summary.searchQuery.trim() !== "" ||
    summary.namespaces.length > 0 ||
    summary.filterChip !== "all";
  if (narrowed) out.push({ id: "narrowed", prompt: "What am I looking at right now?" });
  if (summary.deletionCount > 0) {
    out.push({ id: "deletions", prompt: `What are the ${counted(summary.deletionCount, "key", "keys")} I am about to delete?` });
  }
  if (summary.hasRepoPrompts) out.push({ id: "prompts", prompt: "Show me the translation prompts configured for this repo" });
  out.push({
    id: "coverage",
    prompt: summary.showAllLanguages
      ? "Which languages are furthest from complete?"
      : `Which keys are still untranslated in ${summary.targetLanguage}?`,
  });
  return out;
}

export function chatOpeningLine(summary: ChatContextSummary): string {
  let set: string;
  if (summary.filteredCount < summary.totalCount) set = `${summary.filteredCount} of ${summary.totalCount} keys`;
  else if (summary.totalCount === 1) set = "1 key";
  else set = `all ${summary.totalCount} keys`;
  const languages = summary.showAllLanguages ? "all languages" : summary.targetLanguage;
  const pr = summary.prNumber !== null ? `, reviewing PR #${summary.prNumber}` : "";
  return `You have ${set} in front of you, in ${languages}${pr}. Ask about them, or tell me what to change — anything I write lands as a draft you review before saving.`;
}

export interface PlaceholderInput {
  idle: boolean;
  hasMessages: boolean;
  suggestions: readonly ChatSuggestion[];
  /** Each earlier user message's text parts joined with a space. */
  userTexts: readonly string[];
}

export const DEFAULT_PLACEHOLDER = "Ask or instruct…";

/** The composer's suggestion: the first one not already asked, while the thread is idle and has messages. */
export function composerSuggestion(input: PlaceholderInput): ChatSuggestion | null {
  if (!input.idle || !input.hasMessages) return null;
  const asked = new Set(input.userTexts.map((t) => t.trim().toLowerCase()));
  return input.suggestions.find((s) => !asked.has(s.prompt.trim().toLowerCase())) ?? null;
}
