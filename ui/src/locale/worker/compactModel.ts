// The locale model in a compact form for the way from a worker to the page: per batch of rows one
// list of numbers and one text holding every string back to back, instead of an object per cell,
// which the page would have to take apart in one long turn.
import { formatRowId } from "../cellKeys";
import { LanguageCells, type Cell, type CellKind } from "../languageCells";
import { EMPTY_CELL, SOURCE_ONLY_CELL, type LocaleModel, type PluralVariant, type Row } from "../localeModel";
import type { LocaleParseError } from "../localeReader";

/** Everything of the model but its rows. */
export interface ModelHead {
  kind: "head";
  languages: string[];
  sourceLanguage: string;
  parseErrors: LocaleParseError[];
  namespaces: string[];
  autoFlattened: boolean;
  configError: string | null;
  rowCount: number;
}

/**
 * A batch of rows: `ints` holds their shapes and the lengths of the strings that `text` holds in
 * order; `values` the translated cells' texts in order, each its own string so the engine keeps
 * the one-byte form of every text that has one.
 */
export interface ModelRows {
  kind: "rows";
  ints: Int32Array;
  text: string;
  values: string[];
}

export type ModelPart = ModelHead | ModelRows;

const PLURAL = 1;
const OWN_KEY = 2;

const NO_CELL = 0;
const TRANSLATED = 1;
const SHARED_SOURCE_ONLY = 2;
const SHARED_EMPTY = 3;
const OTHER_CELL = 4;
const KINDS: readonly CellKind[] = ["translated", "source-only", "empty", "blocked"];

class Writer {
  ints: number[] = [];
  texts: string[] = [];
  values: string[] = [];
  int(n: number) {
    this.ints.push(n);
  }
  str(s: string) {
    this.ints.push(s.length);
    this.texts.push(s);
  }
  take(): ModelRows {
    const part: ModelRows = { kind: "rows", ints: Int32Array.from(this.ints), text: this.texts.join(""), values: this.values };
    this.ints = [];
    this.texts = [];
    this.values = [];
    return part;
  }
}

function writeCells(w: Writer, cells: ReadonlyMap<string, Cell>, languages: readonly string[]) {
  for (const language of languages) {
    const cell = cells.get(language);
    if (cell === undefined) w.int(NO_CELL);
    else if (cell === SOURCE_ONLY_CELL) w.int(SHARED_SOURCE_ONLY);
    else if (cell === EMPTY_CELL) w.int(SHARED_EMPTY);
    else if (cell.kind === "translated" && cell.reason === undefined) {
      w.int(TRANSLATED);
      w.values.push(cell.value);
    } else {
      w.int(OTHER_CELL);
      w.int(KINDS.indexOf(cell.kind));
      w.str(cell.value);
      w.int(cell.reason === undefined ? 0 : 1);
      if (cell.reason !== undefined) w.str(cell.reason);
    }
  }
}

/** The model as a head and batches of about `rowsPerPart` rows, each with the buffer to transfer. */
export function* encodeModel(model: LocaleModel, rowsPerPart = 500): Generator<{ part: ModelPart; transfer?: Transferable[] }> {
  const { languages, sourceLanguage, parseErrors, namespaces, autoFlattened, configError } = model;
  const head: ModelHead = {
    kind: "head",
    languages: [...languages],
    sourceLanguage,
    parseErrors: [...parseErrors],
    namespaces: [...namespaces],
    autoFlattened,
    configError,
    rowCount: model.rows.length,
  };
  yield { part: head };
  const namespaceAt = new Map(namespaces.map((n, i) => [n, i]));
  const w = new Writer();
  let inPart = 0;
  for (const row of model.rows) {
    w.int((row.isPluralGroup ? PLURAL : 0) | (row.ownKey ? OWN_KEY : 0));
    const at = namespaceAt.get(row.namespace);
    w.int(at ?? -1);
    if (at === undefined) w.str(row.namespace);
    w.str(row.keyPath);
    writeCells(w, row.values, languages);
    w.int(row.variants.length);
    for (const variant of row.variants) {
      w.str(variant.suffix);
      w.str(variant.label);
      if (variant.neededBy === undefined) w.int(-1);
      else {
        const needed = languages.filter((l) => variant.neededBy!.has(l));
        w.int(needed.length);
        for (const l of needed) w.int(languages.indexOf(l));
      }
      writeCells(w, variant.values, languages);
    }
    if (++inPart === rowsPerPart) {
      const part = w.take();
      yield { part, transfer: [part.ints.buffer] };
      inPart = 0;
    }
  }
  if (inPart > 0) {
    const part = w.take();
    yield { part, transfer: [part.ints.buffer] };
  }
}

/** Builds the model again from its parts, in the order they were made; `model()` once every row has come. */
export class ModelDecoder {
  private head: ModelHead | null = null;
  private index: ReadonlyMap<string, number> = new Map();
  private readonly rows: Row[] = [];

  /** Takes one part; throws on a part out of order. */
  add(part: ModelPart): void {
    if (part.kind === "head") {
      if (this.head) throw new Error("a second model head");
      this.head = part;
      this.index = LanguageCells.indexOf(part.languages);
      return;
    }
    const head = this.head;
    if (!head) throw new Error("model rows before the head");
    const { ints, text, values: texts } = part;
    let i = 0;
    let t = 0;
    let v = 0;
    const str = () => {
      const n = ints[i++];
      const s = text.slice(t, t + n);
      t += n;
      return s;
    };
    const languageCount = head.languages.length;
    const cells = () => {
      const out = new Array<Cell | string | undefined>(languageCount);
      for (let l = 0; l < languageCount; l++) {
        const code = ints[i++];
        // A translated cell stays its text until it is read.
        if (code === TRANSLATED) out[l] = texts[v++];
        else if (code === SHARED_SOURCE_ONLY) out[l] = SOURCE_ONLY_CELL;
        else if (code === SHARED_EMPTY) out[l] = EMPTY_CELL;
        else if (code === OTHER_CELL) {
          const kind = KINDS[ints[i++]];
          const value = str();
          out[l] = ints[i++] === 1 ? { kind, value, reason: str() } : { kind, value };
        }
      }
      return new LanguageCells(this.index, out);
    };
    while (i < ints.length) {
      const flags = ints[i++];
      const at = ints[i++];
      const namespace = at >= 0 ? head.namespaces[at] : str();
      const keyPath = str();
      const values = cells();
      const variantCount = ints[i++];
      const variants: PluralVariant[] = [];
      for (let k = 0; k < variantCount; k++) {
        const suffix = str();
        const label = str();
        const neededCount = ints[i++];
        let neededBy: Set<string> | undefined;
        if (neededCount >= 0) {
          neededBy = new Set();
          for (let n = 0; n < neededCount; n++) neededBy.add(head.languages[ints[i++]]);
        }
        const variantCells = cells();
        variants.push(neededBy === undefined ? { suffix, label, values: variantCells } : { suffix, label, values: variantCells, neededBy });
      }
      const row: Row = { rowId: formatRowId(namespace, keyPath), namespace, keyPath, isPluralGroup: (flags & PLURAL) !== 0, variants, values };
      this.rows.push((flags & OWN_KEY) !== 0 ? { ...row, ownKey: true } : row);
    }
  }

  /** The rows decoded so far. */
  get rowCount(): number {
    return this.rows.length;
  }

  /** The whole model; throws while rows are missing. */
  model(): LocaleModel {
    const head = this.head;
    if (!head) throw new Error("no model head");
    if (this.rows.length !== head.rowCount) throw new Error(`${this.rows.length} of ${head.rowCount} model rows`);
    const byRowId = new Map<string, Row>();
    for (const row of this.rows) byRowId.set(row.rowId, row);
    const { languages, sourceLanguage, parseErrors, namespaces, autoFlattened, configError } = head;
    return { rows: this.rows, languages, sourceLanguage, parseErrors, byRowId, namespaces, autoFlattened, configError };
  }
}
