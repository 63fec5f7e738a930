import { describe, expect, it } from "vitest";
import { patchLocaleFile } from "./localeWriter";
import { OrderedMap, parseOrderedJson, type JsonValue } from "./orderedJson";

// Generated documents, printed by this file's own canonical printer, patched, and checked
// against the same edits applied to the generated tree.

type Gen =
  | { t: "obj"; pairs: [string, Gen][] }
  | { t: "arr"; items: Gen[]; inline: boolean }
  | { t: "str"; v: string }
  | { t: "num"; v: number }
  | { t: "bool"; v: boolean }
  | { t: "null" };

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const KEY_PARTS = ["a", "title", "menu", "Item", "_one", "__proto__", "constructor", "10", "0", "é", "日本", "😀", "sp ace", 'q"t', "b\\s", "x-y", ""];
const TEXT_PARTS = ["Hello", " ", "world", "é", "日本語", "😀", "e\u0301", '"', "\\", "\n", "\t", "\u0001", "\u2028", "/", "{x}", "%s", ","];

class Rng {
  constructor(readonly next: () => number) {}
  int(n: number): number {
    return Math.floor(this.next() * n);
  }
  pick<T>(list: readonly T[]): T {
    return list[this.int(list.length)];
  }
  chance(p: number): boolean {
    return this.next() < p;
  }
  text(): string {
    let s = "";
    const n = this.int(4);
    for (let i = 0; i < n; i++) s += this.pick(TEXT_PARTS);
    return s;
  }
  key(flat: boolean): string {
    const k = this.pick(KEY_PARTS) + (this.chance(0.5) ? this.pick(KEY_PARTS) : "");
    return flat && this.chance(0.2) ? k + ".dot" : k;
  }
}

function genLeaf(r: Rng): Gen {
  const x = r.next();
  if (x < 0.7) return { t: "str", v: r.text() };
  if (x < 0.85) return { t: "num", v: r.chance(0.5) ? r.int(100000) - 500 : Math.round(r.next() * 1e6) / 100 };
  if (x < 0.95) return { t: "bool", v: r.chance(0.5) };
  return { t: "null" };
}

function genObject(r: Rng, depth: number, flat: boolean): Gen {
  const pairs: [string, Gen][] = [];
  const seen = new Set<string>();
  const n = r.int(depth === 0 ? 7 : 4) + (depth === 0 ? 1 : 0);
  for (let i = 0; i < n; i++) {
    const key = r.key(flat);
    if (seen.has(key)) continue;
    seen.add(key);
    pairs.push([key, flat ? genLeaf(r) : genValue(r, depth + 1)]);
  }
  return { t: "obj", pairs };
}

function genValue(r: Rng, depth: number): Gen {
  const x = r.next();
  if (depth < 4 && x < 0.2) return genObject(r, depth, false);
  if (depth < 4 && x < 0.3) {
    const items: Gen[] = [];
    const n = r.int(4);
    for (let i = 0; i < n; i++) items.push(r.chance(0.2) ? genValue(r, depth + 1) : genLeaf(r));
    return { t: "arr", items, inline: r.chance(0.5) };
  }
  return genLeaf(r);
}

function inlineable(g: Gen): boolean {
  if (g.t === "obj") return g.pairs.length === 0;
  if (g.t === "arr") return g.items.every(inlineable);
  return true;
}

function scalar(g: Gen): string {
  switch (g.t) {
    case "str":
      return JSON.stringify(g.v);
    case "num":
      return JSON.stringify(g.v);
    case "bool":
      return String(g.v);
    default:
      return "null";
  }
}

function print(g: Gen, unit: string, eol: string, depth: number): string {
  if (g.t === "obj") {
    if (g.pairs.length === 0) return "{}";
    const inner = unit.repeat(depth + 1);
    const members = g.pairs.map(([k, v]) => inner + JSON.stringify(k) + ": " + print(v, unit, eol, depth + 1));
    return "{" + eol + members.join("," + eol) + eol + unit.repeat(depth) + "}";
  }
  if (g.t === "arr") {
    if (g.items.length === 0) return "[]";
    if (g.inline && inlineable(g)) return "[" + g.items.map((i) => print(i, unit, eol, depth + 1)).join(", ") + "]";
    const inner = unit.repeat(depth + 1);
    const items = g.items.map((i) => inner + print(i, unit, eol, depth + 1));
    return "[" + eol + items.join("," + eol) + eol + unit.repeat(depth) + "]";
  }
  return scalar(g);
}

function clone(g: Gen): Gen {
  if (g.t === "obj") return { t: "obj", pairs: g.pairs.map(([k, v]) => [k, clone(v)]) };
  if (g.t === "arr") return { t: "arr", items: g.items.map(clone), inline: g.inline };
  return { ...g };
}

interface Leaf {
  path: string[];
  value: Gen;
}

function leaves(g: Gen, path: string[] = [], out: Leaf[] = []): Leaf[] {
  if (g.t === "obj") g.pairs.forEach(([k, v]) => leaves(v, [...path, k], out));
  else if (g.t === "arr") g.items.forEach((v, i) => leaves(v, [...path, String(i)], out));
  else out.push({ path, value: g });
  return out;
}

function objects(g: Gen, path: string[] = [], out: { path: string[]; node: Extract<Gen, { t: "obj" }> }[] = []) {
  if (g.t === "obj") {
    out.push({ path, node: g });
    g.pairs.forEach(([k, v]) => objects(v, [...path, k], out));
  } else if (g.t === "arr") {
    g.items.forEach((v, i) => objects(v, [...path, String(i)], out));
  }
  return out;
}

function nodeAt(g: Gen, path: readonly string[]): Gen | undefined {
  let c: Gen | undefined = g;
  for (const seg of path) {
    if (c?.t === "obj") c = c.pairs.find(([k]) => k === seg)?.[1];
    else if (c?.t === "arr") c = c.items[Number(seg)];
    else return undefined;
  }
  return c;
}

function setAt(g: Gen, path: readonly string[], v: string): void {
  let c = g;
  for (let i = 0; i < path.length - 1; i++) {
    const seg = path[i];
    if (c.t === "arr") {
      c = c.items[Number(seg)];
      continue;
    }
    if (c.t !== "obj") throw new Error("generator walked into a leaf");
    let child = c.pairs.find(([k]) => k === seg)?.[1];
    if (!child) {
      child = { t: "obj", pairs: [] };
      c.pairs.push([seg, child]);
    }
    c = child;
  }
  const last = path[path.length - 1];
  if (c.t === "arr") c.items[Number(last)] = { t: "str", v };
  else if (c.t === "obj") {
    const at = c.pairs.findIndex(([k]) => k === last);
    if (at >= 0) c.pairs[at][1] = { t: "str", v };
    else c.pairs.push([last, { t: "str", v }]);
  }
}

function without(g: Gen, doomed: ReadonlySet<Gen>): Gen {
  if (g.t === "obj") return { t: "obj", pairs: g.pairs.filter(([, v]) => !doomed.has(v)).map(([k, v]) => [k, without(v, doomed)]) };
  if (g.t === "arr") return { t: "arr", inline: g.inline, items: g.items.filter((v) => !doomed.has(v)).map((v) => without(v, doomed)) };
  return g;
}

// Member order and values of a parsed document, comparable with `shape` of a generated tree.
function parsedShape(v: JsonValue): unknown {
  if (v instanceof OrderedMap) return v.entries().map(([k, x]) => [k, parsedShape(x)]);
  if (Array.isArray(v)) return { items: v.map(parsedShape) };
  return v;
}

function shape(g: Gen): unknown {
  if (g.t === "obj") return g.pairs.map(([k, v]) => [k, shape(v)]);
  if (g.t === "arr") return { items: g.items.map(shape) };
  return g.t === "null" ? null : g.v;
}

const STYLES = [
  { unit: "  ", eol: "\n" },
  { unit: "    ", eol: "\r\n" },
  { unit: "\t", eol: "\n" },
  { unit: "\t", eol: "\r\n" },
  { unit: "  ", eol: "\r\n" },
  { unit: "    ", eol: "\n" },
];
const SEEDS = Array.from({ length: 40 }, (_, i) => 1000 + i);
const FILE = { language: "en", namespace: "common", path: "common.json" };

function generate(seed: number) {
  const r = new Rng(mulberry32(seed));
  const flat = r.chance(0.25);
  const doc = genObject(r, 0, flat);
  const style = r.pick(STYLES);
  const finalNewline = r.chance(0.7);
  const text = print(doc, style.unit, style.eol, 0) + (finalNewline ? style.eol : "");
  return { r, flat, doc, style, finalNewline, text };
}

function sep(path: readonly string[]): string {
  return path.join(".");
}

describe("patchLocaleFile on generated documents", () => {
  it.each(SEEDS)("seed %i: output parses to the edited document, keeps order and style", (seed) => {
    for (let round = 0; round < 8; round++) {
      const { r, flat, doc, style, finalNewline, text } = generate(seed * 100 + round);
      const expected = clone(doc);
      const drafts = new Map<string, string>();
      const nested = flat ? false : r.chance(0.5);
      // Without the setting the writer nests only when a top-level member is a container.
      const nesting = nested || (doc.t === "obj" && doc.pairs.some(([, v]) => v.t === "obj" || v.t === "arr"));

      for (const leaf of leaves(doc)) {
        if (!r.chance(0.3)) continue;
        const v = r.text();
        drafts.set(sep(leaf.path), v);
        setAt(expected, leaf.path, v);
      }
      if (nesting) {
        for (const { path, node } of objects(doc)) {
          if (!r.chance(0.3)) continue;
          const segs = ["new" + r.int(1000)];
          if (r.chance(0.5)) segs.push("deep" + r.int(10));
          if (node.pairs.some(([k]) => k === segs[0])) continue;
          const v = r.text();
          drafts.set(sep([...path, ...segs]), v);
          setAt(expected, [...path, ...segs], v);
        }
      } else if (r.chance(0.7)) {
        // Flat files take a key with separators as one member name.
        drafts.set("added.key", "v");
        setAt(expected, ["added.key"], "v");
      }

      const deletions = new Set<string>();
      const doomed = new Set<Gen>();
      const candidates = !nesting ? leaves(expected).filter((l) => l.path.length === 1) : [...leaves(expected), ...objects(expected).slice(1)];
      for (const c of candidates) {
        if (!r.chance(0.15)) continue;
        deletions.add(sep(c.path));
        const node = nodeAt(expected, c.path)!;
        // An object holds other keys, so a deletion that reaches one leaves it.
        if (node.t !== "obj") doomed.add(node);
      }
      const after = without(expected, doomed);

      const out = patchLocaleFile(text, FILE, drafts, deletions, { format: { nested, keySeparator: "." } });
      const context = `seed ${seed * 100 + round}\n${text}\n--- drafts ${JSON.stringify([...drafts])} deletions ${JSON.stringify([...deletions])}\n${out.text}`;

      expect(out.unplacedDrafts, context).toEqual([]);
      expect(out.unplacedDeletions, context).toEqual([]);
      expect(JSON.parse(out.text), context).toEqual(JSON.parse(print(after, "  ", "\n", 0)));
      expect(parsedShape(parseOrderedJson(out.text)), context).toEqual(shape(after));

      expect(out.text.endsWith(style.eol), context).toBe(finalNewline);
      const lines = out.text.split(style.eol);
      if (style.eol === "\r\n") expect(lines.every((l) => !l.includes("\n")), context).toBe(true);
      else expect(out.text.includes("\r"), context).toBe(false);
      for (const line of lines) {
        const lead = /^[ \t]*/.exec(line)![0];
        expect(lead, context).toBe(style.unit.repeat(lead.length / style.unit.length));
      }
    }
  });

  it.each(SEEDS)("seed %i: one changed value changes only its own line", (seed) => {
    for (let round = 0; round < 8; round++) {
      const { r, flat, doc, style, text } = generate(seed * 100 + round + 50);
      const all = leaves(doc);
      if (all.length === 0) continue;
      const leaf = r.pick(all);
      const nested = flat ? false : r.chance(0.5);
      const format = { nested, keySeparator: "." };

      const old = leaf.value.t === "str" ? leaf.value.v : null;
      const same = old === null ? null : patchLocaleFile(text, FILE, new Map([[sep(leaf.path), old]]), new Set(), { format });
      if (same) expect(same.text, `seed ${seed} round ${round}`).toBe(text);

      const changed = old === "changed" ? "changed again" : "changed";
      const out = patchLocaleFile(text, FILE, new Map([[sep(leaf.path), changed]]), new Set(), { format });
      const before = text.split(style.eol);
      const after = out.text.split(style.eol);
      const context = `seed ${seed} round ${round}\n${text}\n---\n${out.text}`;
      expect(after.length, context).toBe(before.length);
      const differing = before.map((l, i) => (l === after[i] ? -1 : i)).filter((i) => i >= 0);
      expect(differing.length, context).toBe(1);
      expect(after[differing[0]], context).toContain(JSON.stringify(changed));
    }
  });
});
