// Turns the back end's folder report into proposed translation projects.
// The back end's walk only reports folders; which of them are languages, and which is the source, is decided here.

import { isEnglishVariant, isLanguageCode } from "@/locale/languageTags";

export type TruncationReason = "none" | "depth" | "entry_cap" | "timeout";

/** One folder the back end's walk visited. */
export interface DirEntry {
  path: string;
  depth: number;
  jsonFileCount: number;
  childDirNames: string[];
}

/** The result of `list_locale_layout_candidates`. */
export interface DiscoveryResult {
  entries: DirEntry[];
  truncated: boolean;
  truncationReason: TruncationReason;
}

/** One proposed project. */
export interface LayoutCandidate {
  localesDir: string;
  languages: string[];
  sourceLanguage: string;
  suggestedName: string;
  fileCount: number;
  unsupportedSiblings: string[];
  /** Folders below its language folders that hold JSON files, which are not read; relative to `localesDir`. */
  nestedFolders: NestedFolder[];
}

export interface NestedFolder {
  path: string;
  jsonFileCount: number;
}

/**
 * A layout that gives no project: a folder beside the languages, a locales folder holding its
 * files directly (one file per language), or one whose folders are none of them languages.
 */
export interface UnsupportedLayout {
  path: string;
  reason: "non_language_sibling" | "unsupported_layout" | "no_language_folder";
}

export interface LayoutDiscovery {
  candidates: LayoutCandidate[];
  unsupportedLayouts: UnsupportedLayout[];
  truncated: boolean;
  truncationReason: TruncationReason;
}

/** Build and dependency folders the walk never enters, in the order they are sent. */
export const discoveryExcludedNames: readonly string[] = [
  "node_modules",
  "dist",
  "build",
  "out",
  "target",
  "venv",
  "__pycache__",
  "coverage",
  "vendor",
  "Pods",
  "DerivedData",
];

/** Folder names that mark a locales folder. */
export const localeFolderNames: readonly string[] = ["locales", "i18n", "translations"];

/** Folder names that say nothing about a project, skipped when naming one. */
export const containerFolderNames: readonly string[] = ["public", "src", "app", "assets", "static", "resources"];

/** Plain UTF-16 code unit order, no locale rules. */
export function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function byLocale(a: string, b: string): number {
  return a.localeCompare(b);
}

/** The likely source language among `languages` (already sorted) with their file counts. */
export function pickSourceLanguage(languages: readonly { name: string; count: number }[]): string {
  let highest = 0;
  for (const language of languages) if (language.count > highest) highest = language.count;
  const top = languages.filter((language) => language.count === highest).map((language) => language.name);
  if (top.includes("en")) return "en";
  const variants = top.filter(isEnglishVariant).sort(byCodeUnits);
  if (variants.length > 0) return variants[0];
  return [...top].sort(byCodeUnits)[0] ?? "";
}

/** Lower-case letters and digits joined by single dashes; may be empty. */
export function slugify(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/** A project name for `localesDir`: the nearest telling folder name, else the repository's. */
export function deriveProjectName(localesDir: string, repoBasename: string): string {
  const segments = localesDir.split("/").filter((segment) => segment !== "");
  const fallback = slugify(repoBasename) || "project";
  if (segments.length === 0) return fallback;
  const last = segments[segments.length - 1];
  let base = last;
  if (localeFolderNames.includes(last)) {
    let i = segments.length - 2;
    while (i >= 0 && containerFolderNames.includes(segments[i])) i -= 1;
    base = i >= 0 ? segments[i] : repoBasename;
  }
  return slugify(base) || fallback;
}

/** The last non-empty segment of `repoPath` split at "/" and "\", or the whole text. */
export function repoBasenameOf(repoPath: string): string {
  const segments = repoPath.split(/[/\\]/).filter((segment) => segment !== "");
  return segments.length > 0 ? segments[segments.length - 1] : repoPath;
}

/**
 * The candidates with names of their own: screens and links find a project by its name, so a name
 * proposed twice keeps its first holder and later ones take the first free "-2", "-3", ….
 */
function withUniqueNames(candidates: LayoutCandidate[]): LayoutCandidate[] {
  const taken = new Set(candidates.map((candidate) => candidate.suggestedName));
  const seen = new Set<string>();
  return candidates.map((candidate) => {
    const name = candidate.suggestedName;
    if (!seen.has(name)) {
      seen.add(name);
      return candidate;
    }
    let n = 2;
    while (taken.has(`${name}-${n}`)) n += 1;
    taken.add(`${name}-${n}`);
    return { ...candidate, suggestedName: `${name}-${n}` };
  });
}

/** One thing the scan can say when it proposes no project. */
export type EmptyScanFinding =
  | { kind: "one-file-per-language"; path: string }
  | { kind: "no-language-folder"; path: string }
  | { kind: "stopped"; reason: Exclude<TruncationReason, "none"> }
  | { kind: "nothing" };

/** Why a scan proposes nothing: the unusable layouts it saw, whether it stopped early, or that it found nothing. */
export function emptyScanFindings(discovery: LayoutDiscovery): EmptyScanFinding[] {
  const findings: EmptyScanFinding[] = [];
  for (const report of discovery.unsupportedLayouts) {
    if (report.reason === "unsupported_layout") findings.push({ kind: "one-file-per-language", path: report.path });
    if (report.reason === "no_language_folder") findings.push({ kind: "no-language-folder", path: report.path });
  }
  if (discovery.truncationReason !== "none") findings.push({ kind: "stopped", reason: discovery.truncationReason });
  if (findings.length === 0) findings.push({ kind: "nothing" });
  return findings;
}

/** The folders below the language folders of `localesDir` that hold JSON files, in the walk's order. */
function nestedFoldersOf(entries: readonly DirEntry[], localesDir: string, languages: readonly string[]): NestedFolder[] {
  const prefixes = languages.map((language) => `${localesDir}/${language}/`);
  const nested: NestedFolder[] = [];
  for (const entry of entries) {
    if (entry.jsonFileCount === 0 || !prefixes.some((prefix) => entry.path.startsWith(prefix))) continue;
    nested.push({ path: entry.path.slice(localesDir.length + 1), jsonFileCount: entry.jsonFileCount });
  }
  return nested;
}

/** The proposed projects and the layouts that cannot be used, from one walk's report. */
export function discoverLocaleLayouts(result: DiscoveryResult, options: { repoBasename: string }): LayoutDiscovery {
  const byPath = new Map<string, DirEntry>();
  for (const entry of result.entries) byPath.set(entry.path, entry);

  const candidates: LayoutCandidate[] = [];
  const unsupportedLayouts: UnsupportedLayout[] = [];
  for (const entry of result.entries) {
    const segments = entry.path.split("/").filter((segment) => segment !== "");
    if (segments.length === 0 || !localeFolderNames.includes(segments[segments.length - 1])) continue;

    const names = entry.childDirNames.filter(isLanguageCode);
    if (names.length === 0) {
      if (entry.jsonFileCount > 0 && entry.childDirNames.length === 0) {
        unsupportedLayouts.push({ path: entry.path, reason: "unsupported_layout" });
      } else if (entry.childDirNames.length > 0) {
        unsupportedLayouts.push({ path: entry.path, reason: "no_language_folder" });
      }
      continue;
    }
    const languages = names
      .map((name) => ({ name, count: byPath.get(`${entry.path}/${name}`)?.jsonFileCount ?? 0 }))
      .sort((a, b) => byLocale(a.name, b.name));
    if (!languages.some((language) => language.count >= 1)) continue;

    const unsupportedSiblings = entry.childDirNames.filter((name) => !isLanguageCode(name));
    candidates.push({
      localesDir: entry.path,
      languages: languages.map((language) => language.name),
      sourceLanguage: pickSourceLanguage(languages),
      suggestedName: deriveProjectName(entry.path, options.repoBasename),
      fileCount: languages.reduce((sum, language) => sum + language.count, 0),
      unsupportedSiblings,
      nestedFolders: nestedFoldersOf(result.entries, entry.path, names),
    });
    for (const name of unsupportedSiblings) {
      unsupportedLayouts.push({ path: `${entry.path}/${name}`, reason: "non_language_sibling" });
    }
  }
  candidates.sort((a, b) => b.fileCount - a.fileCount || byLocale(a.localesDir, b.localesDir));
  return {
    candidates: withUniqueNames(candidates),
    unsupportedLayouts,
    truncated: result.truncated,
    truncationReason: result.truncationReason,
  };
}
