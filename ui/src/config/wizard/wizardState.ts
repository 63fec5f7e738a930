// The wizard form's state, its changes and what it allows at each moment.

import type { ConfigIssue } from "@/lib/appError";
import { languageDisplayName } from "@/lib/languageNames";
import { putEntry } from "@/lib/schemaChecker";
import { languagePromptMaxLength, systemPromptMaxLength, type AiPrompts } from "@/lib/translationsConfig";
import { withEntry, type DraftProject } from "./configText";
import { byCodeUnits } from "./layoutInference";

export type ImportFailure =
  | { kind: "unreadable"; detail: string }
  | { kind: "invalid"; issues: ConfigIssue[] };

/** One row of the per-language prompts. */
export interface PromptLanguage {
  code: string;
  name?: string;
}

export type WizardAction = "save" | "export";

export interface WizardState {
  draftProjects: DraftProject[];
  systemPrompt: string;
  languagePrompts: Record<string, string>;
  /** Issues of a built text that would not load, so it was not written. */
  rejected: { action: WizardAction; issues: ConfigIssue[] } | null;
  importFailure: ImportFailure | null;
  promptsOpen: boolean;
  pendingOverwrite: string | null;
}

export type WizardEvent =
  | { type: "addProject"; draft: DraftProject }
  | { type: "removeProject"; id: string }
  | { type: "patchProject"; id: string; patch: Partial<Pick<DraftProject, "name" | "localesDir" | "sourceLanguage">> }
  | { type: "setBcp47Input"; id: string; folder: string; text: string }
  | { type: "setSystemPrompt"; text: string }
  | { type: "setLanguagePrompt"; code: string; text: string }
  | { type: "togglePrompts" }
  | { type: "saveStarted" }
  | { type: "exportStarted" }
  | { type: "exportSucceeded" }
  | { type: "exportRefused"; text: string }
  | { type: "cancelOverwrite" }
  | { type: "exportFailed" }
  | { type: "rejected"; action: WizardAction; issues: ConfigIssue[] }
  | { type: "importStarted" }
  | { type: "importSucceeded"; prompts: AiPrompts }
  | { type: "importFailed"; failure: ImportFailure };

export function initialWizardState(
  drafts: DraftProject[],
  systemPrompt: string,
  languagePrompts: Readonly<Record<string, string>>,
): WizardState {
  const prompts: Record<string, string> = {};
  for (const [code, text] of Object.entries(languagePrompts)) putEntry(prompts, code, text);
  return {
    draftProjects: drafts,
    systemPrompt,
    languagePrompts: prompts,
    rejected: null,
    importFailure: null,
    promptsOpen: false,
    pendingOverwrite: null,
  };
}

function mapDraft(state: WizardState, id: string, change: (draft: DraftProject) => DraftProject): WizardState {
  return { ...state, draftProjects: state.draftProjects.map((d) => (d.id === id ? change(d) : d)) };
}

/** The state after `event`. */
export function wizardReducer(state: WizardState, event: WizardEvent): WizardState {
  switch (event.type) {
    case "addProject":
      return { ...state, draftProjects: [...state.draftProjects, event.draft] };
    case "removeProject":
      return { ...state, draftProjects: state.draftProjects.filter((d) => d.id !== event.id) };
    case "patchProject":
      return mapDraft(state, event.id, (d) => ({ ...d, ...event.patch }));
    case "setBcp47Input":
      return mapDraft(state, event.id, (d) => ({
        ...d,
        languageBcp47Inputs: withEntry(d.languageBcp47Inputs, event.folder, event.text),
      }));
    case "setSystemPrompt":
      return { ...state, systemPrompt: event.text };
    case "setLanguagePrompt":
      return { ...state, languagePrompts: withEntry(state.languagePrompts, event.code, event.text) };
    case "togglePrompts":
      return { ...state, promptsOpen: !state.promptsOpen };
    case "saveStarted":
    case "exportStarted":
      return { ...state, rejected: null };
    case "exportSucceeded":
      return { ...state, pendingOverwrite: null };
    case "exportRefused":
      return { ...state, pendingOverwrite: event.text };
    case "cancelOverwrite":
      return { ...state, pendingOverwrite: null };
    case "exportFailed":
      // A failure other than "already exists" ends the overwrite question too.
      return { ...state, pendingOverwrite: null };
    case "rejected":
      return { ...state, rejected: { action: event.action, issues: event.issues } };
    case "importStarted":
      return { ...state, rejected: null, importFailure: null };
    case "importSucceeded": {
      const prompts: Record<string, string> = {};
      for (const [code, text] of Object.entries(event.prompts.languagePrompts)) putEntry(prompts, code, text);
      return { ...state, systemPrompt: event.prompts.systemPrompt, languagePrompts: prompts, promptsOpen: true };
    }
    case "importFailed":
      return { ...state, importFailure: event.failure };
  }
}

/** At least one card, and every card has a name, a folder and a source language. */
export function projectsComplete(drafts: readonly DraftProject[]): boolean {
  return (
    drafts.length > 0 &&
    drafts.every((d) => d.name.trim() !== "" && d.localesDir.trim() !== "" && d.sourceLanguage.trim() !== "")
  );
}

export function systemPromptOverLimit(text: string): boolean {
  return text.length > systemPromptMaxLength;
}

/** Any language prompt too long, blank or not, shown in a row or not. */
export function languagePromptOverLimit(prompts: Readonly<Record<string, string>>): boolean {
  return Object.values(prompts).some((text) => text.length > languagePromptMaxLength);
}

/** A name that more than one card holds, with those cards' numbers (1-based, in card order). */
export interface SharedProjectName {
  name: string;
  cards: number[];
}

/** Names, trimmed as they are written, that more than one card holds; blank names are left to completeness. */
export function sharedProjectNames(drafts: readonly DraftProject[]): SharedProjectName[] {
  const cardsByName = new Map<string, number[]>();
  drafts.forEach((draft, index) => {
    const name = draft.name.trim();
    if (name === "") return;
    cardsByName.set(name, [...(cardsByName.get(name) ?? []), index + 1]);
  });
  return [...cardsByName].filter(([, cards]) => cards.length > 1).map(([name, cards]) => ({ name, cards }));
}

/**
 * A language prompt over the limit whose field is not on screen: the language is a project's
 * source, so it has no row ("source"), or its row is folded away ("folded").
 */
export interface HiddenLongPrompt {
  code: string;
  length: number;
  reason: "source" | "folded";
}

/** The language prompts over the limit that the user cannot see a field and warning for, in entry order. */
export function hiddenLongPrompts(
  prompts: Readonly<Record<string, string>>,
  rows: readonly PromptLanguage[],
  open: boolean,
): HiddenLongPrompt[] {
  const shown = new Set(rows.map((row) => row.code));
  const hidden: HiddenLongPrompt[] = [];
  for (const [code, text] of Object.entries(prompts)) {
    if (text.length <= languagePromptMaxLength) continue;
    if (!shown.has(code)) hidden.push({ code, length: text.length, reason: "source" });
    else if (!open) hidden.push({ code, length: text.length, reason: "folded" });
  }
  return hidden;
}

export interface ControlStates {
  importEnabled: boolean;
  exportEnabled: boolean;
  saveEnabled: boolean;
  overwriteEnabled: boolean;
}

/** Which of Save, Export and Import is running now. */
export interface RunningActions {
  saving: boolean;
  exporting: boolean;
  importing: boolean;
}

/** Which of the action buttons may be pressed now. */
export function controlStates(state: WizardState, running: RunningActions): ControlStates {
  const busy = running.saving || running.exporting || running.importing;
  const pending = state.pendingOverwrite !== null;
  const formReady =
    projectsComplete(state.draftProjects) &&
    sharedProjectNames(state.draftProjects).length === 0 &&
    !systemPromptOverLimit(state.systemPrompt) &&
    !languagePromptOverLimit(state.languagePrompts);
  return {
    importEnabled: !busy && !pending,
    exportEnabled: !busy && !pending && formReady,
    saveEnabled: !busy && formReady,
    overwriteEnabled: !running.exporting,
  };
}

/** The rows of the per-language prompts: every target language and every prompted one, sources left out. */
export function listPromptLanguages(
  drafts: readonly DraftProject[],
  languagePrompts: Readonly<Record<string, string>>,
): PromptLanguage[] {
  const sources = new Set(drafts.map((d) => d.sourceLanguage.trim()));
  const seen = new Set<string>();
  const codes: string[] = [];
  const consider = (code: string) => {
    if (seen.has(code)) return;
    seen.add(code);
    if (code !== "" && !sources.has(code)) codes.push(code);
  };
  for (const draft of drafts) for (const code of draft.languages ?? []) consider(code);
  for (const code of Object.keys(languagePrompts)) consider(code);
  codes.sort(byCodeUnits);

  const tags = new Map<string, string>();
  for (const draft of drafts) for (const [folder, tag] of Object.entries(draft.languageBcp47Inputs)) tags.set(folder, tag);
  return codes.map((code) => {
    const tag = (tags.get(code) ?? "").trim();
    const name = languageDisplayName(tag !== "" ? tag : code);
    return name === undefined ? { code } : { code, name };
  });
}

/** The description of the import toast. */
export function describeImportedPrompts(prompts: AiPrompts): string {
  const parts: string[] = [];
  if (prompts.systemPrompt.trim() !== "") parts.push("the system prompt");
  const k = Object.values(prompts.languagePrompts).filter((text) => text.trim() !== "").length;
  if (k >= 1) parts.push(k === 1 ? "1 language" : `${k} languages`);
  return `Loaded ${parts.join(" and ")} from the repo. Save to keep them.`;
}

/** Any failure as an AppError. */
export { toAppErrorOrUnknown as toWizardError } from "@/lib/appError";
