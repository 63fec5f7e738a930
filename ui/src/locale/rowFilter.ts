import { formatCellKey, parseCellKeyShared } from "./cellKeys";
import { changedDraftKeys, hasDraftForRow, type DraftMap } from "./drafts";
import type { Cell, Row } from "./localeModel";
import type { BaseDiffRows } from "./types";

export const filterChipValues = ["all", "translated", "untranslated", "modified"] as const;
export type FilterChip = (typeof filterChipValues)[number];

export interface FilterOptions {
  filterChip: FilterChip;
  searchQuery: string;
  /** Namespaces to show; empty shows all. */
  namespaces: readonly string[];
  prModeActive?: boolean;
  statusLanguages?: readonly string[];
  searchLanguages?: readonly string[];
}

export interface DraftInfo {
  drafts: DraftMap;
  draftLanguages: readonly string[];
}

export interface PrInfo {
  diff: BaseDiffRows | null | undefined;
}

export interface ChipCounts {
  all: number;
  translated: number;
  untranslated: number;
  modified: number;
}

// The cells by which a row's status in a language is judged: a plain row's own cell; a plural
// group's forms that the language's rules ask for, after the group's own key's cell when it has one.
// A form a file holds beyond its language's rules is shown but not judged, nor is a cell that
// cannot hold a text.
function judgedCells(row: Row, language: string): (Cell | undefined)[] {
  if (!row.isPluralGroup) {
    const cell = row.values.get(language);
    return cell?.kind === "blocked" ? [] : [cell];
  }
  const cells: (Cell | undefined)[] = row.ownKey ? [row.values.get(language)] : [];
  for (const variant of row.variants) {
    const cell = variant.values.get(language);
    if (cell && (variant.neededBy?.has(language) ?? true)) cells.push(cell);
  }
  return cells;
}

/** Whether the row counts as translated in `language`: it has cells there and every one is translated. */
function isTranslatedIn(row: Row, language: string): boolean {
  const cells = judgedCells(row, language);
  return cells.length > 0 && cells.every((cell) => cell?.kind === "translated");
}

/** Whether the row counts as untranslated in `language`: one of its cells there is empty or source-only. */
function isUntranslatedIn(row: Row, language: string): boolean {
  return judgedCells(row, language).some((cell) => cell?.kind === "empty" || cell?.kind === "source-only");
}

// A row's status in a set of languages: translated in all, else untranslated in one, else neither.
const NEITHER = 0;
const TRANSLATED = 1;
const UNTRANSLATED = 2;
type RowStatus = typeof NEITHER | typeof TRANSLATED | typeof UNTRANSLATED;

// Each row's status per set of languages, kept with the row (a row never changes; a rebuilt model
// makes new ones): the chip counts and chips over a list that grows, as a comparison's parts come
// in, then work out only the rows that came since. Few sets of languages are ever asked for.
const MAX_STATUS_SETS = 8;
const statusBySet = new Map<string, WeakMap<Row, RowStatus>>();

function statusOf(row: Row, languages: readonly string[], statusKey: string): RowStatus {
  let known = statusBySet.get(statusKey);
  if (!known) {
    if (statusBySet.size >= MAX_STATUS_SETS) statusBySet.clear();
    statusBySet.set(statusKey, (known = new WeakMap()));
  }
  let status = known.get(row);
  if (status === undefined) {
    status =
      languages.length > 0 && languages.every((l) => isTranslatedIn(row, l))
        ? TRANSLATED
        : languages.some((l) => isUntranslatedIn(row, l))
          ? UNTRANSLATED
          : NEITHER;
    known.set(row, status);
  }
  return status;
}

function variantSuffixes(row: Row): string[] | undefined {
  return row.isPluralGroup ? row.variants.map((v) => v.suffix) : undefined;
}

// A row translated in every language has no empty or source-only cell in any: the two statuses
// never hold together.
function passesChip(row: Row, chip: FilterChip, languages: readonly string[], statusKey: string, draftInfo?: DraftInfo | null): boolean {
  switch (chip) {
    case "all":
      return true;
    case "translated":
      return statusOf(row, languages, statusKey) === TRANSLATED;
    case "untranslated":
      return statusOf(row, languages, statusKey) === UNTRANSLATED;
    case "modified":
      return !!draftInfo && hasDraftForRow(draftInfo.drafts, row.rowId, draftInfo.draftLanguages, variantSuffixes(row));
  }
}

interface Haystack {
  languagesKey: string;
  text: string;
}

// Keyed by the row object, so a rebuilt model drops its entries with the old rows.
const haystacks = new WeakMap<Row, Haystack>();

function haystackOf(row: Row, languages: readonly string[], languagesKey: string): string {
  const cached = haystacks.get(row);
  if (cached && cached.languagesKey === languagesKey) return cached.text;
  const parts = [row.keyPath, row.namespace];
  for (const language of languages) {
    const cell = row.values.get(language);
    if (cell) parts.push(cell.value);
    for (const variant of row.variants) {
      const v = variant.values.get(language);
      if (v) parts.push(v.value);
    }
  }
  const text = parts.join("\n").toLowerCase();
  haystacks.set(row, { languagesKey, text });
  return text;
}

// Searches of big projects build their rows' search texts ahead, after an unsearched filter, in
// short slices a few frames apart (the engine has no idle callback), so scrolling meanwhile keeps
// its frames: the first keystroke then finds them ready.
const WARM_MIN_ROWS = 2000;
const WARM_DELAY_MS = 300;
const WARM_SLICE_MS = 4;
const WARM_GAP_MS = 32;
let warmTimer: ReturnType<typeof setTimeout> | null = null;

function warmSearchTexts(rows: readonly Row[], searched: readonly string[], searchedKey: string): void {
  if (warmTimer !== null) clearTimeout(warmTimer);
  warmTimer = null;
  if (rows.length < WARM_MIN_ROWS || typeof setTimeout !== "function") return;
  let next = 0;
  const slice = () => {
    const end = performance.now() + WARM_SLICE_MS;
    while (next < rows.length) {
      haystackOf(rows[next]!, searched, searchedKey);
      next++;
      if (next % 64 === 0 && performance.now() > end) break;
    }
    warmTimer = next < rows.length ? setTimeout(slice, WARM_GAP_MS) : null;
  };
  warmTimer = setTimeout(slice, WARM_DELAY_MS);
}

// The last search: typing on (a query that holds the previous one, all else the same) filters only
// the rows the previous query kept, since every text holding the longer query holds the shorter.
interface LastSearch {
  rows: readonly Row[];
  query: string;
  inputsKey: string;
  draftInfo: DraftInfo | null | undefined;
  diff: BaseDiffRows | null | undefined;
  result: readonly Row[];
}
let lastSearch: LastSearch | null = null;

function draftMatches(row: Row, query: string, languages: readonly string[], drafts: DraftMap): boolean {
  for (const language of languages) {
    const plain = drafts.get(formatCellKey({ language, rowId: row.rowId }));
    if (plain !== undefined && plain.toLowerCase().includes(query)) return true;
    for (const variant of row.variants) {
      const text = drafts.get(formatCellKey({ language, rowId: row.rowId, variantSuffix: variant.suffix }));
      if (text !== undefined && text.toLowerCase().includes(query)) return true;
    }
  }
  return false;
}

/** The rows that pass the namespaces, the pull-request restriction, the chip and the search, in order; `rows` itself when every row passes. */
export function filterRows(
  rows: readonly Row[],
  options: FilterOptions,
  sourceLanguage: string,
  targetLanguage: string,
  draftInfo?: DraftInfo | null,
  prInfo?: PrInfo | null,
): readonly Row[] {
  const query = options.searchQuery.trim().toLowerCase();
  const namespaces = options.namespaces.length > 0 ? new Set(options.namespaces) : null;
  const prMode = options.prModeActive === true;
  const changed = prMode ? (prInfo?.diff?.changedRowIds ?? null) : null;
  const statusLanguages = options.statusLanguages ?? [targetLanguage];
  const statusKey = statusLanguages.join("\u0000");
  const searched = [sourceLanguage, ...(options.searchLanguages ?? [targetLanguage])];
  const searchedKey = searched.join("\u0000");
  const diff = prInfo?.diff;
  const inputsKey = JSON.stringify([sourceLanguage, targetLanguage, options.filterChip, [...options.namespaces], prMode, statusLanguages, searchedKey]);
  let candidates = rows;
  if (query === "") {
    warmSearchTexts(rows, searched, searchedKey);
  } else if (
    lastSearch !== null &&
    lastSearch.rows === rows &&
    lastSearch.inputsKey === inputsKey &&
    lastSearch.draftInfo === draftInfo &&
    lastSearch.diff === diff &&
    query.includes(lastSearch.query)
  ) {
    candidates = lastSearch.result;
  }

  let draftedRows: Set<string> | null = null;
  if (query !== "" && draftInfo) {
    draftedRows = new Set();
    for (const key of draftInfo.drafts.keys()) {
      const { rowId } = parseCellKeyShared(key);
      if (rowId !== "") draftedRows.add(rowId);
    }
  }

  const out: Row[] = [];
  for (const row of candidates) {
    if (namespaces && !namespaces.has(row.namespace)) continue;
    if (prMode && !changed?.has(row.rowId)) continue;
    if (!passesChip(row, options.filterChip, statusLanguages, statusKey, draftInfo)) continue;
    if (query !== "" && !haystackOf(row, searched, searchedKey).includes(query)) {
      if (!draftInfo || !draftedRows?.has(row.rowId) || !draftMatches(row, query, searched, draftInfo.drafts)) continue;
    }
    out.push(row);
  }
  if (query !== "") lastSearch = { rows, query, inputsKey, draftInfo, diff, result: out };
  return out.length === rows.length ? rows : out;
}

/** Per row id, the variant suffixes ("" for the plain cell) drafted in one of `languages`. */
function draftedCells(drafts: DraftMap, languages: readonly string[]): Map<string, Set<string>> {
  const wanted = new Set(languages);
  const out = new Map<string, Set<string>>();
  for (const key of drafts.keys()) {
    const ref = parseCellKeyShared(key);
    if (ref.rowId === "" || !wanted.has(ref.language)) continue;
    let suffixes = out.get(ref.rowId);
    if (!suffixes) out.set(ref.rowId, (suffixes = new Set()));
    suffixes.add(ref.variantSuffix ?? "");
  }
  return out;
}

// The counts of each list of rows for its last languages and drafts: clearing a search gives the
// whole list back, whose counts are known; and a draft commit, which changes a few keys of the
// drafts the list was counted with, recounts "modified" for those keys' rows only.
interface KnownCounts {
  statusKey: string;
  draftInfo: DraftInfo | null | undefined;
  counts: ChipCounts;
  byRowId: Map<string, Row> | null;
}
const countsOf = new WeakMap<readonly Row[], KnownCounts>();

/** Chip counts of `rows`: translated or else untranslated per row, and modified independently. */
export function countRows(rows: readonly Row[], statusLanguages: readonly string[], draftInfo?: DraftInfo | null): ChipCounts {
  const statusKey = statusLanguages.join("\u0000");
  const known = countsOf.get(rows);
  if (known && known.statusKey === statusKey && known.draftInfo === draftInfo) return { ...known.counts };
  const modified = known && known.statusKey === statusKey ? modifiedAfterCommits(rows, known, draftInfo) : null;
  const counts = modified === null ? countRowsOnce(rows, statusLanguages, statusKey, draftInfo) : { ...known!.counts, modified };
  countsOf.set(rows, { statusKey, draftInfo, counts: { ...counts }, byRowId: known?.byRowId ?? null });
  return counts;
}

// The "modified" count of `rows` under `draftInfo` from the one known under earlier drafts, when
// the new drafts came from those through a few one-key changes in the same languages; else null.
function modifiedAfterCommits(rows: readonly Row[], known: KnownCounts, draftInfo: DraftInfo | null | undefined): number | null {
  const before = known.draftInfo;
  if (!before || !draftInfo || before.draftLanguages.join("\u0000") !== draftInfo.draftLanguages.join("\u0000")) return null;
  const keys = changedDraftKeys(before.drafts, draftInfo.drafts);
  if (keys === null) return null;
  const wanted = new Set(draftInfo.draftLanguages);
  const touched = new Set<string>();
  for (const key of keys) {
    const ref = parseCellKeyShared(key);
    // A key that does not read back as itself is left to the full count.
    if (formatCellKey(ref) !== key) return null;
    if (ref.rowId !== "" && wanted.has(ref.language)) touched.add(ref.rowId);
  }
  if (touched.size === 0) return known.counts.modified;
  known.byRowId ??= new Map(rows.map((row) => [row.rowId, row]));
  let modified = known.counts.modified;
  for (const rowId of touched) {
    const row = known.byRowId.get(rowId);
    if (!row) continue;
    modified += Number(isModified(row, draftInfo)) - Number(isModified(row, before));
  }
  return modified;
}

// Whether a draft in one of the languages reads back as this row's plain cell or one of its
// variants: what the full count finds for the row.
function isModified(row: Row, { drafts, draftLanguages }: DraftInfo): boolean {
  for (const language of draftLanguages) {
    for (const variantSuffix of ["", ...row.variants.map((v) => v.suffix)]) {
      const key = formatCellKey(variantSuffix ? { language, rowId: row.rowId, variantSuffix } : { language, rowId: row.rowId });
      if (!drafts.has(key)) continue;
      const ref = parseCellKeyShared(key);
      if (ref.rowId === row.rowId && (ref.variantSuffix ?? "") === variantSuffix) return true;
    }
  }
  return false;
}

function countRowsOnce(rows: readonly Row[], statusLanguages: readonly string[], statusKey: string, draftInfo?: DraftInfo | null): ChipCounts {
  const counts: ChipCounts = { all: rows.length, translated: 0, untranslated: 0, modified: 0 };
  // One pass over the drafts instead of a key lookup per row and language.
  const drafted = draftInfo && draftInfo.drafts.size > 0 ? draftedCells(draftInfo.drafts, draftInfo.draftLanguages) : null;
  for (const row of rows) {
    const status = statusOf(row, statusLanguages, statusKey);
    if (status === TRANSLATED) counts.translated++;
    else if (status === UNTRANSLATED) counts.untranslated++;
    const suffixes = drafted?.get(row.rowId);
    if (suffixes && (suffixes.has("") || row.variants.some((v) => suffixes.has(v.suffix)))) counts.modified++;
  }
  return counts;
}

/** True for the keys that accept a greyed suggestion shown in an empty field. */
export function isAcceptSuggestionKey(key: string): boolean {
  return key === "Tab" || key === "ArrowRight";
}
