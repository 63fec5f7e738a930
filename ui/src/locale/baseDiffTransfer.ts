// A comparison's compact form for the way from a worker to the page. Maps and sets of thousands of
// rows cost the page long to rebuild when they arrive; texts cost little. So each changed row
// travels as one JSON text, decoded only when something asks for that row, and the fingerprints
// travel worked out. Parts arrive namespace after namespace; each makes a new comparison that
// holds every part so far, without copying what came before.
import { diffFingerprints, type BaseDiff, type RemovedRow, type RowChange, type RowFingerprint } from "./baseDiff";

/** Some namespaces' rows of a comparison, in its order. */
export interface BaseDiffPart {
  rowIds: string[];
  /** Each changed row's texts as JSON, one per line (JSON text holds no raw line feed). */
  rows: string;
  /** Each changed row's fingerprint, one per line. */
  rowFingerprints: string;
  syntheticRows: RemovedRow[];
  syntheticFingerprints: string[];
}

type Pairs = [string, string][];
type EncodedRow = [added: string[], modified: string[], removed: string[], base: Pairs, current: Pairs, variants?: [string, Pairs, Pairs][]];

function encodeRow(row: RowChange): string {
  const encoded: EncodedRow = [[...row.added], [...row.modified], [...row.removed], [...row.baseValues], [...row.currentValues]];
  if (row.variants) encoded[5] = row.variants.map((v): [string, Pairs, Pairs] => [v.suffix, [...v.baseValues], [...v.currentValues]]);
  return JSON.stringify(encoded);
}

function decodeRow(text: string): RowChange {
  const [added, modified, removed, base, current, variants] = JSON.parse(text) as EncodedRow;
  const row = {
    added: new Set(added),
    modified: new Set(modified),
    removed: new Set(removed),
    baseValues: new Map(base),
    currentValues: new Map(current),
  };
  if (!variants) return row;
  return { ...row, variants: variants.map(([suffix, b, c]) => ({ suffix, baseValues: new Map(b), currentValues: new Map(c) })) };
}

/** The compact form of a comparison (of some namespaces). */
export function encodeBaseDiffPart(diff: BaseDiff): BaseDiffPart {
  const rowIds: string[] = [];
  const rows: string[] = [];
  const fingerprints = diffFingerprints(diff);
  for (const [rowId, change] of diff.rowMeta) {
    rowIds.push(rowId);
    rows.push(encodeRow(change));
  }
  const rowCount = rowIds.length;
  return {
    rowIds,
    rows: rows.join("\n"),
    rowFingerprints: fingerprints
      .slice(0, rowCount)
      .map((f) => f.fingerprint)
      .join("\n"),
    syntheticRows: [...diff.syntheticRows],
    syntheticFingerprints: fingerprints.slice(rowCount).map((f) => f.fingerprint),
  };
}

// What every comparison made from one stream shares: the rows only grow, so a comparison keeps
// how many it holds and sees only those.
interface Shared {
  ids: string[];
  texts: string[];
  index: Map<string, number>;
  decoded: Map<number, RowChange>;
}

function iterate<T>(items: Iterable<T>): MapIterator<T> {
  return items[Symbol.iterator]() as unknown as MapIterator<T>;
}

class RowIdsView implements ReadonlySet<string> {
  constructor(
    private readonly shared: Shared,
    readonly size: number,
  ) {}
  has(rowId: string): boolean {
    const at = this.shared.index.get(rowId);
    return at !== undefined && at < this.size;
  }
  forEach(fn: (value: string, key: string, set: ReadonlySet<string>) => void): void {
    for (const id of this.keys()) fn(id, id, this);
  }
  keys(): SetIterator<string> {
    return iterate(this.shared.ids.slice(0, this.size)) as unknown as SetIterator<string>;
  }
  values(): SetIterator<string> {
    return this.keys();
  }
  entries(): SetIterator<[string, string]> {
    return iterate(this.shared.ids.slice(0, this.size).map((id): [string, string] => [id, id])) as unknown as SetIterator<[string, string]>;
  }
  [Symbol.iterator](): SetIterator<string> {
    return this.keys();
  }
}

class RowMetaView implements ReadonlyMap<string, RowChange> {
  constructor(
    private readonly shared: Shared,
    readonly size: number,
  ) {}
  private at(i: number): RowChange {
    let row = this.shared.decoded.get(i);
    if (!row) this.shared.decoded.set(i, (row = decodeRow(this.shared.texts[i])));
    return row;
  }
  has(rowId: string): boolean {
    const at = this.shared.index.get(rowId);
    return at !== undefined && at < this.size;
  }
  get(rowId: string): RowChange | undefined {
    const at = this.shared.index.get(rowId);
    return at !== undefined && at < this.size ? this.at(at) : undefined;
  }
  forEach(fn: (value: RowChange, key: string, map: ReadonlyMap<string, RowChange>) => void): void {
    for (const [id, row] of this.entries()) fn(row, id, this);
  }
  *#entries(): Generator<[string, RowChange]> {
    for (let i = 0; i < this.size; i++) yield [this.shared.ids[i], this.at(i)];
  }
  entries(): MapIterator<[string, RowChange]> {
    return iterate(this.#entries());
  }
  keys(): MapIterator<string> {
    return iterate(this.shared.ids.slice(0, this.size));
  }
  values(): MapIterator<RowChange> {
    return iterate(Array.from(this.#entries(), ([, row]) => row));
  }
  [Symbol.iterator](): MapIterator<[string, RowChange]> {
    return this.entries();
  }
}

/** Gathers the parts of one comparison as they arrive. */
export class BaseDiffStream {
  private readonly shared: Shared = { ids: [], texts: [], index: new Map(), decoded: new Map() };
  private readonly rowFingerprints: RowFingerprint[] = [];
  private syntheticRows: RemovedRow[] = [];
  private syntheticFingerprints: RowFingerprint[] = [];

  /** Takes one more part; gives the comparison of every part so far. */
  add(part: BaseDiffPart): BaseDiff {
    const { ids, texts, index } = this.shared;
    const rows = part.rowIds.length === 0 ? [] : part.rows.split("\n");
    const fingerprints = part.rowIds.length === 0 ? [] : part.rowFingerprints.split("\n");
    part.rowIds.forEach((rowId, i) => {
      index.set(rowId, ids.length);
      ids.push(rowId);
      texts.push(rows[i]);
      this.rowFingerprints.push({ rowId, fingerprint: fingerprints[i] });
    });
    this.syntheticRows = [...this.syntheticRows, ...part.syntheticRows];
    this.syntheticFingerprints = [
      ...this.syntheticFingerprints,
      ...part.syntheticRows.map((row, i) => ({ rowId: row.rowId, fingerprint: part.syntheticFingerprints[i] })),
    ];
    return {
      changedRowIds: new RowIdsView(this.shared, ids.length),
      rowMeta: new RowMetaView(this.shared, ids.length),
      syntheticRows: this.syntheticRows,
      fingerprints: [...this.rowFingerprints, ...this.syntheticFingerprints],
    };
  }
}
