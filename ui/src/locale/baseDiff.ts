// What a branch changed in a project against its merge base, and the texts that tie a viewed
// mark to the comparison the reviewer saw.
import { formatCellKey, formatRowId } from "./cellKeys";
import type { DraftMap } from "./drafts";
import { compareCodeUnits, matchPluralSuffix } from "./localeModel";
import { flattenLocaleData, parseLocaleFiles } from "./localeReader";
import { projectPluralForms } from "./pluralForms";
import type { BaseDiffRows, LocaleFile, LocaleProject } from "./types";

/** Language → text. */
export type LanguageTexts = ReadonlyMap<string, string>;

/** One plural variant's texts on both sides; absent languages have no text there. */
export interface VariantTexts {
  readonly suffix: string;
  readonly baseValues: LanguageTexts;
  readonly currentValues: LanguageTexts;
}

export interface RowChange {
  readonly added: ReadonlySet<string>;
  readonly modified: ReadonlySet<string>;
  readonly removed: ReadonlySet<string>;
  readonly baseValues: LanguageTexts;
  readonly currentValues: LanguageTexts;
  /** Plural groups only: each variant's own texts, in first-seen order. */
  readonly variants?: readonly VariantTexts[];
}

export type RemovedCategory = "fully-removed" | "source-removed-targets-remain" | "hybrid";

export interface RemovedRow {
  readonly rowId: string;
  readonly category: RemovedCategory;
  readonly baseValues: LanguageTexts;
  readonly currentValues: LanguageTexts;
  readonly presentInCurrentLangs: ReadonlySet<string>;
  /** Plural groups only, as in `RowChange`. */
  readonly variants?: readonly VariantTexts[];
}

export interface BaseDiff extends BaseDiffRows {
  readonly changedRowIds: ReadonlySet<string>;
  readonly rowMeta: ReadonlyMap<string, RowChange>;
  readonly syntheticRows: readonly RemovedRow[];
  /** Every row's fingerprint, as `diffFingerprints` gives them, when worked out with the comparison. */
  readonly fingerprints?: readonly RowFingerprint[];
}

// The files of one namespace and language on both sides.
interface FilePair {
  base?: LocaleFile;
  current?: LocaleFile;
}

const PARSE_FAILED = Symbol("parse failed");

function parseData(file: LocaleFile): unknown {
  const { files, errors } = parseLocaleFiles([file]);
  return errors.length > 0 ? PARSE_FAILED : files[0].data;
}

// Flattening always walks nested values. That equals the rule "nested when the project says so
// or some file of either side holds nested values": a file without object or array members
// gives the same pairs either way, and a file with them makes the rule choose nested. So no
// file has to be parsed only to learn how to flatten the others.
function textsOf(data: unknown, keySeparator: string): Map<string, string> {
  return new Map(flattenLocaleData(data, { nested: true, keySeparator }));
}

// Namespace → language → files, each side's files taken in language, namespace and path order
// so that the order the lists arrive in cannot change a first text (and so a fingerprint).
function pairFiles(baseFiles: readonly LocaleFile[], currentFiles: readonly LocaleFile[]) {
  const namespaces = new Map<string, Map<string, FilePair>>();
  const add = (file: LocaleFile, side: keyof FilePair) => {
    let languages = namespaces.get(file.namespace);
    if (!languages) namespaces.set(file.namespace, (languages = new Map()));
    let pair = languages.get(file.language);
    if (!pair) languages.set(file.language, (pair = {}));
    pair[side] = file;
  };
  for (const file of [...baseFiles].sort(byLanguageAndNamespace)) add(file, "base");
  for (const file of [...currentFiles].sort(byLanguageAndNamespace)) add(file, "current");
  return namespaces;
}

type FileName = Pick<LocaleFile, "language" | "namespace" | "path">;

function byLanguageAndNamespace(a: FileName, b: FileName): number {
  return (
    compareCodeUnits(a.language, b.language) ||
    compareCodeUnits(a.namespace, b.namespace) ||
    compareCodeUnits(a.path, b.path)
  );
}

interface NamespaceTexts {
  languages: string[];
  base: Map<string, Map<string, string>>;
  current: Map<string, Map<string, string>>;
  /** Languages whose file differs between the sides. */
  changed: string[];
}

function readNamespace(pairs: Map<string, FilePair>, keySeparator: string): NamespaceTexts | null {
  const languages = [...pairs.keys()].sort(compareCodeUnits);
  const differs = (p: FilePair) => !p.base || !p.current || p.base.contents !== p.current.contents;
  // Identical files in every language: nothing of this namespace can have changed.
  if (!languages.some((l) => differs(pairs.get(l)!))) return null;
  const out: NamespaceTexts = { languages: [], base: new Map(), current: new Map(), changed: [] };
  for (const language of languages) {
    const pair = pairs.get(language)!;
    const current = pair.current ? parseData(pair.current) : undefined;
    // A working-tree file that does not parse would make its keys look removed and offer to
    // delete valid translations; its (language, namespace) is left out on both sides instead.
    if (current === PARSE_FAILED) continue;
    out.languages.push(language);
    if (!differs(pair)) {
      const texts = textsOf(current, keySeparator);
      out.base.set(language, texts);
      out.current.set(language, texts);
      continue;
    }
    out.changed.push(language);
    if (pair.base) {
      const base = parseData(pair.base);
      if (base !== PARSE_FAILED) out.base.set(language, textsOf(base, keySeparator));
    }
    if (pair.current) out.current.set(language, textsOf(current, keySeparator));
  }
  return out;
}

// A row of one namespace: its key (a plural group's base), the variant keys with their suffixes
// (null for a plain key; "" for a plural group's own key, whose cell key is the plain one), and
// where it first appears in the key set.
interface RowKeys {
  rowKey: string;
  variants: [key: string, suffix: string | null][];
  first: number;
}

function rowKeysFor(
  key: string,
  keyIndex: ReadonlyMap<string, number>,
  suffixes: readonly string[],
  loneOther: ReadonlySet<string>,
): RowKeys | null {
  const match = suffixes.length > 0 ? matchPluralSuffix(key, suffixes, keyIndex, loneOther) : null;
  const base = match ? match.base : key;
  const variants: [string, string][] = [];
  if (suffixes.length > 0) {
    for (const suffix of suffixes) {
      const variant = base + suffix;
      if (!keyIndex.has(variant)) continue;
      const found = matchPluralSuffix(variant, suffixes, keyIndex, loneOther);
      if (found?.base === base && !variants.some(([k]) => k === variant)) variants.push([variant, found.suffix]);
    }
  }
  if (variants.length === 0) return match ? null : { rowKey: key, variants: [[key, null]], first: keyIndex.get(key)! };
  variants.sort((a, b) => keyIndex.get(a[0])! - keyIndex.get(b[0])!);
  // A plain key named like the group's base is the group's own key, as in the editor's row.
  if (keyIndex.has(base)) variants.unshift([base, ""]);
  return { rowKey: base, variants, first: Math.min(...variants.map(([k]) => keyIndex.get(k)!)) };
}

/** The rows of a namespace that differ in some language, in key-set order. */
function candidateRows(ns: NamespaceTexts, suffixes: readonly string[], loneOther: ReadonlySet<string>): RowKeys[] {
  const keyIndex = new Map<string, number>();
  for (const side of [ns.base, ns.current]) {
    for (const language of ns.languages) {
      for (const key of side.get(language)?.keys() ?? []) if (!keyIndex.has(key)) keyIndex.set(key, keyIndex.size);
    }
  }
  const touched = new Set<string>();
  for (const language of ns.changed) {
    const before = ns.base.get(language);
    const now = ns.current.get(language);
    for (const [key, text] of before ?? []) if (now?.get(key) !== text) touched.add(key);
    for (const key of now?.keys() ?? []) if (!before?.has(key)) touched.add(key);
  }
  const rows = new Map<string, RowKeys>();
  for (const key of touched) {
    const row = rowKeysFor(key, keyIndex, suffixes, loneOther);
    if (row && !rows.has(row.rowKey)) rows.set(row.rowKey, row);
  }
  return [...rows.values()].sort((a, b) => a.first - b.first);
}

function emptyMap(): Map<string, string> {
  return new Map();
}

/**
 * The namespaces in the order the comparison takes them, from the files' names alone: a comparison
 * of some of them, with every language given, gives their part of the whole one's rows in order.
 */
export function namespaceOrder(baseFiles: readonly FileName[], currentFiles: readonly FileName[]): string[] {
  const order = new Set<string>();
  for (const file of [...baseFiles].sort(byLanguageAndNamespace)) order.add(file.namespace);
  for (const file of [...currentFiles].sort(byLanguageAndNamespace)) order.add(file.namespace);
  return [...order];
}

/**
 * Compares a project's files at a base revision (`baseFiles`) with the working tree (`currentFiles`).
 * `allLanguages`, when the files are some namespaces of the project, names every language of its
 * files on both sides: the plural forms depend on them.
 */
export function computeBaseDiff(
  baseFiles: readonly LocaleFile[],
  currentFiles: readonly LocaleFile[],
  project: LocaleProject,
  allLanguages: Iterable<string> = [],
): BaseDiff {
  const source = project.sourceLanguage;
  const languages = new Set([source, ...allLanguages, ...baseFiles.map((f) => f.language), ...currentFiles.map((f) => f.language)]);
  const { matchOrder: suffixes, loneOther } = projectPluralForms(project, [...languages]);

  const changedRowIds = new Set<string>();
  const rowMeta = new Map<string, RowChange>();
  const syntheticRows: RemovedRow[] = [];

  for (const [namespace, pairs] of pairFiles(baseFiles, currentFiles)) {
    const ns = readNamespace(pairs, project.format.keySeparator);
    if (!ns) continue;

    for (const row of candidateRows(ns, suffixes, loneOther)) {
      const rowId = formatRowId(namespace, row.rowKey);
      const presentAtBase = new Set<string>();
      const presentAtCurrent = new Set<string>();
      const added = new Set<string>();
      const modified = new Set<string>();
      const removed = new Set<string>();
      const firstBase = emptyMap();
      const baseValues = emptyMap();
      const currentValues = emptyMap();
      const variants: VariantTexts[] = [];

      for (const [key, suffix] of row.variants) {
        const variantBase = emptyMap();
        const variantCurrent = emptyMap();
        for (const language of ns.languages) {
          const before = ns.base.get(language)?.get(key);
          const now = ns.current.get(language)?.get(key);
          if (before !== undefined) {
            presentAtBase.add(language);
            variantBase.set(language, before);
            if (!firstBase.has(language)) firstBase.set(language, before);
            if (!baseValues.has(language)) baseValues.set(language, before);
          }
          if (now !== undefined) {
            presentAtCurrent.add(language);
            variantCurrent.set(language, now);
            if (!currentValues.has(language)) currentValues.set(language, now);
          }
          if (before === undefined) {
            if (now !== undefined) added.add(language);
          } else if (now !== before) {
            (now === undefined ? removed : modified).add(language);
            baseValues.set(language, before);
          }
        }
        if (suffix !== null) variants.push({ suffix, baseValues: variantBase, currentValues: variantCurrent });
      }
      const groupVariants = row.variants[0][1] !== null ? { variants } : {};

      if (presentAtCurrent.size === 0 && presentAtBase.size > 0) {
        syntheticRows.push({
          rowId,
          category: "fully-removed",
          baseValues: firstBase,
          currentValues: emptyMap(),
          presentInCurrentLangs: new Set(),
          ...groupVariants,
        });
        continue;
      }
      if (presentAtBase.has(source) && !presentAtCurrent.has(source)) {
        const orphanLost = [...presentAtBase].some((l) => l !== source && !presentAtCurrent.has(l));
        syntheticRows.push({
          rowId,
          category: orphanLost ? "hybrid" : "source-removed-targets-remain",
          baseValues: firstBase,
          currentValues,
          presentInCurrentLangs: presentAtCurrent,
          ...groupVariants,
        });
        continue;
      }
      if (added.size > 0 || modified.size > 0 || removed.size > 0) {
        changedRowIds.add(rowId);
        rowMeta.set(rowId, { added, modified, removed, baseValues, currentValues, ...groupVariants });
      }
    }
  }
  return { changedRowIds, rowMeta, syntheticRows };
}

function sortedLanguages(set: ReadonlySet<string>): string[] {
  return [...set].sort(compareCodeUnits);
}

function sortedPairs(map: LanguageTexts): [string, string][] {
  return [...map].sort((a, b) => compareCodeUnits(a[0], b[0]));
}

// A group's first texts come from one variant only: every variant's texts are added, so that
// a change in any of them takes the mark off. Plain rows keep the shape marks were stored in.
function variantMember(variants: readonly VariantTexts[] | undefined) {
  if (!variants) return {};
  return {
    variants: variants.map((v) => [v.suffix, sortedPairs(v.baseValues), sortedPairs(v.currentValues)]),
  };
}

/** The fingerprint of a changed row: changes whenever the row's comparison changes, in any plural variant. */
export function rowFingerprint(change: RowChange, currentValues: LanguageTexts): string {
  return JSON.stringify({
    kind: "regular",
    added: sortedLanguages(change.added),
    modified: sortedLanguages(change.modified),
    removed: sortedLanguages(change.removed),
    baseValues: sortedPairs(change.baseValues),
    currentValues: sortedPairs(currentValues),
    ...variantMember(change.variants),
  });
}

/** The fingerprint of a removed row, covering every plural variant. */
export function removedRowFingerprint(row: RemovedRow): string {
  return JSON.stringify({
    kind: "synthetic",
    category: row.category,
    baseValues: sortedPairs(row.baseValues),
    currentValues: sortedPairs(row.currentValues),
    presentInCurrentLangs: sortedLanguages(row.presentInCurrentLangs),
    ...variantMember(row.variants),
  });
}

export interface ViewedScope {
  repoPath: string;
  projectId: string;
  currentBranch: string;
  baseRefSha: string;
}

/** Names one comparison: repository, project, branch and merge base. */
export function viewedScopeKey(scope: ViewedScope): string {
  return [scope.repoPath, scope.projectId, scope.currentBranch, scope.baseRefSha].join("::");
}

export interface RowFingerprint {
  rowId: string;
  fingerprint: string;
}

/** Stored marks of one scope: row id → fingerprint. */
export type ViewedMarks = Readonly<Record<string, string>>;

/** The rows whose stored fingerprint equals the current one. */
export function matchViewedRows(stored: ViewedMarks | undefined, current: readonly RowFingerprint[]): Set<string> {
  const viewed = new Set<string>();
  if (!stored) return viewed;
  for (const { rowId, fingerprint } of current) {
    if (Object.hasOwn(stored, rowId) && stored[rowId] === fingerprint) viewed.add(rowId);
  }
  return viewed;
}

/** The current fingerprint of every changed and removed row of a comparison. */
export function diffFingerprints(diff: BaseDiff): readonly RowFingerprint[] {
  if (diff.fingerprints) return diff.fingerprints;
  const out: RowFingerprint[] = [];
  for (const [rowId, change] of diff.rowMeta) out.push({ rowId, fingerprint: rowFingerprint(change, change.currentValues) });
  for (const row of diff.syntheticRows) out.push({ rowId: row.rowId, fingerprint: removedRowFingerprint(row) });
  return out;
}

/** True while a comparison has neither a result nor an error. */
export function isPrDiffPending(comparison: { diff: unknown; error: unknown }): boolean {
  return comparison.diff === undefined && (comparison.error === null || comparison.error === undefined);
}

// Restoring and deleting: a plain row's actions address its cell; a plural group's address
// its variants, each with its own old text.

/** A draft to write: cell key and text. */
export interface CellText {
  cellKey: string;
  value: string;
}

type RowTexts = Pick<RowChange, "baseValues" | "currentValues" | "variants">;

/** The drafts that bring back a row's old text in one language; for a group, each variant gone there (or the one named, when gone). */
export function restoreCells(row: RowTexts, rowId: string, language: string, variantSuffix?: string): CellText[] {
  if (!row.variants) {
    const value = row.baseValues.get(language);
    return value === undefined ? [] : [{ cellKey: formatCellKey({ language, rowId }), value }];
  }
  const out: CellText[] = [];
  for (const variant of row.variants) {
    const value = variant.baseValues.get(language);
    if (value === undefined) continue;
    if (variant.currentValues.has(language) || (variantSuffix !== undefined && variant.suffix !== variantSuffix)) continue;
    out.push({ cellKey: formatCellKey({ language, rowId, variantSuffix: variant.suffix }), value });
  }
  return out;
}

/** The cells whose keys a deletion of the row in one language removes: those present in the working tree. */
export function deletionCells(row: RowTexts, rowId: string, language: string): string[] {
  if (!row.variants) return row.currentValues.has(language) ? [formatCellKey({ language, rowId })] : [];
  return row.variants
    .filter((variant) => variant.currentValues.has(language))
    .map((variant) => formatCellKey({ language, rowId, variantSuffix: variant.suffix }));
}

/** True when every cell a restore of the row in `language` would write has a draft (and there is one). */
export function isRestoredIn(row: RowTexts, rowId: string, language: string, drafts: DraftMap): boolean {
  const cells = restoreCells(row, rowId, language);
  return cells.length > 0 && cells.every((cell) => drafts.has(cell.cellKey));
}

/** The draft texts of the restored cells in one language, in variant order. */
export function restoredTexts(row: RowTexts, rowId: string, language: string, drafts: DraftMap): string[] {
  const out: string[] = [];
  for (const cell of restoreCells(row, rowId, language)) {
    const draft = drafts.get(cell.cellKey);
    if (draft !== undefined) out.push(draft);
  }
  return out;
}
