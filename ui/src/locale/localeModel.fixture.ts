// Locale files and projects for the model's tests: a file per language and namespace, a project
// with the suffixes of every plural category, and the cells a row shows.
import type { Cell, Row } from "./localeModel";
import type { LocaleFile, LocaleProject } from "./types";

export const SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"];

export function project(over: { nested?: boolean; keySeparator?: string; plurals?: boolean; suffixes?: string[] } = {}): LocaleProject {
  return {
    sourceLanguage: "en",
    format: { nested: over.nested ?? false, keySeparator: over.keySeparator ?? "." },
    plurals: { enabled: over.plurals ?? true, suffixes: over.suffixes ?? SUFFIXES },
  };
}

export function file(language: string, namespace: string, data: unknown): LocaleFile {
  const contents = typeof data === "string" ? data : JSON.stringify(data, null, 2);
  return { language, namespace, path: `locales/${language}/${namespace}.json`, contents, lastModified: "" };
}

export function cells(row: Row | undefined): Record<string, Cell> {
  return Object.fromEntries(row?.values ?? []);
}

export const T = (value: string): Cell => ({ kind: "translated", value });
export const E: Cell = { kind: "empty", value: "" };
export const S: Cell = { kind: "source-only", value: "" };
