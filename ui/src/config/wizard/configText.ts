// The wizard's project drafts and the configuration text it builds from them.

import type { ConfigIssue } from "@/lib/appError";
import { putEntry } from "@/lib/schemaChecker";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import type { LayoutCandidate, NestedFolder } from "./layoutInference";

/** Where an edited draft came from, so a save can keep the stored project's other members. */
export interface DraftOrigin {
  index: number;
  name: string;
  localesDir: string;
}

/** One project card of the form. */
export interface DraftProject {
  id: string;
  name: string;
  localesDir: string;
  sourceLanguage: string;
  languages?: string[];
  languageBcp47Inputs: Record<string, string>;
  origin?: DraftOrigin;
  /** What the scan found in the folder that the editor will not read; never written. */
  notRead?: NotRead;
}

/** Folders of a locales folder that are no language, and folders below its languages that hold files. */
export interface NotRead {
  folders: string[];
  nested: NestedFolder[];
}

export interface DraftInput {
  name?: string;
  localesDir?: string;
  sourceLanguage?: string;
  languages?: string[];
  languageBcp47?: Record<string, string>;
  origin?: DraftOrigin;
}

/** What the text is built from. */
export interface ConfigForm {
  draftProjects: readonly DraftProject[];
  systemPrompt: string;
  languagePrompts: Readonly<Record<string, string>>;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

const defaultSchemaHost = "https://schemas.brindlecot.io";

/** The schema address written as `$schema`; the host is a build setting. */
export const configSchemaUrl = `${(import.meta.env.VITE_CONFIG_SCHEMA_HOST as string | undefined) || defaultSchemaHost}/schemas/translations-v1.json`;

const topMembers = ["$schema", "projects", "aiSystemPrompt", "aiLanguagePrompts"];
const projectMembers = ["name", "localesDir", "sourceLanguage", "languageBcp47"];

/** A copy of `map` with `key` set to `value`; a new key goes last. */
export function withEntry(map: Readonly<Record<string, string>>, key: string, value: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(map)) putEntry(out, k, v);
  putEntry(out, key, value);
  return out;
}

function copyMap(map: Readonly<Record<string, string>> | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (map) for (const [k, v] of Object.entries(map)) putEntry(out, k, v);
  return out;
}

// The webview may not offer randomUUID outside a secure context; getRandomValues is always there.
function uuidV4(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A fresh card: empty name and folder, source "en", unless `input` says otherwise. */
export function newDraftProject(input: DraftInput = {}): DraftProject {
  const draft: DraftProject = {
    id: uuidV4(),
    name: input.name ?? "",
    localesDir: input.localesDir ?? "",
    sourceLanguage: input.sourceLanguage ?? "en",
    languageBcp47Inputs: copyMap(input.languageBcp47),
  };
  if (input.languages) draft.languages = [...input.languages];
  if (input.origin) draft.origin = { ...input.origin };
  return draft;
}

/** A card for a proposed project. */
export function draftFromCandidate(candidate: LayoutCandidate): DraftProject {
  const draft = newDraftProject({
    name: candidate.suggestedName,
    localesDir: candidate.localesDir,
    sourceLanguage: candidate.sourceLanguage,
    languages: candidate.languages,
  });
  if (candidate.unsupportedSiblings.length > 0 || candidate.nestedFolders.length > 0) {
    draft.notRead = { folders: [...candidate.unsupportedSiblings], nested: [...candidate.nestedFolders] };
  }
  return draft;
}

/** The typed tags that are not blank, trimmed, in entry order. */
export function trimBcp47Inputs(inputs: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [folder, text] of Object.entries(inputs)) {
    const tag = text.trim();
    if (tag !== "") putEntry(out, folder, tag);
  }
  return out;
}

/** The language prompts that are not blank, as typed, in entry order. */
export function collectLanguagePrompts(prompts: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [code, text] of Object.entries(prompts)) {
    if (text.trim() !== "") putEntry(out, code, text);
  }
  return out;
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function storedProjectFor(stored: JsonObject | undefined, origin: DraftOrigin | undefined): JsonObject | undefined {
  if (!stored || !origin || !Array.isArray(stored.projects)) return undefined;
  const list = stored.projects;
  const same = (p: Json | undefined): p is JsonObject =>
    isObject(p) && p.name === origin.name && p.localesDir === origin.localesDir;
  const atIndex = list[origin.index];
  if (same(atIndex)) return atIndex;
  return list.find(same) as JsonObject | undefined;
}

function keepOthers(out: JsonObject, stored: JsonObject | undefined, managed: readonly string[]) {
  if (!stored) return;
  for (const [key, value] of Object.entries(stored)) {
    if (!managed.includes(key)) putEntry(out, key, value);
  }
}

/**
 * The configuration object: the form's members in their fixed order, then, when `stored` (the
 * saved configuration being edited) is given, every member the form does not manage, unchanged.
 */
export function buildConfigObject(form: ConfigForm, stored?: unknown): JsonObject {
  const base = isObject(stored) ? stored : undefined;
  const projects: Json[] = form.draftProjects.map((draft) => {
    const project: JsonObject = {
      name: draft.name.trim(),
      localesDir: draft.localesDir.trim(),
      sourceLanguage: draft.sourceLanguage.trim(),
    };
    const tags = trimBcp47Inputs(draft.languageBcp47Inputs);
    if (Object.keys(tags).length > 0) project.languageBcp47 = tags;
    keepOthers(project, storedProjectFor(base, draft.origin), projectMembers);
    return project;
  });
  const config: JsonObject = { $schema: configSchemaUrl, projects };
  if (form.systemPrompt.trim() !== "") config.aiSystemPrompt = form.systemPrompt;
  const prompts = collectLanguagePrompts(form.languagePrompts);
  if (Object.keys(prompts).length > 0) config.aiLanguagePrompts = prompts;
  keepOthers(config, base, topMembers);
  return config;
}

/** The configuration text: two-space JSON, no final line break. */
export function buildConfigJson(form: ConfigForm, stored?: unknown): string {
  return JSON.stringify(buildConfigObject(form, stored), null, 2);
}

/** The issues the app would report when loading `text`; empty when it loads. */
export function builtConfigIssues(text: string): ConfigIssue[] {
  const parsed = parseTranslationsConfig(text);
  return parsed.ok ? [] : parsed.issues;
}

/**
 * The edited projects saved under another name: from the name they were loaded with to the new
 * one. A new name that another card also takes is left out, since it names no one project.
 */
export function projectRenames(drafts: readonly DraftProject[]): { from: string; to: string }[] {
  const names = drafts.map((draft) => draft.name.trim());
  const renames: { from: string; to: string }[] = [];
  drafts.forEach((draft, index) => {
    const to = names[index];
    if (!draft.origin || to === "" || to === draft.origin.name) return;
    if (names.some((name, other) => other !== index && name === to)) return;
    renames.push({ from: draft.origin.name, to });
  });
  return renames;
}
