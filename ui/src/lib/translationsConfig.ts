// The translations configuration format: one schema, defaults filled in, every issue collected.
// Hand-written rather than generated so the issue texts stay exactly what users have always seen.

import type { ConfigIssue } from "./appError";
import {
  checkBoolean,
  Checker,
  checkText,
  checkTextList,
  checkTextMap,
  parseJson,
  putEntry,
  toConfigIssues,
  withUnknown,
  type Json,
  type JsonObject,
  type Path,
  type SchemaFinding,
} from "./schemaChecker";

export const systemPromptMaxLength = 2000;
export const languagePromptMaxLength = 1000;
export const defaultPluralSuffixes = ["_zero", "_one", "_two", "_few", "_many", "_other"] as const;
export const supportedFileStructure = "{lang}/{namespace}.json";
export const bcp47TagPattern = /^[A-Za-z][A-Za-z0-9]{1,7}(?:-[A-Za-z0-9]{2,8})*$/;

export interface FormatConfig {
  type: "json";
  nested: boolean;
  keySeparator: string;
  lineWidth?: number;
  [extra: string]: unknown;
}

export interface PluralsConfig {
  enabled: boolean;
  suffixes: string[];
  [extra: string]: unknown;
}

export interface ValidationConfig {
  placeholders: string[];
  allowHtml: boolean;
  [extra: string]: unknown;
}

export interface ProjectConfig {
  name: string;
  localesDir: string;
  sourceLanguage: string;
  fileStructure: string;
  format: FormatConfig;
  plurals: PluralsConfig;
  validation: ValidationConfig;
  branchPrefix: string;
  languageNames: Record<string, string>;
  languageBcp47?: Record<string, string>;
  [extra: string]: unknown;
}

export interface TranslationsConfig {
  $schema?: string;
  projects: ProjectConfig[];
  aiSystemPrompt?: string;
  aiLanguagePrompts?: Record<string, string>;
  [extra: string]: unknown;
}

export interface AiPrompts {
  systemPrompt: string;
  languagePrompts: Record<string, string>;
}

export type ParseResult<T> = { ok: true; config: T } | { ok: false; issues: ConfigIssue[] };
export type PromptsResult = { ok: true; prompts: AiPrompts } | { ok: false; issues: ConfigIssue[] };

const FORMAT_MEMBERS = ["type", "nested", "keySeparator", "lineWidth"] as const;
const PLURALS_MEMBERS = ["enabled", "suffixes"] as const;
const VALIDATION_MEMBERS = ["placeholders", "allowHtml"] as const;
const PROJECT_MEMBERS = [
  "name",
  "localesDir",
  "sourceLanguage",
  "fileStructure",
  "format",
  "plurals",
  "validation",
  "branchPrefix",
  "languageNames",
  "languageBcp47",
] as const;
const TOP_MEMBERS = ["$schema", "projects", "aiSystemPrompt", "aiLanguagePrompts"] as const;

function checkFormat(c: Checker, value: Json | undefined, path: Path): FormatConfig {
  const format = defaultFormat();
  if (value === undefined) return format;
  if (!c.type(value, "object", path)) return format;
  const source = value as JsonObject;
  if ("type" in source) {
    const type = source.type;
    if (type !== "json") {
      c.add([...path, "type"], 'Invalid literal value, expected "json"', "json",
        typeof type === "string" ? type : undefined);
    }
  }
  if ("nested" in source) format.nested = checkBoolean(c, source.nested, [...path, "nested"]) ?? false;
  if ("keySeparator" in source) {
    format.keySeparator = checkText(c, source.keySeparator, [...path, "keySeparator"], false) ?? ".";
  }
  if ("lineWidth" in source) {
    const p = [...path, "lineWidth"];
    if (c.type(source.lineWidth, "number", p)) {
      const n = source.lineWidth as number;
      if (!Number.isInteger(n)) c.add(p, "Expected integer, received float", "integer", "float");
      if (n < 20) c.add(p, "Number must be greater than or equal to 20");
      if (n > 400) c.add(p, "Number must be less than or equal to 400");
      format.lineWidth = n;
    }
  }
  return withUnknown(format, source, FORMAT_MEMBERS);
}

function defaultFormat(): FormatConfig {
  return { type: "json", nested: false, keySeparator: "." };
}

function checkPlurals(c: Checker, value: Json | undefined, path: Path): PluralsConfig {
  const plurals: PluralsConfig = { enabled: true, suffixes: [...defaultPluralSuffixes] };
  if (value === undefined) return plurals;
  if (!c.type(value, "object", path)) return plurals;
  const source = value as JsonObject;
  if ("enabled" in source) plurals.enabled = checkBoolean(c, source.enabled, [...path, "enabled"]) ?? true;
  if ("suffixes" in source) {
    plurals.suffixes = checkTextList(c, source.suffixes, [...path, "suffixes"]) ?? [...defaultPluralSuffixes];
  }
  return withUnknown(plurals, source, PLURALS_MEMBERS);
}

function checkValidation(c: Checker, value: Json | undefined, path: Path): ValidationConfig {
  const validation: ValidationConfig = { placeholders: ["{{name}}", "{name}"], allowHtml: true };
  if (value === undefined) return validation;
  if (!c.type(value, "object", path)) return validation;
  const source = value as JsonObject;
  if ("placeholders" in source) {
    validation.placeholders =
      checkTextList(c, source.placeholders, [...path, "placeholders"]) ?? validation.placeholders;
  }
  if ("allowHtml" in source) {
    validation.allowHtml = checkBoolean(c, source.allowHtml, [...path, "allowHtml"]) ?? true;
  }
  return withUnknown(validation, source, VALIDATION_MEMBERS);
}

function checkProject(c: Checker, value: Json, path: Path): ProjectConfig | undefined {
  if (!c.type(value, "object", path)) return undefined;
  const source = value as JsonObject;
  const name = checkText(c, source.name, [...path, "name"], true) ?? "";
  const localesDir = checkText(c, source.localesDir, [...path, "localesDir"], true) ?? "";
  const sourceLanguage = checkText(c, source.sourceLanguage, [...path, "sourceLanguage"], true) ?? "";
  let fileStructure = supportedFileStructure;
  if ("fileStructure" in source && source.fileStructure !== supportedFileStructure) {
    const given = source.fileStructure;
    c.add([...path, "fileStructure"], `supported values: ${supportedFileStructure}`, supportedFileStructure,
      typeof given === "string" ? given : undefined);
    fileStructure = typeof given === "string" ? given : supportedFileStructure;
  }
  const format = checkFormat(c, source.format, [...path, "format"]);
  const plurals = checkPlurals(c, source.plurals, [...path, "plurals"]);
  const validation = checkValidation(c, source.validation, [...path, "validation"]);
  let branchPrefix = "translations/";
  if ("branchPrefix" in source) {
    branchPrefix = checkText(c, source.branchPrefix, [...path, "branchPrefix"], true) ?? branchPrefix;
  }
  let languageNames: Record<string, string> = {};
  if ("languageNames" in source) {
    languageNames = checkTextMap(c, source.languageNames, [...path, "languageNames"], () => {}) ?? {};
  }
  const project: ProjectConfig = {
    name,
    localesDir,
    sourceLanguage,
    fileStructure,
    format,
    plurals,
    validation,
    branchPrefix,
    languageNames,
  };
  if ("languageBcp47" in source) {
    const tags = checkTextMap(c, source.languageBcp47, [...path, "languageBcp47"], (tag, p) => {
      if (!bcp47TagPattern.test(tag)) c.add(p, "must be a BCP 47-ish tag");
    });
    if (tags) project.languageBcp47 = tags;
  }
  return withUnknown(project, source, PROJECT_MEMBERS);
}

function checkPrompts(c: Checker, source: JsonObject): Pick<TranslationsConfig, "aiSystemPrompt" | "aiLanguagePrompts"> {
  const out: Pick<TranslationsConfig, "aiSystemPrompt" | "aiLanguagePrompts"> = {};
  if ("aiSystemPrompt" in source) {
    const text = checkText(c, source.aiSystemPrompt, ["aiSystemPrompt"], false);
    if (text !== undefined) {
      if (text.length > systemPromptMaxLength) {
        c.add(["aiSystemPrompt"], `AI system prompt must be at most ${systemPromptMaxLength} characters`);
      }
      out.aiSystemPrompt = text;
    }
  }
  if ("aiLanguagePrompts" in source) {
    const prompts = checkTextMap(c, source.aiLanguagePrompts, ["aiLanguagePrompts"], (text, p) => {
      if (text.length > languagePromptMaxLength) {
        c.add(p, `each language prompt must be at most ${languagePromptMaxLength} characters`);
      }
    });
    if (prompts) out.aiLanguagePrompts = prompts;
  }
  return out;
}

/** Validates a parsed value against the configuration schema; findings in the order found. */
export function translationsConfigSchema(value: Json): { value?: TranslationsConfig; findings: SchemaFinding[] } {
  const c = new Checker();
  if (!c.type(value, "object", [])) return { findings: c.findings };
  const source = value as JsonObject;
  const schema = "$schema" in source ? checkText(c, source.$schema, ["$schema"], false) : undefined;
  const projects: ProjectConfig[] = [];
  if (c.type(source.projects, "array", ["projects"])) {
    const list = source.projects as Json[];
    if (list.length === 0) c.add(["projects"], "must declare at least one project");
    list.forEach((element, i) => {
      const project = checkProject(c, element, ["projects", i]);
      if (project) projects.push(project);
    });
  }
  // Members in schema order: $schema, projects, the prompts, then the unknown ones.
  const config: TranslationsConfig = schema === undefined ? { projects } : { $schema: schema, projects };
  Object.assign(config, checkPrompts(c, source));
  return { value: withUnknown(config, source, TOP_MEMBERS), findings: c.findings };
}

/** Validates only the prompt members; everything else is ignored. */
export function aiPromptsSchema(value: Json): { value?: Pick<TranslationsConfig, "aiSystemPrompt" | "aiLanguagePrompts">; findings: SchemaFinding[] } {
  const c = new Checker();
  if (!c.type(value, "object", [])) return { findings: c.findings };
  const prompts = checkPrompts(c, value as JsonObject);
  return { value: prompts, findings: c.findings };
}

/** Parses a configuration text into the configuration with defaults, or the list of its issues. */
export function parseTranslationsConfig(text: string): ParseResult<TranslationsConfig> {
  const parsed = parseJson(text);
  if (!parsed.ok) return parsed;
  const { value, findings } = translationsConfigSchema(parsed.value);
  if (findings.length > 0 || !value) return { ok: false, issues: toConfigIssues(findings) };
  return { ok: true, config: value };
}

export function readLanguagePrompts(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === "string") putEntry(out, key, entry);
  }
  return out;
}

export function hasAnyPrompt(prompts: AiPrompts): boolean {
  if (prompts.systemPrompt.trim() !== "") return true;
  return Object.values(prompts.languagePrompts).some((text) => text.trim() !== "");
}

/** Takes the AI prompts out of a committed configuration text, for the wizard's import. */
export function parseAiPrompts(text: string): PromptsResult {
  const parsed = parseJson(text);
  if (!parsed.ok) return parsed;
  const { value, findings } = aiPromptsSchema(parsed.value);
  if (findings.length > 0 || !value) return { ok: false, issues: toConfigIssues(findings) };
  const prompts: AiPrompts = {
    systemPrompt: value.aiSystemPrompt ?? "",
    languagePrompts: readLanguagePrompts(value.aiLanguagePrompts),
  };
  if (!hasAnyPrompt(prompts)) {
    return {
      ok: false,
      issues: [
        {
          path: "",
          message:
            "This `.translations.json` has no AI prompts to import. Ask a teammate to set their prompts and run Export to repo.",
          expected: null,
          received: null,
        },
      ],
    };
  }
  return { ok: true, prompts };
}
