// The locale model in a compact form for the way from a worker to the page: per batch of rows one
// list of numbers and texts holding every string back to back, instead of an object per cell,
// which the page would have to take apart in one long turn. The page keeps a batch's texts as they
// came and reads a cell's text out of them when the cell is first asked for: a string of its own
// per cell costs the engine more than twice its characters. A text found in the files read,
// whose bytes the page keeps for saving, is sent as its place in their texts and not as a text at all.
import { formatRowId } from "../cellKeys";
import { CellMap, cellOrText, LanguageCells, type Cell, type CellKind } from "../languageCells";
import { EMPTY_CELL, SOURCE_ONLY_CELL, type LocaleModel, type PluralVariant, type Row } from "../localeModel";
import type { LocaleParseError } from "../localeReader";
import { PLACE_SPAN, type FileTexts, type TextPlaces } from "./textPlaces";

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
 * order. Their cells, each cell map one language after another, are in `starts` and `lengths`: a
 * translated cell's text as its start in `latin` (texts of one-byte characters, from 0 up) or
 * `wide` (the others, from -1 down) and its length; in place of the length, what else the cell
 * is, and a cell of another kind is read from `ints` in its turn. A translated cell whose text
 * lies in the files read has its start in their texts and, in place of the length, `IN_FILES`
 * less its length. Each text is held once however many cells share it, and the page keeps the
 * batch's texts and both arrays as they came.
 */
export interface ModelRows {
  kind: "rows";
  ints: Int32Array;
  text: string;
  latin: string;
  wide: string;
  starts: Int32Array;
  lengths: Int32Array;
}

export type ModelPart = ModelHead | ModelRows;

const PLURAL = 1;
const OWN_KEY = 2;

// In place of a length, what a cell is when it is not a translated text.
const HOLE = -1;
const SOURCE_ONLY = -2;
const EMPTY = -3;
const MADE = -4;
// At and below: a text in the files read.
const IN_FILES = -16;

const KINDS: readonly CellKind[] = ["translated", "source-only", "empty", "blocked"];

// A character beyond one byte; a text without one the engine holds at a byte a character.
const WIDE = /[\u0100-\uffff]/;

class Writer {
  constructor(private readonly places: TextPlaces | null) {}
  private ints: number[] = [];
  private texts: string[] = [];
  private starts: number[] = [];
  private lengths: number[] = [];
  private latin: string[] = [];
  private wide: string[] = [];
  private latinLength = 0;
  private wideLength = 0;
  int(n: number) {
    this.ints.push(n);
  }
  str(s: string) {
    this.ints.push(s.length);
    this.texts.push(s);
  }
  cell(length: number) {
    this.starts.push(0);
    this.lengths.push(length);
  }
  // Where `s` lies, placed now at the end of its kind's text.
  private place(s: string): number {
    let at: number;
    if (WIDE.test(s)) {
      at = -1 - this.wideLength;
      this.wide.push(s);
      this.wideLength += s.length;
    } else {
      at = this.latinLength;
      this.latin.push(s);
      this.latinLength += s.length;
    }
    return at;
  }
  /**
   * Texts a row's cells share: a plural group's own cells repeat texts of its forms. Kept for one
   * row at a time; looking every text up would cost the worker more than the rare texts it saves.
   */
  readonly shared = new Map<string, number>();
  translated(s: string) {
    const place = this.places?.get(s);
    if (place !== undefined) {
      const length = place % PLACE_SPAN;
      this.starts.push((place - length) / PLACE_SPAN);
      this.lengths.push(IN_FILES - length);
      return;
    }
    let at = this.shared.get(s);
    if (at === undefined) at = this.place(s);
    this.starts.push(at);
    this.lengths.push(s.length);
  }
  /** Places `s` for the cells of this row that hold it. */
  share(s: string) {
    if (!this.shared.has(s) && !this.places?.has(s)) this.shared.set(s, this.place(s));
  }
  take(): { part: ModelRows; transfer: Transferable[] } {
    const part: ModelRows = {
      kind: "rows",
      ints: new Int32Array(this.ints),
      text: this.texts.join(""),
      latin: this.latin.join(""),
      wide: this.wide.join(""),
      starts: new Int32Array(this.starts),
      lengths: new Int32Array(this.lengths),
    };
    this.ints = [];
    this.texts = [];
    this.starts = [];
    this.lengths = [];
    this.latin = [];
    this.wide = [];
    this.latinLength = 0;
    this.wideLength = 0;
    return { part, transfer: [part.ints.buffer, part.starts.buffer, part.lengths.buffer] };
  }
}

function writeCells(w: Writer, cells: ReadonlyMap<string, Cell>, languages: readonly string[]) {
  for (const language of languages) {
    const cell = cellOrText(cells, language);
    if (cell === undefined) w.cell(HOLE);
    else if (typeof cell === "string") w.translated(cell);
    else if (cell === SOURCE_ONLY_CELL) w.cell(SOURCE_ONLY);
    else if (cell === EMPTY_CELL) w.cell(EMPTY);
    else if (cell.kind === "translated" && cell.reason === undefined) w.translated(cell.value);
    else {
      w.cell(MADE);
      w.int(KINDS.indexOf(cell.kind));
      w.str(cell.value);
      w.int(cell.reason === undefined ? 0 : 1);
      if (cell.reason !== undefined) w.str(cell.reason);
    }
  }
}

/**
 * The model as a head and batches of about `rowsPerPart` rows, each with the buffer to transfer;
 * texts `places` knows are sent as their places in the files' texts.
 */
export function* encodeModel(model: LocaleModel, rowsPerPart = 500, places: TextPlaces | null = null): Generator<{ part: ModelPart; transfer?: Transferable[] }> {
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
  const w = new Writer(places);
  let inPart = 0;
  for (const row of model.rows) {
    w.int((row.isPluralGroup ? PLURAL : 0) | (row.ownKey ? OWN_KEY : 0));
    const at = namespaceAt.get(row.namespace);
    w.int(at ?? -1);
    if (at === undefined) w.str(row.namespace);
    w.str(row.keyPath);
    for (const variant of row.variants) {
      for (const language of languages) {
        const cell = cellOrText(variant.values, language);
        if (typeof cell === "string") w.share(cell);
      }
    }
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
    w.shared.clear();
    if (++inPart === rowsPerPart) {
      yield w.take();
      inPart = 0;
    }
  }
  if (inPart > 0) yield w.take();
}

// A batch's cells as they came; a cell made is kept in `made`, its place there in place of its start.
class CellStore {
  private readonly made: Cell[] = [];

  constructor(
    private readonly latin: string,
    private readonly wide: string,
    private readonly starts: Int32Array,
    readonly lengths: Int32Array,
    private readonly files: FileTexts | null,
  ) {}

  keep(slot: number, cell: Cell): Cell {
    this.starts[slot] = this.made.length;
    this.lengths[slot] = MADE;
    this.made.push(cell);
    return cell;
  }

  cell(slot: number): Cell | undefined {
    const length = this.lengths[slot];
    const start = this.starts[slot];
    // A translated cell becomes its object when first read, and stays it.
    if (length >= 0) {
      const value = start >= 0 ? this.latin.slice(start, start + length) : this.wide.slice(-1 - start, -1 - start + length);
      return this.keep(slot, { kind: "translated", value });
    }
    if (length <= IN_FILES) return this.keep(slot, { kind: "translated", value: this.files!.textAt(start, IN_FILES - length) });
    if (length === MADE) return this.made[start];
    if (length === SOURCE_ONLY) return SOURCE_ONLY_CELL;
    if (length === EMPTY) return EMPTY_CELL;
    return undefined;
  }
}

/** One row's (or form's) cells in a batch's store: a position and no array of their own. */
class StoredCells extends CellMap {
  constructor(
    index: ReadonlyMap<string, number>,
    private readonly store: CellStore,
    private readonly first: number,
  ) {
    super(index);
  }

  protected at(i: number): Cell | undefined {
    return this.store.cell(this.first + i);
  }

  protected holds(i: number): boolean {
    return this.store.lengths[this.first + i] !== HOLE;
  }
}

const NO_VARIANTS: readonly PluralVariant[] = Object.freeze([]);

/** Builds the model again from its parts, in the order they were made; `model()` once every row has come. */
export class ModelDecoder {
  /** `files`: the texts of the files the worker read, where texts sent as places lie. */
  constructor(private readonly files: FileTexts | null = null) {}

  private head: ModelHead | null = null;
  private index: ReadonlyMap<string, number> = new Map();
  private readonly rows: Row[] = [];
  // The languages that need a form, one set for the rows that share it.
  private readonly neededSets = new Map<string, ReadonlySet<string>>();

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
    const { ints, text } = part;
    const store = new CellStore(part.latin, part.wide, part.starts, part.lengths, this.files);
    const { lengths } = store;
    let i = 0;
    let t = 0;
    let slot = 0;
    const str = () => {
      const n = ints[i++];
      const s = text.slice(t, t + n);
      t += n;
      return s;
    };
    const languageCount = head.languages.length;
    const cells = () => {
      const first = slot;
      for (let l = 0; l < languageCount; l++, slot++) {
        if (lengths[slot] <= IN_FILES && !this.files) throw new Error("a text in the files read, without them");
        if (lengths[slot] !== MADE) continue;
        const kind = KINDS[ints[i++]];
        const value = str();
        store.keep(slot, ints[i++] === 1 ? { kind, value, reason: str() } : { kind, value });
      }
      return new StoredCells(this.index, store, first);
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
        let neededBy: ReadonlySet<string> | undefined;
        if (neededCount >= 0) {
          const needed = Array.from(ints.subarray(i, i + neededCount));
          i += neededCount;
          const key = needed.join();
          neededBy = this.neededSets.get(key);
          if (!neededBy) this.neededSets.set(key, (neededBy = new Set(needed.map((n) => head.languages[n]))));
        }
        const variantCells = cells();
        variants.push(neededBy === undefined ? { suffix, label, values: variantCells } : { suffix, label, values: variantCells, neededBy });
      }
      const row: Row = {
        rowId: formatRowId(namespace, keyPath),
        namespace,
        keyPath,
        isPluralGroup: (flags & PLURAL) !== 0,
        variants: variantCount === 0 ? NO_VARIANTS : variants,
        values,
      };
      this.rows.push((flags & OWN_KEY) !== 0 ? { ...row, ownKey: true } : row);
    }
    if (slot !== lengths.length) throw new Error(`a batch of ${lengths.length} cells held ${slot}`);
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
