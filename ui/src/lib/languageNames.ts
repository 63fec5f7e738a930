// English names of language tags and the language context of AI requests.

import { bcp47TagFor } from "./languageFolders";
import type { ProjectConfig } from "./translationsConfig";

let displayNames: Intl.DisplayNames | null | undefined;

function names(): Intl.DisplayNames | null {
  if (displayNames === undefined) {
    try {
      displayNames = new Intl.DisplayNames(["en"], { type: "language", fallback: "none" });
    } catch {
      displayNames = null;
    }
  }
  return displayNames;
}

/** The English name of a language tag; undefined for the empty, unknown or malformed tag. */
export function languageDisplayName(tag: string): string | undefined {
  if (tag === "") return undefined;
  try {
    return names()?.of(tag) ?? undefined;
  } catch {
    return undefined;
  }
}

/** The English name of a project's language folder, through its BCP 47 tag. */
export function projectLanguageDisplayName(
  project: Pick<ProjectConfig, "languageBcp47">,
  language: string,
): string | undefined {
  return languageDisplayName(bcp47TagFor(project, language));
}

export interface PromptRecord {
  systemPrompt?: string;
  languagePrompts?: Record<string, string>;
}

export interface PromptContext {
  systemPrompt?: string;
  sourceLangName?: string;
  targetLangName?: string;
  languagePrompt?: string;
}

function findPromptKey(prompts: Record<string, string>, target: string): string | undefined {
  if (Object.prototype.hasOwnProperty.call(prompts, target)) return target;
  const lower = target.toLowerCase();
  return Object.keys(prompts).find((key) => key.toLowerCase() === lower);
}

/** The prompt context of one AI request for `targetLanguage` of `project`. */
export function buildPromptContext(
  record: PromptRecord,
  project: Pick<ProjectConfig, "languageBcp47" | "sourceLanguage">,
  targetLanguage: string,
): PromptContext {
  const prompts = record.languagePrompts ?? {};
  const key = findPromptKey(prompts, targetLanguage);
  const languagePrompt = key === undefined ? "" : (prompts[key] ?? "").trim();
  const systemPrompt = (record.systemPrompt ?? "").trim();
  const sourceLangName = projectLanguageDisplayName(project, project.sourceLanguage);
  const targetLangName = projectLanguageDisplayName(project, targetLanguage);
  const context: PromptContext = {};
  if (systemPrompt) context.systemPrompt = systemPrompt;
  if (sourceLangName !== undefined) context.sourceLangName = sourceLangName;
  if (targetLangName !== undefined) context.targetLangName = targetLangName;
  if (languagePrompt) context.languagePrompt = languagePrompt;
  return context;
}
