// The writing direction of a language, for text fields that hold its text.

// Scripts written right to left (ISO 15924 codes) that the platform's likely-script data names.
const RIGHT_TO_LEFT_SCRIPTS = new Set(["Adlm", "Arab", "Hebr", "Mand", "Mend", "Nkoo", "Rohg", "Samr", "Syrc", "Thaa", "Yezi"]);

const cache = new Map<string, "rtl" | "auto">();

function likelyScript(tag: string): string | undefined {
  for (const candidate of [tag, tag.replaceAll("_", "-")]) {
    try {
      return new Intl.Locale(candidate).maximize().script;
    } catch {
      // Not a tag the platform reads; try the next spelling.
    }
  }
  return undefined;
}

/**
 * "rtl" for a BCP 47 tag whose script (written, or the language's likely one) is written right
 * to left; otherwise "auto", so a field follows the direction of the text it holds.
 */
export function textDirection(tag: string): "rtl" | "auto" {
  let dir = cache.get(tag);
  if (!dir) {
    const script = likelyScript(tag);
    dir = script !== undefined && RIGHT_TO_LEFT_SCRIPTS.has(script) ? "rtl" : "auto";
    cache.set(tag, dir);
  }
  return dir;
}
