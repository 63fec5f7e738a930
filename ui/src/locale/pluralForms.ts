// Which plural forms each language has: the categories of the platform's plural rules for the
// language's tag, cardinal for "_{category}" keys and ordinal for "_ordinal_{category}" keys;
// configured suffixes that name no category are forms every language has.

import { bcp47TagFor } from "@/lib/languageFolders";
import type { LocaleProject } from "./types";

export type PluralKind = "cardinal" | "ordinal";

const CATEGORY_ORDER = ["zero", "one", "two", "few", "many", "other"] as const;
const ORDINAL_PREFIX = "_ordinal_";

// Every language has "other"; it is what a count falls back to.
const OTHER_ONLY: readonly string[] = Object.freeze(["other"]);

const rulesCache = new Map<string, readonly string[]>();

// The engine takes a tag it has no rules for as its default locale, which is the desktop's: only
// a tag it lists as supported, or whose language it lists, has rules of its own.
function knownTag(tag: string): string | null {
  const supported = (t: string) => Intl.PluralRules.supportedLocalesOf([t]).length > 0;
  if (supported(tag)) return tag;
  const language = tag.split("-")[0];
  return language !== tag && supported(language) ? language : null;
}

function categoriesOf(tag: string, kind: PluralKind): readonly string[] | null {
  try {
    const known = knownTag(tag);
    if (known === null) return OTHER_ONLY;
    const found = new Intl.PluralRules(known, { type: kind }).resolvedOptions().pluralCategories;
    return CATEGORY_ORDER.filter((c) => found.includes(c));
  } catch {
    return null;
  }
}

/**
 * The plural categories of a BCP 47 tag, in the order zero, one, two, few, many, other. A tag
 * written with "_" (a folder such as pt_BR) is read as the same tag with "-"; a tag the platform
 * refuses or has no rules for has "other" only, as an unknown language has, whatever the desktop's
 * language.
 */
export function pluralCategories(tag: string, kind: PluralKind): readonly string[] {
  const cacheKey = kind + "\u0000" + tag;
  let categories = rulesCache.get(cacheKey);
  if (!categories) {
    categories = categoriesOf(tag.replaceAll("_", "-"), kind) ?? OTHER_ONLY;
    rulesCache.set(cacheKey, categories);
  }
  return categories;
}

/**
 * The kind of a form: the cardinal or ordinal rules' category it names, or "suffix" for a
 * configured suffix that names none ("_plural", "_0"), which every language has.
 */
export type PluralFormKind = PluralKind | "suffix";

/** One plural form a key can end with. */
export interface PluralForm {
  suffix: string;
  kind: PluralFormKind;
  category: string;
}

/** The key suffix of the form of `category`, "other" included: "_few", "_ordinal_two". */
export function formSuffix(kind: PluralKind, category: string): string {
  return (kind === "ordinal" ? ORDINAL_PREFIX : "_") + category;
}

/** The plural forms of a project whose languages are `languages`. */
export interface ProjectPluralForms {
  /** Cardinal forms, then ordinal ones, each in the configured order: the order variants are shown in. */
  forms: readonly PluralForm[];
  /** The same forms, ordinal ones first, so "x_ordinal_one" is not read as the cardinal "one" of "x_ordinal". */
  matchOrder: readonly string[];
  bySuffix: ReadonlyMap<string, PluralForm>;
  /** Per language, the suffixes its rules ask for. */
  needed: ReadonlyMap<string, ReadonlySet<string>>;
  /** The "other" suffixes that are a form on their own: the source's rules of that kind have no other category. */
  loneOther: ReadonlySet<string>;
}

const NO_FORMS: ProjectPluralForms = { forms: [], matchOrder: [], bySuffix: new Map(), needed: new Map(), loneOther: new Set() };

/** The kind and category `suffix` names, or null for a suffix that names no category. */
export function suffixCategory(suffix: string): { kind: PluralKind; category: string } | null {
  if (!suffix.startsWith("_")) return null;
  const ordinal = suffix.startsWith(ORDINAL_PREFIX);
  const category = ordinal ? suffix.slice(ORDINAL_PREFIX.length) : suffix.slice(1);
  if (!(CATEGORY_ORDER as readonly string[]).includes(category)) return null;
  return { kind: ordinal ? "ordinal" : "cardinal", category };
}

/**
 * The plural forms of the project: a configured suffix "_{category}" is a form when the category
 * is one of some language's cardinal categories, "_zero" always (i18next reads it for a count of 0
 * in any language); its ordinal twin "_ordinal_{category}" when it is one of some language's
 * ordinal categories. A configured suffix beginning with "_" that names no category is a form
 * every language has.
 */
export function projectPluralForms(
  project: Pick<LocaleProject, "plurals" | "languageBcp47"> & { sourceLanguage?: string },
  languages: readonly string[],
): ProjectPluralForms {
  if (!project.plurals.enabled) return NO_FORMS;
  const byLanguage = languages.map((language) => {
    const tag = bcp47TagFor(project, language);
    return { language, cardinal: pluralCategories(tag, "cardinal"), ordinal: pluralCategories(tag, "ordinal") };
  });
  const used = { cardinal: new Set<string>(), ordinal: new Set<string>() };
  for (const entry of byLanguage) {
    for (const c of entry.cardinal) used.cardinal.add(c);
    for (const c of entry.ordinal) used.ordinal.add(c);
  }
  used.cardinal.add("zero");
  const configured: string[] = [];
  const ownSuffixes: string[] = [];
  for (const suffix of project.plurals.suffixes) {
    const named = suffixCategory(suffix);
    if (named && !configured.includes(named.category)) configured.push(named.category);
    else if (!named && suffix.length > 1 && suffix.startsWith("_") && !ownSuffixes.includes(suffix)) ownSuffixes.push(suffix);
  }
  const forms: PluralForm[] = [];
  for (const kind of ["cardinal", "ordinal"] as const) {
    for (const category of configured) {
      if (used[kind].has(category)) forms.push({ suffix: formSuffix(kind, category), kind, category });
    }
  }
  for (const suffix of ownSuffixes) forms.push({ suffix, kind: "suffix", category: suffix.slice(1) });
  const needed = new Map<string, ReadonlySet<string>>();
  for (const entry of byLanguage) {
    const suffixes = new Set<string>();
    for (const form of forms) {
      const rules = form.kind === "suffix" ? null : form.kind === "ordinal" ? entry.ordinal : entry.cardinal;
      if (rules === null || rules.includes(form.category)) suffixes.add(form.suffix);
    }
    needed.set(entry.language, suffixes);
  }
  const matchOrder = [
    ...forms.filter((f) => f.kind === "ordinal"),
    ...forms.filter((f) => f.kind === "cardinal"),
    ...forms.filter((f) => f.kind === "suffix"),
  ].map((f) => f.suffix);
  const loneOther = new Set<string>();
  const source = byLanguage.find((entry) => entry.language === project.sourceLanguage);
  if (source) {
    for (const kind of ["cardinal", "ordinal"] as const) {
      const other = formSuffix(kind, "other");
      if (source[kind].length === 1 && forms.some((f) => f.suffix === other)) loneOther.add(other);
    }
  }
  return { forms, matchOrder, bySuffix: new Map(forms.map((f) => [f.suffix, f])), needed, loneOther };
}

/** The suffix of the "other" form of the kind `suffix` belongs to. */
export function otherSuffixOf(suffix: string): string {
  return suffix.startsWith(ORDINAL_PREFIX) ? formSuffix("ordinal", "other") : formSuffix("cardinal", "other");
}
