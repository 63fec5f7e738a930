// Turns the editor's drafts and pending deletions into the new texts of the files they touch.

import { parseCellKey, rowIdReader, type RowIdReader } from "@/locale/cellKeys";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import { deletionPath, patchLocaleFile } from "@/locale/localeWriter";
import { splitByteOrderMark } from "@/locale/orderedJson";
import type { LocaleFile, LocaleFormat } from "@/locale/types";

/** What planning reads of the project configuration. */
export interface SaveProject {
  localesDir: string;
  sourceLanguage: string;
  format: LocaleFormat;
  branchPrefix: string;
}

/** One file to write, with the text it was patched from (null: the file did not exist). */
export interface PlannedFile {
  path: string;
  contents: string;
  expectedContents: string | null;
}

/** An edit the writer could not place in its file; it stays pending. */
export interface UnplacedEdit {
  cellKey: string;
  path: string;
  kind: "draft" | "deletion";
  /** The key's path as the grid shows it (a plural form's suffix included). */
  keyPath: string;
  /** Why it has no place in the file, in words. */
  reason: string;
}

export interface SavePlan {
  files: PlannedFile[];
  /** The drafts whose text is now in a written file. */
  committedDrafts: Map<string, string>;
  /** The pending deletions that are done once the files are saved (unplaced ones excluded). */
  committedDeletions: string[];
  unplaced: UnplacedEdit[];
  /** Loaded files with edits whose text already holds them; not planned unless in `offered`. */
  unchangedPaths: string[];
}

export const NO_CHANGES_MESSAGE = "No changes to save — every draft matches the on-disk value.";

/** The identity of one locale file within a project. */
export function fileKey(language: string, namespace: string): string {
  return `${language}::${namespace}`;
}

interface ParsedCell {
  fileKey: string;
  language: string;
  namespace: string;
  keyPath: string;
  variantSuffix?: string;
}

function parseEditKey(cellKey: string, readRowId: RowIdReader): ParsedCell | null {
  const { language, rowId, variantSuffix } = parseCellKey(cellKey);
  const row = readRowId(rowId);
  if (!row) return null;
  return { fileKey: fileKey(language, row.namespace), language, ...row, variantSuffix };
}

function splitFileKey(key: string): { language: string; namespace: string } {
  const at = key.indexOf("::");
  return { language: key.slice(0, at), namespace: key.slice(at + 2) };
}

// The namespace's file in the source language, else its first loaded file in any language.
function referenceFile(namespace: string, files: readonly LocaleFile[], sourceLanguage: string): LocaleFile | undefined {
  return (
    files.find((f) => f.namespace === namespace && f.language === sourceLanguage) ??
    files.find((f) => f.namespace === namespace)
  );
}

function parseOrNothing(text: string | undefined): unknown {
  if (text === undefined) return undefined;
  try {
    return JSON.parse(splitByteOrderMark(text).json);
  } catch {
    return undefined;
  }
}

/** The starting point of a file that does not exist yet, shaped like its namespace's reference file. */
export function newLocaleFile(key: string, files: readonly LocaleFile[], project: SaveProject): LocaleFile {
  const { language, namespace } = splitFileKey(key);
  const reference = referenceFile(namespace, files, project.sourceLanguage);
  const eol = reference?.contents.includes("\r\n") ? "\r\n" : "\n";
  const finalNewline = reference === undefined || reference.contents.endsWith("\n");
  return {
    language,
    namespace,
    path: `${project.localesDir}/${language}/${namespace}.json`,
    contents: finalNewline ? "{}" + eol : "{}",
    lastModified: "",
  };
}

function hasObjectMember(value: unknown): boolean {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  return Object.values(value).some((member) => typeof member === "object" && member !== null);
}

interface FileEdits {
  updates: Map<string, string>;
  updateCells: Map<string, string>; // update key → cell key
  deletions: string[];
  deletionCells: Map<string, string>; // deletion entry → cell key
}

function editsOf(map: Map<string, FileEdits>, key: string): FileEdits {
  let edits = map.get(key);
  if (!edits) {
    edits = { updates: new Map(), updateCells: new Map(), deletions: [], deletionCells: new Map() };
    map.set(key, edits);
  }
  return edits;
}

/** `planSaveFiles` that throws a plain error when nothing would be written. */
export function planSave(...args: Parameters<typeof planSaveFiles>): SavePlan {
  const plan = planSaveFiles(...args);
  if (plan.files.length === 0) throw noChangesError(plan.unplaced);
  return plan;
}

/**
 * Plans a save: the files whose text changes (possibly none), the drafts and deletions they
 * carry and the edits that could not be placed. A file in `offered` (one whose text holds its
 * edits while no commit does: a hook's rewrite of an earlier save, a file a failed save's undo
 * could not put back) is planned whenever it has edits, even when the text read already holds them;
 * the drafts of a file in `committedPaths` (HEAD holds it as read) count as committed. Throws the writer's "Cannot save: …" error for a file that is not JSON.
 */
export function planSaveFiles(
  project: SaveProject,
  drafts: DraftMap,
  deletions: DeletionSet | undefined,
  localeFiles: readonly LocaleFile[],
  offered: ReadonlySet<string> = new Set(),
  committedPaths: ReadonlySet<string> = new Set(),
): SavePlan {
  const readRowId = rowIdReader(localeFiles.map((f) => f.namespace));
  const byFile = new Map<string, FileEdits>();
  const draftFileOrder: string[] = [];
  for (const [cellKey, text] of drafts) {
    const cell = parseEditKey(cellKey, readRowId);
    if (!cell) continue;
    const updateKey = cell.keyPath + (cell.variantSuffix ?? "");
    if (!byFile.has(cell.fileKey)) draftFileOrder.push(cell.fileKey);
    const edits = editsOf(byFile, cell.fileKey);
    edits.updates.set(updateKey, text);
    edits.updateCells.set(updateKey, cellKey);
  }
  for (const cellKey of deletions ?? []) {
    const cell = parseEditKey(cellKey, readRowId);
    if (!cell) continue;
    const entry = cell.variantSuffix ? `${cell.keyPath}::${cell.variantSuffix}` : cell.keyPath;
    const edits = editsOf(byFile, cell.fileKey);
    edits.deletions.push(entry);
    edits.deletionCells.set(entry, cellKey);
  }

  const loaded = new Map(localeFiles.map((f) => [fileKey(f.language, f.namespace), f]));
  const candidates: { key: string; file: LocaleFile; isNew: boolean }[] = localeFiles.map((file) => ({
    key: fileKey(file.language, file.namespace),
    file,
    isNew: false,
  }));
  for (const key of draftFileOrder) {
    if (!loaded.has(key) && byFile.get(key)!.updates.size > 0) {
      candidates.push({ key, file: newLocaleFile(key, localeFiles, project), isNew: true });
    }
  }

  // One parse per namespace, shared by its languages' files.
  const references = new Map<string, unknown>();
  const referenceOf = (namespace: string) => {
    if (!references.has(namespace)) {
      references.set(namespace, parseOrNothing(referenceFile(namespace, localeFiles, project.sourceLanguage)?.contents));
    }
    return references.get(namespace);
  };
  const files: PlannedFile[] = [];
  const written = new Set<string>();
  // Files HEAD holds as they are: their drafts' texts are committed already.
  const held = new Set<string>();
  const unplaced: UnplacedEdit[] = [];
  const unplacedCells = new Set<string>();
  const unchangedPaths: string[] = [];
  for (const { key, file, isNew } of candidates) {
    const edits = byFile.get(key);
    if (!edits || (edits.updates.size === 0 && edits.deletions.length === 0)) continue;
    const reference = referenceOf(file.namespace);
    const format =
      isNew && !project.format.nested && hasObjectMember(reference) ? { ...project.format, nested: true } : project.format;
    const result = patchLocaleFile(file.contents, file, edits.updates, edits.deletions, { format }, reference);
    for (const updateKey of result.unplacedDrafts) {
      const cellKey = edits.updateCells.get(updateKey)!;
      unplaced.push({ cellKey, path: file.path, kind: "draft", keyPath: updateKey, reason: result.reasons.get(updateKey) ?? "" });
      unplacedCells.add(cellKey);
    }
    for (const entry of result.unplacedDeletions) {
      const cellKey = edits.deletionCells.get(entry)!;
      unplaced.push({ cellKey, path: file.path, kind: "deletion", keyPath: deletionPath(entry), reason: result.reasons.get(entry) ?? "" });
      unplacedCells.add(cellKey);
    }
    if (result.text === file.contents && !offered.has(file.path)) {
      if (!isNew) unchangedPaths.push(file.path);
      if (!isNew && committedPaths.has(file.path)) held.add(key);
      continue;
    }
    files.push({ path: file.path, contents: result.text, expectedContents: isNew ? null : file.contents });
    written.add(key);
  }

  const committedDrafts = new Map<string, string>();
  for (const [cellKey, text] of drafts) {
    const cell = parseEditKey(cellKey, readRowId);
    if (cell && (written.has(cell.fileKey) || held.has(cell.fileKey)) && !unplacedCells.has(cellKey)) committedDrafts.set(cellKey, text);
  }
  // A deletion whose key was already gone leaves its file as it was; it is done all the same.
  const committedDeletions = [...(deletions ?? [])].filter((cellKey) => !unplacedCells.has(cellKey));
  return { files, committedDrafts, committedDeletions, unplaced, unchangedPaths };
}

/** Unplaced edits in words, grouped by file: "de/a.json: x.y (x is a single text in this file, …); z (deletion) (…)". */
export function describeUnplaced(unplaced: readonly UnplacedEdit[]): string {
  const byPath = new Map<string, string[]>();
  for (const edit of unplaced) {
    const keys = byPath.get(edit.path) ?? [];
    const what = edit.kind === "deletion" ? `${edit.keyPath} (deletion)` : edit.keyPath;
    keys.push(edit.reason === "" ? what : `${what}: ${edit.reason}`);
    byPath.set(edit.path, keys);
  }
  return [...byPath].map(([path, keys]) => `${path}: ${keys.join("; ")}`).join(". ");
}

/** The planning error of a save that has nothing to write. */
export function noChangesError(unplaced: readonly UnplacedEdit[]): Error {
  return new Error(unplaced.length === 0 ? NO_CHANGES_MESSAGE : unplacedMessage(unplaced));
}

function unplacedMessage(unplaced: readonly UnplacedEdit[]): string {
  const noun = unplaced.length === 1 ? "edit" : "edits";
  return `No changes to save — ${unplaced.length} ${noun} cannot be placed in their files (${describeUnplaced(unplaced)}).`;
}
