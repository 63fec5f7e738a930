// A comparison's compact form for the way from a worker to the page. Maps and sets of thousands of
// rows cost the page long to rebuild when they arrive; texts cost little. So each changed row
// travels as its fingerprint, a JSON text that holds all of the row (its languages and texts,
// sorted by language), decoded only when something asks for that row. Parts arrive namespace after
// namespace; each makes a new comparison that holds every part so far, without copying what came
// before.
import { diffFingerprints, type BaseDiff, type RemovedRow, type RowChange, type RowFingerprint } from "../baseDiff";

/** Some namespaces' rows of a comparison, in its order. */
export interface BaseDiffPart {
  rowIds: string[];
  /** Each changed row's fingerprint, one per line (JSON text holds no raw line feed). */
  rowFingerprints: string;
  syntheticRows: RemovedRow[];
  syntheticFingerprints: string[];
}

type Pairs = [string, string][];

/** What a changed row's fingerprint holds (see `rowFingerprint`). */
interface FingerprintFields {
  added: string[];
  modified: string[];
  removed: string[];
  baseValues: Pairs;
  currentValues: Pairs;
  variants?: [string, Pairs, Pairs][];
}

function decodeRow(fingerprint: string): RowChange {
  const { added, modified, removed, baseValues, currentValues, variants } = JSON.parse(fingerprint) as FingerprintFields;
  const row = {
    added: new Set(added),
    modified: new Set(modified),
    removed: new Set(removed),
    baseValues: new Map(baseValues),
    currentValues: new Map(currentValues),
  };
  if (!variants) return row;
  return { ...row, variants: variants.map(([suffix, b, c]) => ({ suffix, baseValues: new Map(b), currentValues: new Map(c) })) };
}

/** The compact form of a comparison (of some namespaces). */
export function encodeBaseDiffPart(diff: BaseDiff): BaseDiffPart {
  const rowIds = [...diff.rowMeta.keys()];
  const fingerprints = diffFingerprints(diff);
  const rowCount = rowIds.length;
  return {
    rowIds,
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
  fingerprints: string[];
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
    if (!row) this.shared.decoded.set(i, (row = decodeRow(this.shared.fingerprints[i])));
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
  private readonly shared: Shared = { ids: [], fingerprints: [], index: new Map(), decoded: new Map() };
  private readonly rowFingerprints: RowFingerprint[] = [];
  private syntheticRows: RemovedRow[] = [];
  private syntheticFingerprints: RowFingerprint[] = [];

  /** Takes one more part; gives the comparison of every part so far. */
  add(part: BaseDiffPart): BaseDiff {
    const { ids, fingerprints, index } = this.shared;
    const texts = part.rowIds.length === 0 ? [] : part.rowFingerprints.split("\n");
    part.rowIds.forEach((rowId, i) => {
      index.set(rowId, ids.length);
      ids.push(rowId);
      fingerprints.push(texts[i]);
      this.rowFingerprints.push({ rowId, fingerprint: texts[i] });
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
