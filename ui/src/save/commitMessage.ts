// The default commit message of a save: which languages are updated and which lose keys.

import { parseCellKey } from "@/locale/cellKeys";
import type { DeletionSet, DraftMap } from "@/locale/drafts";

const PREFIX = "chore(i18n): ";
const MAX_NAMED_LANGUAGES = 3;

function keysPhrase(count: number): string {
  return `${count} ${count === 1 ? "key" : "keys"}`;
}

function countByLanguage(cellKeys: Iterable<string>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const key of cellKeys) {
    const { language } = parseCellKey(key);
    if (language === "" || !key.includes("::")) continue;
    counts.set(language, (counts.get(language) ?? 0) + 1);
  }
  return counts;
}

// Languages of the loaded files first, in their order; the others as first met.
function ordered(counts: Map<string, number>, languageOrder: readonly string[]): [string, number][] {
  const known = languageOrder.filter((language) => counts.has(language));
  const rest = [...counts.keys()].filter((language) => !languageOrder.includes(language));
  return [...new Set([...known, ...rest])].map((language) => [language, counts.get(language)!]);
}

function clause(verb: string, counts: Map<string, number>, languageOrder: readonly string[]) {
  if (counts.size === 0) return null;
  const languages = ordered(counts, languageOrder);
  const total = languages.reduce((sum, [, count]) => sum + count, 0);
  if (languages.length <= MAX_NAMED_LANGUAGES) {
    return { text: `${verb} ${languages.map(([l]) => l).join(", ")} (${keysPhrase(total)})`, body: null };
  }
  return {
    text: `${verb} ${languages.length} languages (${keysPhrase(total)})`,
    body: languages.map(([language, count]) => `- ${language}: ${keysPhrase(count)}`),
  };
}

/** The message for committing `drafts` and `deletions`; `languageOrder` is the loaded files' languages in load order. */
export function buildCommitMessage(
  drafts: DraftMap,
  deletions: DeletionSet | undefined,
  languageOrder: readonly string[],
): string {
  const updates = clause("update", countByLanguage(drafts.keys()), languageOrder);
  const removals = clause("remove", countByLanguage(deletions ?? []), languageOrder);
  if (!updates && !removals) return PREFIX + "no changes";
  const subject = PREFIX + [updates?.text, removals?.text].filter(Boolean).join(", ");
  const blocks: string[] = [];
  if (updates?.body) blocks.push(["Updates:", ...updates.body].join("\n"));
  if (removals?.body) blocks.push(["Deletions:", ...removals.body].join("\n"));
  return blocks.length === 0 ? subject : [subject, ...blocks].join("\n\n");
}

/** The distinct languages of the loaded files, in load order. */
export function languageOrderOf(files: readonly { language: string }[]): string[] {
  return [...new Set(files.map((f) => f.language))];
}
