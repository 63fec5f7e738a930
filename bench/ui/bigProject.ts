// The standing big project of the interface benchmarks (30 languages × 10 namespaces × 2,000
// keys) and the timing helpers they share.
import type { LocaleFile, LocaleProject } from "../../ui/src/locale/types";

export const LANGUAGES = 30;
export const NAMESPACES = 10;
export const KEYS = 2000;

export const project: LocaleProject = {
  sourceLanguage: "en",
  format: { nested: true, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] },
};

export function languageCodes(): string[] {
  const codes = ["en"];
  for (let i = 0; codes.length < LANGUAGES; i++) codes.push(String.fromCharCode(97 + (i % 26)) + String.fromCharCode(97 + Math.floor(i / 26)) + "x");
  return codes;
}

// 2,000 leaf keys per file, three levels deep; every tenth key is the _one/_other pair of a
// plural group; about one target text in twelve is missing.
export function generateProject(): LocaleFile[] {
  const files: LocaleFile[] = [];
  for (const language of languageCodes()) {
    for (let n = 0; n < NAMESPACES; n++) {
      const root: Record<string, Record<string, Record<string, string>>> = {};
      for (let k = 0; k < KEYS; k += 1) {
        const section = `section${Math.floor(k / 10) % 20}`;
        const group = `group${Math.floor(k / 200) % 10}`;
        const leaf = k % 10 === 9 ? `count${k - 1}_other` : k % 10 === 8 ? `count${k}_one` : `key${k}`;
        if (language !== "en" && (k * 7 + n + language.length) % 12 === 0) continue;
        const text = language === "en" ? `Source text ${k} of namespace ${n}` : `Text ${language} ${k} ${n} ünïcødé`;
        ((root[section] ??= {})[group] ??= {})[leaf] = text;
      }
      const contents = JSON.stringify(root, null, 2) + "\n";
      files.push({ language, namespace: `ns${n}`, path: `locales/${language}/ns${n}.json`, contents, lastModified: "" });
    }
  }
  return files;
}

export function gc(): void {
  (globalThis as { gc?: () => void }).gc?.();
}

export function time<T>(fn: () => T): { ms: number; result: T } {
  const start = performance.now();
  const result = fn();
  return { ms: performance.now() - start, result };
}

export function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
