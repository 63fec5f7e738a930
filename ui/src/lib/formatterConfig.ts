// Line width from the repository's formatter files (Biome, Prettier, package.json).

export interface FormatterConfigFile {
  path: string;
  contents: string;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

function isSignificantSpace(ch: string): boolean {
  return ch === " " || ch === "\t" || ch === "\n" || ch === "\r";
}

/** Index after a comment starting at `i`, or -1 when no comment starts there. */
function skipComment(text: string, i: number): number {
  if (text[i] !== "/") return -1;
  if (text[i + 1] === "/") {
    const end = text.indexOf("\n", i + 2);
    return end === -1 ? text.length : end;
  }
  if (text[i + 1] === "*") {
    const end = text.indexOf("*/", i + 2);
    return end === -1 ? text.length : end + 2;
  }
  return -1;
}

/** Removes line and block comments and commas before "}" or "]", leaving string literals alone. */
export function stripCommentsAndTrailingCommas(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      j = Math.min(j + 1, text.length);
      out += text.slice(i, j);
      i = j;
      continue;
    }
    const afterComment = skipComment(text, i);
    if (afterComment !== -1) {
      i = afterComment;
      continue;
    }
    if (ch === ",") {
      let j = i + 1;
      for (;;) {
        if (j < text.length && isSignificantSpace(text[j])) {
          j++;
          continue;
        }
        const next = skipComment(text, j);
        if (next === -1) break;
        j = next;
      }
      if (text[j] === "}" || text[j] === "]") {
        i++;
        continue;
      }
    }
    out += ch;
    i++;
  }
  return out;
}

/** Parses strict JSON, or JSON with comments and trailing commas; undefined when neither works. */
export function parseJsonWithComments(text: string): Json | undefined {
  try {
    return JSON.parse(text) as Json;
  } catch {
    try {
      return JSON.parse(stripCommentsAndTrailingCommas(text)) as Json;
    } catch {
      return undefined;
    }
  }
}

function member(value: Json | undefined, name: string): Json | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  return Object.prototype.hasOwnProperty.call(value, name) ? value[name] : undefined;
}

function widthOf(file: FormatterConfigFile): number | null {
  const parsed = parseJsonWithComments(file.contents);
  if (parsed === undefined) return null;
  const baseName = file.path.slice(file.path.lastIndexOf("/") + 1);
  let value: Json | undefined;
  if (baseName === "biome.json" || baseName === "biome.jsonc") value = member(member(parsed, "formatter"), "lineWidth");
  else if (baseName === "package.json") value = member(member(parsed, "prettier"), "printWidth");
  else value = member(parsed, "printWidth");
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : null;
}

/** The first usable line width of the files, nearest first; null when none gives one. */
export function detectLineWidth(files: readonly FormatterConfigFile[]): number | null {
  for (const file of files) {
    const width = widthOf(file);
    if (width !== null) return width;
  }
  return null;
}
