// What earlier runs left for a save to finish, as git tells it: the project's locale files that
// differ from HEAD and the commits origin does not have yet. A run that stopped midway (and the
// restart or reload after it) leaves nothing else to go by.
import { parseCellKey, rowIdReader } from "@/editor/model/cellKeys";
import type { DeletionSet, DraftMap } from "@/editor/model/drafts";
import type { LocaleFile } from "@/editor/model/types";
import { fileKey, newLocaleFile, type SaveProject } from "./savePlan";
import type { LocaleChanges } from "./saveTypes";

export interface Leftovers {
  /** Changed locale files this save does not write: committed as they are on disk. */
  carried: string[];
  /** Locale files HEAD lacks that the editor neither shows nor has drafts for: removed again. */
  removed: string[];
  unpushedCount: number;
}

/** A repository-relative path as git writes it: no empty or "." parts, ".." worked out. */
export function gitPath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === ".." && parts.length > 0 && parts.at(-1) !== "..") parts.pop();
    else parts.push(part);
  }
  return parts.join("/");
}

/**
 * Sorts git's changes against what this save writes (`written`, paths) and what the editor
 * loaded: a changed file the save writes needs nothing more; another that the editor shows,
 * or that HEAD has, is carried into the commit; a file HEAD lacks and the editor knows nothing
 * of was made by an earlier run whose drafts are gone, and is removed.
 */
export function leftoversOf(changes: LocaleChanges, written: Iterable<string>, localeFiles: readonly LocaleFile[]): Leftovers {
  const writes = new Set([...written].map(gitPath));
  const loaded = new Set(localeFiles.map((f) => gitPath(f.path)));
  const carried: string[] = [];
  const removed: string[] = [];
  for (const { path, inHead } of changes.files) {
    if (writes.has(gitPath(path))) continue;
    if (inHead || loaded.has(gitPath(path))) carried.push(path);
    else removed.push(path);
  }
  return { carried, removed, unpushedCount: changes.unpushedCount };
}

/** The files the drafts and deletions touch: the loaded file, or the one a draft would create. */
export function editedPaths(drafts: DraftMap, deletions: DeletionSet, localeFiles: readonly LocaleFile[], project: SaveProject): string[] {
  const loaded = new Map(localeFiles.map((f) => [fileKey(f.language, f.namespace), f.path]));
  const readRowId = rowIdReader(localeFiles.map((f) => f.namespace));
  const paths = new Set<string>();
  const add = (cellKey: string, creates: boolean) => {
    const { language, rowId } = parseCellKey(cellKey);
    const key = fileKey(language, readRowId(rowId)?.namespace ?? rowId);
    const path = loaded.get(key) ?? (creates ? newLocaleFile(key, localeFiles, project).path : undefined);
    if (path !== undefined) paths.add(path);
  };
  for (const cellKey of drafts.keys()) add(cellKey, true);
  for (const cellKey of deletions) add(cellKey, false);
  return [...paths];
}
