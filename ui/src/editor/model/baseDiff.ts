// What a branch changed in a project against its merge base, and the texts that tie a viewed
// mark to the comparison the reviewer saw.
import { formatCellKey, formatRowId } from "./cellKeys";
import type { DraftMap } from "./drafts";
import {
  compareCodeUnits,
  flattenLocaleData,
  hasNestedValues,
  matchPluralSuffix,
  parseLocaleFiles,
  type ParsedLocaleFile,
} from "./localeModel";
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
  /** Plural groups only: each variant's own texts, in first-seen order. Not part of the fingerprint. */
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
}

/** Namespace → language → (key path → text). */
type SideTexts = Map<string, Map<string, Map<string, string>>>;

function pairOf(file: { language: string; namespace: string }): string {
  return JSON.stringify([file.language, file.namespace]);
}

// Each side in one fixed order, so the order the files arrive in cannot change the first texts
// of a plural group and so cannot change a fingerprint.
function byLanguageAndNamespace(a: LocaleFile, b: LocaleFile): number {
  return (
    compareCodeUnits(a.language, b.language) ||
    compareCodeUnits(a.namespace, b.namespace) ||
    compareCodeUnits(a.path, b.path)
  );
}

function parseSide(files: readonly LocaleFile[]): { parsed: ParsedLocaleFile[]; failed: LocaleFile[] } {
  const parsed: ParsedLocaleFile[] = [];
  const failed: LocaleFile[] = [];
  for (const file of [...files].sort(byLanguageAndNamespace)) {
    const result = parseLocaleFiles([file]);
    if (result.errors.length > 0) failed.push(file);
    else parsed.push(result.files[0]);
  }
  return { parsed, failed };
}

function groupSide(files: readonly ParsedLocaleFile[], nested: boolean, keySeparator: string): SideTexts {
  const side: SideTexts = new Map();
  for (const file of files) {
    let languages = side.get(file.namespace);
    if (!languages) side.set(file.namespace, (languages = new Map()));
    let texts = languages.get(file.language);
    if (!texts) languages.set(file.language, (texts = new Map()));
    for (const [path, text] of flattenLocaleData(file.data, { nested, keySeparator })) texts.set(path, text);
  }
  return side;
}

// A row of one namespace: a plain key, or a plural group's variant keys with their suffixes.
type RowKeys = { kind: "plain" } | { kind: "group"; variants: [key: string, suffix: string][] };

function rowsOfNamespace(keys: ReadonlySet<string>, suffixes: readonly string[]): Map<string, RowKeys> {
  const rows = new Map<string, RowKeys>();
  for (const key of keys) {
    const match = suffixes.length > 0 ? matchPluralSuffix(key, suffixes, keys) : null;
    if (!match) {
      if (!rows.has(key)) rows.set(key, { kind: "plain" });
      continue;
    }
    // A plain key named like a group's base is passed over, wherever it stands: the editor
    // shows only the group.
    const row = rows.get(match.base);
    if (row?.kind === "group") row.variants.push([key, match.suffix]);
    else rows.set(match.base, { kind: "group", variants: [[key, match.suffix]] });
  }
  return rows;
}

function emptyMap(): Map<string, string> {
  return new Map();
}

/** Compares a project's files at a base revision (`baseFiles`) with the working tree (`currentFiles`). */
export function computeBaseDiff(
  baseFiles: readonly LocaleFile[],
  currentFiles: readonly LocaleFile[],
  project: LocaleProject,
): BaseDiff {
  const suffixes = project.plurals.enabled ? project.plurals.suffixes : [];
  const source = project.sourceLanguage;

  const current = parseSide(currentFiles);
  // A working-tree file that does not parse would make its keys look removed and offer to
  // delete valid translations; its (language, namespace) is left out on both sides instead.
  const broken = new Set(current.failed.map(pairOf));
  const base = parseSide(broken.size === 0 ? baseFiles : baseFiles.filter((f) => !broken.has(pairOf(f))));

  const nested = project.format.nested || hasNestedValues(base.parsed) || hasNestedValues(current.parsed);
  const separator = project.format.keySeparator;
  const baseSide = groupSide(base.parsed, nested, separator);
  const currentSide = groupSide(current.parsed, nested, separator);

  const languageSet = new Set<string>();
  for (const file of [...base.parsed, ...current.parsed]) languageSet.add(file.language);
  const languages = [...languageSet];
  const namespaces = new Set([...baseSide.keys(), ...currentSide.keys()]);

  const changedRowIds = new Set<string>();
  const rowMeta = new Map<string, RowChange>();
  const syntheticRows: RemovedRow[] = [];

  for (const namespace of namespaces) {
    const baseNs = baseSide.get(namespace);
    const currentNs = currentSide.get(namespace);
    const keys = new Set<string>();
    for (const side of [baseNs, currentNs]) {
      if (!side) continue;
      for (const texts of side.values()) for (const key of texts.keys()) keys.add(key);
    }
    const nsLanguages = languages.filter((l) => baseNs?.has(l) || currentNs?.has(l));

    for (const [rowKey, row] of rowsOfNamespace(keys, suffixes)) {
      const rowId = formatRowId(namespace, rowKey);
      const variantKeys: [string, string | null][] = row.kind === "plain" ? [[rowKey, null]] : row.variants;

      const presentAtBase = new Set<string>();
      const presentAtCurrent = new Set<string>();
      const added = new Set<string>();
      const modified = new Set<string>();
      const removed = new Set<string>();
      const firstBase = emptyMap();
      const baseValues = emptyMap();
      const currentValues = emptyMap();
      const variants: VariantTexts[] = [];

      for (const [key, suffix] of variantKeys) {
        const variantBase = emptyMap();
        const variantCurrent = emptyMap();
        for (const language of nsLanguages) {
          const before = baseNs?.get(language)?.get(key);
          const now = currentNs?.get(language)?.get(key);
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
      const groupVariants = row.kind === "group" ? { variants } : {};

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

/** The fingerprint of a changed row: changes whenever the row's comparison changes. */
export function rowFingerprint(change: RowChange, currentValues: LanguageTexts): string {
  return JSON.stringify({
    kind: "regular",
    added: sortedLanguages(change.added),
    modified: sortedLanguages(change.modified),
    removed: sortedLanguages(change.removed),
    baseValues: sortedPairs(change.baseValues),
    currentValues: sortedPairs(currentValues),
  });
}

/** The fingerprint of a removed row. */
export function removedRowFingerprint(row: RemovedRow): string {
  return JSON.stringify({
    kind: "synthetic",
    category: row.category,
    baseValues: sortedPairs(row.baseValues),
    currentValues: sortedPairs(row.currentValues),
    presentInCurrentLangs: sortedLanguages(row.presentInCurrentLangs),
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
export function diffFingerprints(diff: BaseDiff): RowFingerprint[] {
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
