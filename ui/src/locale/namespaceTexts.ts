// The texts of one namespace as the files are read: each key path gets an index once, and every
// language a column of texts by that index; with them, the cells that files disagree on.
import { leafText } from "./localeReader";

// The keys of one namespace, each with an index, and per language the texts by key index
// (undefined: no text). Key paths are hashed once, when a file is read; everything after
// works on indexes.
export interface NamespaceTexts {
  keyIndex: Map<string, number>;
  keys: string[];
  byLanguage: Map<string, (string | undefined)[]>;
  /** The nested files' member names as a tree, so a key path is joined and hashed only when first seen. */
  tree: KeyNode;
  /** Each language's file path. */
  paths: Map<string, string>;
  /** Names that one file holds as a text and another as an object or array, with their key paths. */
  mixed: Map<KeyNode, string>;
}

// One member name of a nested file: its key index when it has held a text, and the names below it.
interface KeyNode {
  index: number;
  children: Map<string, KeyNode> | null;
  /** The languages whose file holds an empty object or array here. */
  emptyIn?: Set<string>;
}

export const newKeyNode = (): KeyNode => ({ index: -1, children: null });

export function keyAt(ns: NamespaceTexts, path: string): number {
  let at = ns.keyIndex.get(path);
  if (at === undefined) {
    at = ns.keys.length;
    ns.keyIndex.set(path, at);
    ns.keys.push(path);
  }
  return at;
}

// Walks a nested file through the namespace's member tree, storing each text at its key index.
// Paths are built per object, and per text only when the tree has not met that text's name yet.
export function fillNested(ns: NamespaceTexts, node: KeyNode, value: object, prefix: string | null, sep: string, target: (string | undefined)[], language: string): void {
  const children = (node.children ??= new Map());
  const visit = (name: string, child: unknown) => {
    let next = children.get(name);
    if (!next) children.set(name, (next = newKeyNode()));
    if (typeof child === "object" && child !== null) {
      const path = prefix === null ? name : prefix + sep + name;
      // A text here in another file: the two cannot both be saved.
      if (next.index >= 0) ns.mixed.set(next, path);
      if (Object.keys(child).length === 0) (next.emptyIn ??= new Set()).add(language);
      fillNested(ns, next, child, path, sep, target, language);
      return;
    }
    if (next.index < 0) next.index = keyAt(ns, prefix === null ? name : prefix + sep + name);
    if (next.children !== null && !ns.mixed.has(next)) ns.mixed.set(next, ns.keys[next.index]);
    target[next.index] = leafText(child);
  };
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) visit(String(i), value[i]);
  } else {
    const obj = value as Record<string, unknown>;
    for (const key of Object.keys(obj)) visit(key, obj[key]);
  }
}

export type TextColumns = readonly ((string | undefined)[] | undefined)[];

// The cells that cannot hold a text (key index → language position → why), where one file holds a
// key as a text and another holds keys below it: a text on the way has no place for keys below it,
// and an object or array has no place for a text.
export function blockedCells(ns: NamespaceTexts, texts: TextColumns, languages: readonly string[]): Map<number, Map<number, string>> {
  const out = new Map<number, Map<number, string>>();
  const block = (keyIndex: number, language: number, reason: string) => {
    let byLanguage = out.get(keyIndex);
    if (!byLanguage) out.set(keyIndex, (byLanguage = new Map()));
    if (!byLanguage.has(language)) byLanguage.set(language, reason);
  };
  for (const [node, path] of ns.mixed) {
    const below: number[] = [];
    let allIndexes = true;
    const walk = (n: KeyNode) => {
      for (const [name, child] of n.children ?? []) {
        if (n === node && !/^(?:0|[1-9]\d*)$/.test(name)) allIndexes = false;
        if (child.index >= 0) below.push(child.index);
        walk(child);
      }
    };
    walk(node);
    languages.forEach((language, i) => {
      const column = texts[i];
      const file = ns.paths.get(language) ?? language;
      const holdsText = node.index >= 0 && column?.[node.index] !== undefined;
      if (holdsText) {
        for (const k of below) {
          if (column?.[k] === undefined) block(k, i, `${file} holds ${path} as a single text, so it has no place for ${ns.keys[k]}.`);
        }
        return;
      }
      const holdsKeys = node.emptyIn?.has(language) === true || below.some((k) => column?.[k] !== undefined);
      if (holdsKeys && node.index >= 0) {
        block(node.index, i, `${file} holds ${path} as ${allIndexes ? "a list" : "a group of keys"}, so it has no place for a single text there.`);
      }
    });
  }
  return out;
}
