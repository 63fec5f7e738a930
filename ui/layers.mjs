/* global process, console */
// The interface's layers: each top-level folder of src/ and the folders it may import, directly or
// through them. Imports go down only, so no two folders import each other and no circle forms.
// `npm run lint` runs this file: it fails on an import against the direction and prints the figures.
// Tests, test-support/ and fixtures are free to import anything.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

/** Folder → the folders it uses, bottom to top. */
export const LAYERS = {
  // Shared: the window shell's transport, helpers with the command map, plain components.
  shell: [],
  lib: ["shell"],
  components: ["lib"],
  // The domain: locale files, their model, drafts, the comparison with a base.
  locale: ["lib"],
  // State below the features: the settings store, then what one editing session shares.
  settings: ["components", "locale"],
  editing: ["settings"],
  // Features.
  config: ["editing", "components"],
  git: ["config"],
  clones: ["git"],
  checkout: ["clones"],
  prs: ["checkout"],
  save: ["git"],
  ai: ["editing", "components"],
  editor: ["ai", "prs", "save", "checkout"],
  overview: ["editor"],
  "env-check": ["clones"],
  // The top: routes and the screens that compose features.
  app: ["overview", "env-check"],
  ".": ["app"],
};

/** The folders that no feature may be imported into. */
export const SHARED = ["shell", "lib", "components"];

const isTestFile = (path) => /\.test\.tsx?$/.test(path) || /\.fixture\.tsx?$/.test(path) || /(^|\/)(test-support|__fixtures__|__golden__)\//.test(path);

/** Each folder's reach: itself and every folder below it through the table; throws on a circle or an unknown folder. */
export function reachOf(layers) {
  const reach = new Map();
  const visiting = new Set();
  const visit = (name, path) => {
    if (!(name in layers)) throw new Error(`layer table: ${path.at(-1) ?? name} uses ${name}, which it doesn't declare`);
    if (reach.has(name)) return reach.get(name);
    if (visiting.has(name)) throw new Error(`layer table: a circle: ${[...path, name].join(" → ")}`);
    visiting.add(name);
    const set = new Set([name]);
    for (const dep of layers[name]) for (const r of visit(dep, [...path, name])) set.add(r);
    visiting.delete(name);
    reach.set(name, set);
    return set;
  };
  for (const name of Object.keys(layers)) visit(name, []);
  return reach;
}

/** The top-level folder of a path below src ("." for a file directly in it). */
const folderOf = (pathInSrc) => (pathInSrc.includes("/") ? pathInSrc.slice(0, pathInSrc.indexOf("/")) : ".");

/**
 * Every import between top-level folders of `files` (path below src → text), type imports and
 * dynamic imports included, with the breaches of `layers` and the figures.
 */
export function checkLayers(files, layers = LAYERS) {
  const reach = reachOf(layers);
  const breaches = [];
  const counts = new Map();
  for (const [path, text] of Object.entries(files)) {
    if (isTestFile(path) || !/\.tsx?$/.test(path)) continue;
    const from = folderOf(path);
    if (!reach.has(from)) {
      breaches.push(`${path}: folder ${from} is not in the layer table`);
      continue;
    }
    for (const { fileName: spec } of ts.preProcessFile(text, true, true).importedFiles) {
      let target;
      if (spec.startsWith("@/")) target = spec.slice(2);
      else if (spec.startsWith(".")) target = relative(".", join(dirname(path), spec));
      else continue;
      if (target.startsWith("..")) {
        breaches.push(`${path}: imports ${spec}, outside src`);
        continue;
      }
      const to = folderOf(target);
      if (to === from) continue;
      const pair = `${from} → ${to}`;
      counts.set(pair, (counts.get(pair) ?? 0) + 1);
      if (!reach.get(from).has(to)) breaches.push(`${path}: imports ${spec}, but ${from} may not use ${to}`);
    }
  }
  return { breaches, figures: figuresOf(counts) };
}

/** Imports across folders, shared → feature imports, pairs importing each other, and circles. */
function figuresOf(counts) {
  const edges = new Map();
  let across = 0;
  let sharedToFeature = 0;
  for (const [pair, n] of counts) {
    const [from, to] = pair.split(" → ");
    across += n;
    if (SHARED.includes(from) && !SHARED.includes(to)) sharedToFeature += n;
    if (!edges.has(from)) edges.set(from, new Set());
    edges.get(from).add(to);
  }
  const uses = (a, b) => edges.get(a)?.has(b) ?? false;
  const nodes = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((s) => [...s])])].sort();
  const pairs = [];
  for (const a of nodes) for (const b of nodes) if (a < b && uses(a, b) && uses(b, a)) pairs.push(`${a} ↔ ${b}`);
  return { across, sharedToFeature, pairs, circles: circlesOf(nodes, uses) };
}

/** The strongly connected groups of more than one folder (Tarjan). */
function circlesOf(nodes, uses) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const circles = [];
  const connect = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    for (const w of nodes) {
      if (!uses(v, w)) continue;
      if (!index.has(w)) {
        connect(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (stack.includes(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const group = [];
    let w;
    do {
      w = stack.pop();
      group.push(w);
    } while (w !== v);
    if (group.length > 1) circles.push(group.sort());
  };
  for (const v of nodes) if (!index.has(v)) connect(v);
  return circles;
}

function readSources(src) {
  const files = {};
  for (const path of readdirSync(src, { recursive: true, encoding: "utf8" })) {
    if (/\.tsx?$/.test(path)) files[path.split("\\").join("/")] = readFileSync(join(src, path), "utf8");
  }
  return files;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const src = join(dirname(fileURLToPath(import.meta.url)), "src");
  const { breaches, figures } = checkLayers(readSources(src));
  console.log(
    `layers: ${figures.across} imports across folders; shared → feature: ${figures.sharedToFeature}; ` +
      `folders importing each other: ${figures.pairs.length}; circles: ${figures.circles.length}`,
  );
  for (const b of breaches) console.error(`layers: ${b}`);
  if (breaches.length > 0) process.exit(1);
}
