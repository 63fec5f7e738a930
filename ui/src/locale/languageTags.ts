// Which folder names are languages. The back end decides the same with its own rule
// (languages::is_language_code); both pass the table in tests/fixtures/language-tags.json.

// A BCP 47 tag with "-" or "_" between its subtags: language (2–3 letters, up to three extended
// subtags), script, region, variants, extensions, private use. Each kind of subtag has its own
// shape, so the pattern never has to guess.
const languageCodePattern = new RegExp(
  [
    "^[A-Za-z]{2,3}(?:[-_][A-Za-z]{3}){0,3}",
    "(?:[-_][A-Za-z]{4})?",
    "(?:[-_](?:[A-Za-z]{2}|[0-9]{3}))?",
    "(?:[-_](?:[A-Za-z0-9]{5,8}|[0-9][A-Za-z0-9]{3}))*",
    "(?:[-_][0-9A-WYZa-wyz](?:[-_][A-Za-z0-9]{2,8})+)*",
    "(?:[-_][xX](?:[-_][A-Za-z0-9]{1,8})+)?$",
  ].join(""),
);
const englishVariantPattern = /^en[-_][A-Za-z0-9]{2,8}$/;

/** True when `name` is a language folder name (pt-BR, pt_BR, zh-Hant-TW; not base); the back end's rule. */
export function isLanguageCode(name: string): boolean {
  return languageCodePattern.test(name);
}

/** True for a regional English folder name such as "en-GB" or "en_GB" (lower-case "en" only). */
export function isEnglishVariant(name: string): boolean {
  return englishVariantPattern.test(name);
}
