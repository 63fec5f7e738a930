// Keys that do not exist yet: the rows that only drafts hold, and the rules for a key typed in.
import { CELL_KEY_SEPARATOR, formatCellKey, formatRowId, parseCellKeyShared } from "./cellKeys";
import { rowKeyOf } from "./cellQueries";
import { draftOrigin, type DraftMap } from "./drafts";
import { LanguageCells } from "./languageCells";
import { compareCodeUnits, EMPTY_CELL, SOURCE_ONLY_CELL, type LocaleModel, type Row } from "./localeModel";
import { forEachFlattened, parseLocaleFiles } from "./localeReader";
import type { LocaleFile, LocaleProject } from "./types";

/** The separator a new key may use: the project's one for nested files, "" for flat ones. */
export function newKeySeparator(project: LocaleProject, model: LocaleModel | null | undefined): string {
  if (!model) return "";
  return project.format.nested || model.autoFlattened ? project.format.keySeparator : "";
}

// Per draft map: the plain draft keys of each row the model lacks, counted. Derived from the map a
// commit was made from when that one is known, so a commit does not read every stored draft again.
interface PendingRows {
  model: LocaleModel;
  counts: ReadonlyMap<string, number>;
  ids: ReadonlySet<string>;
}
const pendingRows = new WeakMap<DraftMap, PendingRows>();

function newRowIdOf(model: LocaleModel, key: string): string | null {
  const ref = parseCellKeyShared(key);
  if (ref.variantSuffix !== undefined) return null;
  if (ref.rowId === "" || !ref.rowId.includes(":") || model.byRowId.has(ref.rowId)) return null;
  return ref.rowId;
}

/** Row ids that exist only as drafts (plain cell keys of rows the model does not have); shared, do not change it. */
export function pendingNewRowIds(model: LocaleModel, drafts: DraftMap): ReadonlySet<string> {
  const known = pendingRows.get(drafts);
  if (known?.model === model) return known.ids;
  const origin = draftOrigin(drafts, (map) => pendingRows.get(map)?.model === model);
  let counts: Map<string, number>;
  if (origin && origin.from !== drafts) {
    const before = origin.from;
    counts = new Map(pendingRows.get(before)!.counts);
    for (const key of new Set(origin.keys)) {
      const rowId = newRowIdOf(model, key);
      if (rowId === null) continue;
      const delta = (drafts.has(key) ? 1 : 0) - (before.has(key) ? 1 : 0);
      if (delta === 0) continue;
      const count = (counts.get(rowId) ?? 0) + delta;
      if (count > 0) counts.set(rowId, count);
      else counts.delete(rowId);
    }
  } else {
    counts = new Map();
    for (const key of drafts.keys()) {
      const rowId = newRowIdOf(model, key);
      if (rowId !== null) counts.set(rowId, (counts.get(rowId) ?? 0) + 1);
    }
  }
  const entry = { model, counts, ids: new Set(counts.keys()) };
  pendingRows.set(drafts, entry);
  return entry.ids;
}

function compareRows(a: Row, b: Row): number {
  return compareCodeUnits(a.namespace, b.namespace) || compareCodeUnits(a.keyPath, b.keyPath);
}

/** The model's rows plus one row per draft-only key, in row order; the model's own list when there are none. */
export function newKeyRows(model: LocaleModel, drafts: DraftMap, sourceLanguage: string): readonly Row[] {
  const ids = pendingNewRowIds(model, drafts);
  if (ids.size === 0) return model.rows;
  const added: Row[] = [];
  const index = LanguageCells.indexOf(model.languages);
  for (const rowId of ids) {
    // Pending ids always hold ":", so they always read.
    const { namespace, keyPath } = rowKeyOf(model, rowId)!;
    const sourceDraft = drafts.get(formatCellKey({ language: sourceLanguage, rowId }));
    const other = sourceDraft ? SOURCE_ONLY_CELL : EMPTY_CELL;
    const values = new LanguageCells(
      index,
      model.languages.map((language) => (language === sourceLanguage ? EMPTY_CELL : other)),
    );
    added.push({ rowId, namespace, keyPath, isPluralGroup: false, variants: [], values });
  }
  added.sort(compareRows);
  const merged: Row[] = [];
  let i = 0;
  let j = 0;
  while (i < model.rows.length || j < added.length) {
    if (j >= added.length || (i < model.rows.length && compareRows(model.rows[i], added[j]) <= 0)) {
      merged.push(model.rows[i++]);
    } else {
      merged.push(added[j++]);
    }
  }
  return merged;
}

/**
 * The row ids whose key path holds a text in a source-language file, also a plural group's own
 * key ("item" beside "item_one"), whose row id is the group's: a key below it would replace its text.
 */
export function sourceTextRowIds(files: readonly LocaleFile[], project: LocaleProject, model: LocaleModel): Set<string> {
  const separator = newKeySeparator(project, model);
  const options = { nested: separator !== "", keySeparator: separator };
  const ids = new Set<string>();
  const { files: parsed } = parseLocaleFiles(files.filter((file) => file.language === model.sourceLanguage));
  for (const file of parsed) {
    forEachFlattened(file.data, options, (path) => ids.add(formatRowId(file.namespace, path)));
  }
  return ids;
}

/** The row ids of the model's plural groups. */
export function pluralGroupRowIds(model: LocaleModel): Set<string> {
  return new Set(model.rows.filter((row) => row.isPluralGroup).map((row) => row.rowId));
}

/** Every row id of the model plus the plain-key id each plural variant would have. */
export function allRowIds(model: LocaleModel): Set<string> {
  const ids = new Set<string>();
  for (const row of model.rows) {
    ids.add(row.rowId);
    for (const variant of row.variants) ids.add(row.rowId + variant.suffix);
  }
  return ids;
}

export interface NewKeyInput {
  keyPath: string;
  separator: string;
  namespace: string;
  existingRowIds: ReadonlySet<string>;
  pendingRowIds: ReadonlySet<string>;
  /** Row ids of plural groups: taken as keys, though no member of that name holds a text. */
  pluralGroupRowIds?: ReadonlySet<string>;
  /** Row ids whose key path holds a text in the source file, also one a plural group hides. */
  sourceTextRowIds?: ReadonlySet<string>;
}

export type NewKeyVerdict = { ok: true } | { ok: false; message: string };

/** Checks a key typed in the Add key dialog. */
export function validateNewKey(input: NewKeyInput): NewKeyVerdict {
  const key = input.keyPath.trim();
  const sep = input.separator;
  if (key === "") return { ok: false, message: "Enter a key." };
  // Cell keys join language, row id and variant with "::"; a key holding it could not be read back.
  if (key.includes(CELL_KEY_SEPARATOR)) return { ok: false, message: `Key can't contain "${CELL_KEY_SEPARATOR}".` };
  if (sep !== "") {
    if (key.startsWith(sep) || key.endsWith(sep)) {
      return { ok: false, message: `Key can't start or end with "${sep}".` };
    }
    if (key.split(sep).some((s) => s === "")) {
      return { ok: false, message: `Key can't contain an empty segment ("${sep}${sep}").` };
    }
  }
  const rowId = formatRowId(input.namespace, key);
  const known = (id: string) => input.existingRowIds.has(id) || input.pendingRowIds.has(id);
  if (known(rowId)) return { ok: false, message: "That key already exists." };
  if (sep !== "") {
    // In nested files a key and a key below it cannot both hold a value: saving would
    // replace the existing text by an object, or the existing keys by a text.
    const holdsText = (id: string) =>
      (known(id) && !input.pluralGroupRowIds?.has(id)) || input.sourceTextRowIds?.has(id) === true;
    const segments = key.split(sep);
    for (let n = 1; n < segments.length; n++) {
      const prefix = segments.slice(0, n).join(sep);
      if (holdsText(formatRowId(input.namespace, prefix))) {
        return { ok: false, message: `"${prefix}" already holds a text, so it can't have keys below it.` };
      }
    }
    const below = rowId + sep;
    for (const ids of [input.existingRowIds, input.pendingRowIds]) {
      for (const id of ids) {
        if (id.startsWith(below)) return { ok: false, message: `"${key}" already has keys below it, so it can't hold a text.` };
      }
    }
  }
  return { ok: true };
}
