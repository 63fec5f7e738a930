// Questions asked of a built model about its cells: their keys, their texts, a row's key.
import { CELL_KEY_SEPARATOR, formatCellKey, parseCellKeyShared, rowIdReader, type CellRef, type RowIdReader } from "./cellKeys";
import type { Cell } from "./languageCells";
import { buildLocaleModel, type LocaleModel, type Row } from "./localeModel";
import { forEachFlattened, parseLocaleFiles } from "./localeReader";
import type { LocaleFile, LocaleProject } from "./types";

/**
 * The text `translatedValuesByCellKey` holds for one cell key, read from a model already built:
 * the cell's value when it is translated, else undefined.
 */
export function translatedValueOf(model: LocaleModel, cellKey: string): string | undefined {
  const ref = parseCellKeyShared(cellKey);
  const row = model.byRowId.get(ref.rowId);
  if (ref.variantSuffix !== undefined && row?.isPluralGroup) {
    const cell = row.variants.find((v) => v.suffix === ref.variantSuffix)?.values.get(ref.language);
    if (cell) return cell.kind === "translated" ? cell.value : undefined;
  }
  // A plain key whose own name holds "::_" reads back like a variant.
  const plainId = ref.variantSuffix === undefined ? ref.rowId : ref.rowId + CELL_KEY_SEPARATOR + ref.variantSuffix;
  const plain = model.byRowId.get(plainId);
  if (!plain || (plain.isPluralGroup && !plain.ownKey)) return undefined;
  const cell = plain.values.get(ref.language);
  return cell?.kind === "translated" ? cell.value : undefined;
}

/** Cell key → text of every translated cell of the project's files. */
export function translatedValuesByCellKey(files: readonly LocaleFile[], project: LocaleProject): Map<string, string> {
  const model = buildLocaleModel(files, project);
  const out = new Map<string, string>();
  for (const row of model.rows) {
    if (row.isPluralGroup) {
      for (const variant of row.variants) {
        for (const [language, cell] of variant.values) {
          if (cell.kind === "translated") {
            out.set(formatCellKey({ language, rowId: row.rowId, variantSuffix: variant.suffix }), cell.value);
          }
        }
      }
    }
    if (!row.isPluralGroup || row.ownKey) {
      for (const [language, cell] of row.values) {
        if (cell.kind === "translated") out.set(formatCellKey({ language, rowId: row.rowId }), cell.value);
      }
    }
  }
  return out;
}

/**
 * Cell key → text of every key the project's files hold, an empty text too: unlike
 * translatedValuesByCellKey, a key whose value is "" is there, apart from a key that is not.
 */
export function savedValuesByCellKey(files: readonly LocaleFile[], project: LocaleProject): Map<string, string> {
  const model = buildLocaleModel(files, project);
  const options = { nested: project.format.nested || model.autoFlattened, keySeparator: project.format.keySeparator };
  // language, namespace and key path of every key a file holds, joined by NUL
  const held = new Set<string>();
  for (const file of parseLocaleFiles(files).files) {
    forEachFlattened(file.data, options, (path) => held.add(`${file.language}\u0000${file.namespace}\u0000${path}`));
  }
  const out = new Map<string, string>();
  const take = (cells: ReadonlyMap<string, Cell>, namespace: string, keyPath: string, ref: Omit<CellRef, "language">) => {
    for (const [language, cell] of cells) {
      if (held.has(`${language}\u0000${namespace}\u0000${keyPath}`)) out.set(formatCellKey({ ...ref, language }), cell.kind === "translated" ? cell.value : "");
    }
  };
  for (const row of model.rows) {
    for (const variant of row.variants) take(variant.values, row.namespace, row.keyPath + variant.suffix, { rowId: row.rowId, variantSuffix: variant.suffix });
    if (!row.isPluralGroup || row.ownKey) take(row.values, row.namespace, row.keyPath, { rowId: row.rowId });
  }
  return out;
}

/** Every cell of `row` in the given languages; one reference per variant for a plural group, after its own key's. */
export function rowCellRefs(row: Row, languages: readonly string[]): CellRef[] {
  const refs: CellRef[] = [];
  for (const language of languages) {
    if (!row.isPluralGroup || row.ownKey) refs.push({ language, rowId: row.rowId });
    for (const variant of row.variants) refs.push({ language, rowId: row.rowId, variantSuffix: variant.suffix });
  }
  return refs;
}

const readers = new WeakMap<readonly string[], RowIdReader>();

/**
 * The namespace and key path of a row id: the model's row's own, else (a key that exists only as
 * drafts, or no longer exists) read with the model's namespaces; null for an id without ":".
 */
export function rowKeyOf(model: Pick<LocaleModel, "byRowId" | "namespaces">, rowId: string): { namespace: string; keyPath: string } | null {
  const row = model.byRowId.get(rowId);
  if (row) return { namespace: row.namespace, keyPath: row.keyPath };
  let read = readers.get(model.namespaces);
  if (!read) readers.set(model.namespaces, (read = rowIdReader(model.namespaces)));
  return read(rowId);
}
