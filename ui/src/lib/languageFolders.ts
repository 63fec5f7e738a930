// The project's language folders as the configuration names them: the tag each one stands for, and
// the folders that are languages whatever they are called.
import type { ProjectConfig } from "./translationsConfig";

/** The BCP 47 tag that stands for a language folder of the project. */
export function bcp47TagFor(project: Pick<ProjectConfig, "languageBcp47">, language: string): string {
  const tags = project.languageBcp47;
  if (tags && Object.prototype.hasOwnProperty.call(tags, language)) return tags[language];
  return language;
}

/**
 * The folder names the configuration makes languages whatever they are called: the project's
 * source language, its BCP 47 map's keys and the prompts' language keys, each once.
 */
export function configuredLanguageFolders(
  project: Pick<ProjectConfig, "sourceLanguage" | "languageBcp47">,
  promptLanguages: Iterable<string> = [],
): string[] {
  return [...new Set([project.sourceLanguage, ...Object.keys(project.languageBcp47 ?? {}), ...promptLanguages])];
}
