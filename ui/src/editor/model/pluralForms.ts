// Which plural forms each language has: the categories of the platform's plural rules for the
// language's tag, cardinal for "_{category}" keys and ordinal for "_ordinal_{category}" keys.

import { bcp47TagFor } from "@/lib/translationsConfig";
import type { LocaleProject } from "./types";

export type PluralKind = "cardinal" | "ordinal";

const CATEGORY_ORDER = ["zero", "one", "two", "few", "many", "other"] as const;
const ORDINAL_PREFIX = "_ordinal_";

// Every language has "other"; it is what a count falls back to.
const OTHER_ONLY: readonly string[] = Object.freeze(["other"]);

const rulesCache = new Map<string, readonly string[]>();

function categoriesOf(tag: string, kind: PluralKind): readonly string[] | null {
  try {
    const found = new Intl.PluralRules(tag, { type: kind }).resolvedOptions().pluralCategories;
    return CATEGORY_ORDER.filter((c) => found.includes(c));
  } catch {
    return null;
  }
}

/**
 * The plural categories of a BCP 47 tag, in the order zero, one, two, few, many, other. A tag
 * written with "_" (a folder such as pt_BR) is read as the same tag with "-"; a tag the platform
 * refuses has "other" only, as an unknown language has.
 */
export function pluralCategories(tag: string, kind: PluralKind): readonly string[] {
  const cacheKey = kind + "\u0000" + tag;
  let categories = rulesCache.get(cacheKey);
  if (!categories) {
    categories = categoriesOf(tag, kind) ?? categoriesOf(tag.replaceAll("_", "-"), kind) ?? OTHER_ONLY;
    rulesCache.set(cacheKey, categories);
  }
  return categories;
}

/** One plural form a key can end with. */
export interface PluralForm {
  suffix: string;
  kind: PluralKind;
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
}

const NO_FORMS: ProjectPluralForms = { forms: [], matchOrder: [], bySuffix: new Map(), needed: new Map() };

/**
 * The plural forms of the project: a configured suffix "_{category}" is a form when the category
 * is one of some language's cardinal categories; its ordinal twin "_ordinal_{category}" when it is
 * one of some language's ordinal categories. Other suffixes are ordinary key endings.
 */
export function projectPluralForms(
  project: Pick<LocaleProject, "plurals" | "languageBcp47">,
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
  const configured: string[] = [];
  for (const suffix of project.plurals.suffixes) {
    const category = suffix.startsWith(ORDINAL_PREFIX) ? suffix.slice(ORDINAL_PREFIX.length) : suffix.slice(1);
    if (suffix.startsWith("_") && (CATEGORY_ORDER as readonly string[]).includes(category) && !configured.includes(category)) {
      configured.push(category);
    }
  }
  const forms: PluralForm[] = [];
  for (const kind of ["cardinal", "ordinal"] as const) {
    for (const category of configured) {
      if (used[kind].has(category)) forms.push({ suffix: formSuffix(kind, category), kind, category });
    }
  }
  const needed = new Map<string, ReadonlySet<string>>();
  for (const entry of byLanguage) {
    const suffixes = new Set<string>();
    for (const form of forms) if ((form.kind === "ordinal" ? entry.ordinal : entry.cardinal).includes(form.category)) suffixes.add(form.suffix);
    needed.set(entry.language, suffixes);
  }
  const matchOrder = [...forms.filter((f) => f.kind === "ordinal"), ...forms.filter((f) => f.kind === "cardinal")].map((f) => f.suffix);
  return { forms, matchOrder, bySuffix: new Map(forms.map((f) => [f.suffix, f])), needed };
}

/** The suffix of the "other" form of the kind `suffix` belongs to. */
export function otherSuffixOf(suffix: string): string {
  return suffix.startsWith(ORDINAL_PREFIX) ? formSuffix("ordinal", "other") : formSuffix("cardinal", "other");
}
