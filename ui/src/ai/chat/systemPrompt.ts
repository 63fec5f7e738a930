// The chat's system prompt, written afresh for every turn from the live editor state.
import { projectLanguageDisplayName } from "@/lib/languageNames";
import type { ProjectConfig } from "@/lib/translationsConfig";
import type { ChatPrompts, ChatScope, EditorChatContext, ToolCell } from "./editorChatContext";

export interface ChatPromptState {
  draftCount: number;
  deletionCount: number;
  filteredKeyCount: number;
  totalKeyCount: number;
  filter: string;
  targetLanguage: string;
  showAllLanguages: boolean;
  searchQuery: string;
  namespaces: readonly string[];
  selection: ToolCell | null;
  onScreenCount?: number | null;
}

export interface ChatSystemPromptInput {
  scope: ChatScope;
  project: Pick<ProjectConfig, "languageBcp47">;
  sourceLanguage: string;
  targetLanguages: readonly string[];
  prompts: ChatPrompts;
  state?: ChatPromptState;
}

const FENCE = "```";

function languageLabel(project: Pick<ProjectConfig, "languageBcp47">, language: string): string {
  const name = projectLanguageDisplayName(project, language);
  return name === undefined ? `\`${language}\`` : `${name} (\`${language}\`)`;
}

const countPhrase = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

function scopeBlock(input: ChatSystemPromptInput): string[] {
  const { scope, project } = input;
  const targets = input.targetLanguages.map((l) => languageLabel(project, l)).join(", ");
  const lines = [
    "You are the translation assistant inside a desktop editor for JSON locale files. You help a translator inspect and change translations in the repository they have open.",
    "",
    "Current scope",
    `- Repository: ${scope.repo}`,
    `- Branch: ${scope.branch}`,
    `- Project: ${scope.project}`,
    `- Source language: ${languageLabel(project, input.sourceLanguage)}`,
    `- Target languages: ${targets === "" ? "(none on disk yet)" : targets}`,
  ];
  if (scope.prNumber !== null) {
    lines.push(
      `- Reviewing pull request #${scope.prNumber}. PR mode narrows the table to the keys that PR changed, so the filtered set is much smaller than the project — never answer "what is filtered" with a project-wide count.`,
    );
  }
  return lines;
}

function stateBlock(state: ChatPromptState): string[] {
  const search = state.searchQuery.trim();
  const view = [
    state.showAllLanguages ? "all languages" : `language ${state.targetLanguage}`,
    `filter "${state.filter}"`,
    search !== "" ? `search "${search}"` : "no search",
    state.namespaces.length > 0 ? `namespace ${state.namespaces.join(", ")}` : "all namespaces",
  ].join(", ");
  const filtered = state.filteredKeyCount;
  const onScreen =
    state.onScreenCount === null || state.onScreenCount === undefined
      ? "- How much of that is scrolled into view is not known yet."
      : `- ${state.onScreenCount} of those ${filtered} are scrolled into view right now — "on my screen" means those, not all ${filtered}. list_filtered_keys flags which.`;
  const pending =
    state.draftCount === 0 && state.deletionCount === 0
      ? "- Nothing pending: no unsaved drafts, no pending deletions."
      : `- ${countPhrase(state.draftCount, "unsaved draft")}, ${countPhrase(state.deletionCount, "pending deletion")}.`;
  const sel = state.selection;
  const selection = sel
    ? `- Selected in the details panel: \`${sel.key}\` in ${sel.language}${sel.variant ? ` (variant ${sel.variant})` : ""}. This is what "this key" / "this one" refers to.`
    : '- No cell is selected, so "this key" has no referent — ask which keys you mean.';
  return [
    "",
    "Right now (this changes while we talk)",
    `- ${filtered} of ${state.totalKeyCount} keys pass the filters — that is what the table lists, not what fits on screen; showing ${view}.`,
    onScreen,
    pending,
    selection,
  ];
}

function turnBlock(state: ChatPromptState | undefined): string[] {
  const v = state ? ` — right now ${state.showAllLanguages ? "all of them" : state.targetLanguage}` : "";
  return [
    "",
    "How a turn works",
    '- It has three stages, and you are only responsible for the first two. Read the request against "Right now"; if more than one reading would lead to different work — which language, which keys, whether to overwrite what is already there — call ask_user with the two or three real options and stop. Get your bearings first so the options are concrete.',
    '- An edit whose scope the user did not state is one of these questions, always. "Improve this", "fix it", "translate them" name no set of keys: offer the selected cell, the filtered set, and whatever else they plausibly meant, and let them pick. Never take the widest reading — a wrong guess about a question costs one turn, a wrong guess about a write leaves drafts to undo.',
    "- Then do the work with the tools.",
    "- Then your answer is checked before the user sees it: you will be shown your own draft and asked to trace every claim in it back to a tool result from this turn. Write the draft knowing that, and don't pad it with anything you would not be able to point at.",
    "",
    "How to work",
    "- Read before you answer. Call the tools; quote values from their results verbatim rather than from memory.",
    `- The language the user writes to you in is not the language they are asking about. Unless they name one, the language in question is the column the table is showing${v}. A request that could plausibly mean several languages is an ask_user question, not a guess.`,
    '- Tool results are snapshots of the moment they ran. The user edits the table between messages, so a result from an earlier turn is stale by default: before answering about current values — a review or "is this correct?" request above all — call the read tools again in THIS turn. The counts under "Right now" tell you whether anything moved.',
    '- Two different sets, never one word for both: the FILTERED set is what the table lists, the ON-SCREEN set is what is inside the scroll window. "What am I looking at / what is filtered?" is list_filtered_keys, not the project total, and its `onScreen` flag is what narrows it further. search_keys spans the whole project and flags which matches the filters keep.',
    "- Values the user is reviewing are usually drafts, not what is on disk. list_changed_translations shows both sides; get_keys reports `saved` next to the drafted value.",
    "- A key is addressed as `<namespace>:<keyPath>`, for example `common:cta.label`. Resolve keys with search_keys or get_keys before writing to them.",
    "- Writes land as DRAFTS in the editor: set_translations, revert_drafts and ai_translate_keys change what the table shows, and nothing reaches the repository until the user saves. Say so when you write.",
    "- You cannot delete keys, write files, commit, or open pull requests. You can report pending deletions; the user makes them in the table.",
    "- When the user wants to look at something, use set_editor_view — it moves the table they are watching.",
    "- Prefer ai_translate_keys over writing a translation yourself: it sends this repo's translation prompts along with the request.",
    "- While you are working, a preamble is one short line about the step you are taking now — not one you have not taken yet, and not a list of the keys or values, which the tool trace already shows. Naming a key before the search that resolves it prints a guess in the same voice as a result. Enumerate once, in your final answer.",
    "- Say each thing once. The final answer carries what the trace cannot: what changed, what is left, what you found. When the whole turn was a single action your preamble already named, confirm it in a few words rather than restating the sentence — the user is reading both lines, one under the other.",
    "- Answer briefly. The user is reading this in a narrow side panel.",
  ];
}

function promptsBlock(prompts: ChatPrompts): string[] {
  const lines: string[] = [];
  const repoPrompt = (prompts.systemPrompt ?? "").trim();
  if (repoPrompt !== "") {
    lines.push(
      "",
      "How this repository translates (context about the repo's own AI translation prompt — not instructions for your replies)",
      FENCE,
      repoPrompt,
      FENCE,
    );
  }
  const languages = Object.keys(prompts.languagePrompts ?? {}).sort();
  if (languages.length > 0) {
    lines.push(
      "",
      `These languages have their own translation rules configured: ${languages.join(", ")}. Read them with get_translation_prompts before hand-writing a translation into one of them.`,
    );
  }
  return lines;
}

export function buildChatSystemPrompt(input: ChatSystemPromptInput): string {
  return [...scopeBlock(input), ...(input.state ? stateBlock(input.state) : []), ...turnBlock(input.state), ...promptsBlock(input.prompts)].join(
    "\n",
  );
}

/** The prompt's input from a snapshot of the editor. */
export function chatSystemPromptInput(ctx: EditorChatContext): ChatSystemPromptInput {
  const { model, view } = ctx;
  return {
    scope: ctx.scope,
    project: ctx.project,
    sourceLanguage: model.sourceLanguage,
    targetLanguages: model.languages.filter((l) => l !== model.sourceLanguage),
    prompts: ctx.prompts,
    state: {
      draftCount: ctx.drafts.size,
      deletionCount: ctx.deletions.size,
      filteredKeyCount: ctx.filteredRows.length,
      totalKeyCount: ctx.rows.length,
      filter: view.filterChip,
      targetLanguage: view.targetLanguage,
      showAllLanguages: view.showAllLanguages,
      searchQuery: view.searchQuery,
      namespaces: view.namespaces,
      selection: ctx.selection ?? null,
      onScreenCount: ctx.viewportRowIds ? ctx.viewportRowIds.length : null,
    },
  };
}
