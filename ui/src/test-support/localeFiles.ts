// Test helpers: flat locale files of the "common" namespace and a project that reads them.
import type { LocaleFile, LocaleProject } from "@/locale/types";

/** locales/<language>/common.json holding `data`. */
export const localeFile = (language: string, data: Record<string, string>): LocaleFile => ({
  language,
  namespace: "common",
  path: `locales/${language}/common.json`,
  contents: JSON.stringify(data),
  lastModified: "",
});

/** One common.json per language of `byLanguage`. */
export const localeFiles = (byLanguage: Record<string, Record<string, string>>): LocaleFile[] =>
  Object.entries(byLanguage).map(([language, data]) => localeFile(language, data));

/** English source, flat keys, plurals by "_one"/"_other" suffixes. */
export const pluralProject: LocaleProject = {
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_one", "_other"] },
};
