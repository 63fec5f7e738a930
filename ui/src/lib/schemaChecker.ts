// Checking a parsed JSON value against a hand-written schema: each check collects its findings
// with the member path, then the findings become the issues users see.
import type { ConfigIssue } from "./appError";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** One finding of a failed schema check, before it is turned into a `ConfigIssue`. */
export interface SchemaFinding {
  path: (string | number)[];
  message: string;
  expected?: string;
  received?: string;
}

export type Path = (string | number)[];

/** Collects the findings of one check, in the order found. */
export class Checker {
  findings: SchemaFinding[] = [];

  add(path: Path, message: string, expected?: string, received?: string) {
    this.findings.push({ path: [...path], message, expected, received });
  }

  /** Checks the JSON type; one finding and false when it does not fit. */
  type(value: Json | undefined, expected: "object" | "array" | "string" | "number" | "boolean", path: Path): boolean {
    const received = typeName(value);
    if (received === expected) return true;
    if (value === undefined) this.add(path, "Required", expected, "undefined");
    else this.add(path, `Expected ${expected}, received ${received}`, expected, received);
    return false;
  }

  nonEmpty(value: string, path: Path) {
    if (value.length < 1) this.add(path, "String must contain at least 1 character(s)");
  }
}

function typeName(value: Json | undefined): string {
  if (value === undefined) return "undefined";
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

// Member names come from files and folders: "__proto__" must stay an ordinary member.
/** Sets `key` on `target` as an own, enumerable member, whatever its name. */
export function putEntry<T>(target: Record<string, T>, key: string, value: T): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** Copies members the schema does not name, after the known ones, unchanged. */
export function withUnknown<T extends object>(known: T, source: JsonObject, names: readonly string[]): T {
  const out = { ...known } as Record<string, unknown>;
  for (const key of Object.keys(source)) {
    if (!names.includes(key)) putEntry(out, key, source[key]);
  }
  return out as T;
}

/** The text at `path`, not empty when `minOne`; undefined when it is not a text. */
export function checkText(c: Checker, value: Json | undefined, path: Path, minOne: boolean): string | undefined {
  if (!c.type(value, "string", path)) return undefined;
  const text = value as string;
  if (minOne) c.nonEmpty(text, path);
  return text;
}

/** The list of non-empty texts at `path`; undefined when it is not a list. */
export function checkTextList(c: Checker, value: Json | undefined, path: Path): string[] | undefined {
  if (!c.type(value, "array", path)) return undefined;
  const out: string[] = [];
  (value as Json[]).forEach((element, i) => {
    const text = checkText(c, element, [...path, i], true);
    if (text !== undefined) out.push(text);
  });
  return out;
}

/** The boolean at `path`; undefined when it is not one. */
export function checkBoolean(c: Checker, value: Json | undefined, path: Path): boolean | undefined {
  return c.type(value, "boolean", path) ? (value as boolean) : undefined;
}

/** The object of texts at `path`, each checked by `checkEntry`; undefined when it is not an object. */
export function checkTextMap(
  c: Checker,
  value: Json | undefined,
  path: Path,
  checkEntry: (text: string, entryPath: Path) => void,
): Record<string, string> | undefined {
  if (!c.type(value, "object", path)) return undefined;
  const out: Record<string, string> = {};
  for (const [key, entry] of Object.entries(value as JsonObject)) {
    const entryPath = [...path, key];
    if (c.type(entry, "string", entryPath)) {
      checkEntry(entry as string, entryPath);
      putEntry(out, key, entry);
    }
  }
  return out;
}

/** Writes a finding's path: member names joined with ".", list indices as "[i]". */
export function formatIssuePath(path: readonly (string | number)[]): string {
  let out = "";
  for (const part of path) {
    if (typeof part === "number") out += `[${part}]`;
    else out += out === "" ? part : `.${part}`;
  }
  return out;
}

export function toConfigIssues(findings: readonly SchemaFinding[]): ConfigIssue[] {
  return findings.map((f) => ({
    path: formatIssuePath(f.path),
    message: f.message,
    expected: typeof f.expected === "string" ? f.expected : null,
    received: typeof f.received === "string" ? f.received : null,
  }));
}

/** The JSON value of `text`, or the one issue saying why it is not JSON. */
export function parseJson(text: string): { ok: true; value: Json } | { ok: false; issues: ConfigIssue[] } {
  try {
    return { ok: true, value: JSON.parse(text) as Json };
  } catch (error) {
    const detail = error instanceof Error && error.message ? error.message : "parse error";
    return { ok: false, issues: [{ path: "", message: `Invalid JSON: ${detail}`, expected: null, received: null }] };
  }
}
