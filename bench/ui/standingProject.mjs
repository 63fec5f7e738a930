// The standing benchmark project written to disk for the window benchmarks: 30 languages ×
// 10 namespaces × 2,000 keys, the same shape as the C++ benchmarks' project (three levels, every
// tenth key a plural pair).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const LANGUAGES = ["ar", "bg", "cs", "da", "de", "el", "en", "es", "es-419", "fi", "fr", "he", "hi", "hu", "id",
  "it", "ja", "ko", "nb", "nl", "pl", "pt", "pt-BR", "ro", "ru", "sv", "th", "tr", "uk", "zh-Hant"];
export const NAMESPACES = 10;
export const KEYS = 2000;

/// Writes every file under `<repo>/src/locales/<lang>/ns<n>.json`; returns the bytes written.
/// `size` picks a smaller project of the same shape: `languages` languages (`projectLanguages`),
/// `namespaces` files each, `keys` keys per file.
export function writeProject(repo, size = { languages: LANGUAGES.length, namespaces: NAMESPACES, keys: KEYS }) {
  let bytes = 0;
  for (const lang of projectLanguages(size.languages)) {
    const dir = join(repo, "src/locales", lang);
    mkdirSync(dir, { recursive: true });
    for (let n = 0; n < size.namespaces; n++) {
      const doc = {};
      for (let k = 0; k < size.keys; k++) {
        const section = (doc[`section${Math.floor(k / 100)}`] ??= {});
        const group = (section[`group${Math.floor(k / 20) % 5}`] ??= {});
        const text = `${lang} text for key${k}` + (k % 7 === 0 ? " — café ✓" : "");
        if (k % 10 === 0) {
          group[`key${k}_one`] = `{{count}} item: ${text}`;
          group[`key${k}_other`] = `{{count}} items: ${text}`;
        } else {
          group[`key${k}`] = text;
        }
      }
      const out = JSON.stringify(doc, null, 2) + "\n";
      writeFileSync(join(dir, `ns${n}.json`), out);
      bytes += Buffer.byteLength(out);
    }
  }
  return bytes;
}

/// `count` languages of the standing project: "en" (the source) and "de" (the window benchmarks'
/// target language) first, then the others in order; sorted.
export function projectLanguages(count) {
  const others = LANGUAGES.filter((l) => l !== "en" && l !== "de");
  return ["en", "de", ...others].slice(0, count).sort();
}

/// `count` stored drafts (cell key → text) on cells the project has, row after row, one target
/// language after another.
export function standingDrafts(count) {
  const targets = LANGUAGES.filter((l) => l !== "en");
  const rows = NAMESPACES * KEYS;
  const drafts = {};
  for (let i = 0; i < count; i++) {
    const row = i % rows;
    const n = row % NAMESPACES;
    const k = Math.floor(row / NAMESPACES);
    const lang = targets[Math.floor(i / rows) % targets.length];
    const key = `${lang}::ns${n}:section${Math.floor(k / 100)}.group${Math.floor(k / 20) % 5}.key${k}`;
    drafts[k % 10 === 0 ? `${key}::_one` : key] = `draft ${i}`;
  }
  return drafts;
}
