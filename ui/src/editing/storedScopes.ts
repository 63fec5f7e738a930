// What the editor keeps per scope in the shared settings object, and how it is read back: a view per
// repository and project, and per repository, branch and project the drafts and deletions with
// their bases and authors.
import { authorsFromObject, type DraftAuthors } from "@/locale/draftAuthors";
import { basesFromObject, type DraftBases } from "@/locale/draftBases";
import { draftsFromObject, type DeletionSet, type DraftMap } from "@/locale/drafts";
import type { FilterChip } from "@/locale/rowFilter";
import { editorViewStateSchema, type AppSettings, type EditorViewState } from "@/settings/schema";

export interface ScopeParts {
  repo: string;
  branch: string;
  project: string;
}

/** The view fields stored per repository and project. */
export type EditorView = Omit<EditorViewState, "lastUpdatedAt">;

/** The editor's whole state in memory; search and chip are never stored. */
export interface EditorState extends EditorView {
  searchQuery: string;
  filterChip: FilterChip;
  drafts: DraftMap;
  deletions: DeletionSet;
  /** What each draft started from; absent or missing entries: drafts of an older build, read as before. */
  draftBases?: DraftBases;
  /** Who wrote the machine's drafts; a draft without an entry is the user's. */
  draftAuthors?: DraftAuthors;
}

/**
 * What a scope has stored. `view` is null when the view entry is missing or invalid; the drafts
 * and deletions are read on their own even then, so the next write keeps rather than drops them.
 */
export interface RestoredEditorState {
  view: EditorView | null;
  drafts: DraftMap;
  deletions: DeletionSet;
  draftBases: DraftBases;
  draftAuthors: DraftAuthors;
}

/** A scope's drafts and deletions, as a change starts from them. */
export interface DraftsAndDeletions {
  drafts: DraftMap;
  deletions: DeletionSet;
  draftAuthors?: DraftAuthors;
}

export const SCOPE_SEPARATOR = "::";

/** Repository path "::" project: the view is shared by every branch of a project. */
export function editorViewKey({ repo, project }: { repo: string; project: string }): string {
  return repo + SCOPE_SEPARATOR + project;
}

/** Repository path "::" branch "::" project: one scope of drafts and deletions. */
export function editorScopeKey({ repo, branch, project }: ScopeParts): string {
  return repo + SCOPE_SEPARATOR + branch + SCOPE_SEPARATOR + project;
}

/** The state written for `view` with the given drafts and deletions, search cleared and chip "all". */
export function editorStateOf(view: EditorView, drafts: DraftMap, deletions: DeletionSet, draftBases?: DraftBases, draftAuthors?: DraftAuthors): EditorState {
  return { ...view, searchQuery: "", filterChip: "all", drafts, deletions, ...(draftBases ? { draftBases } : {}), ...(draftAuthors ? { draftAuthors } : {}) };
}

/** A copy of the view fields of `state`, nothing else. */
export function viewOf(state: EditorView): EditorView {
  return {
    targetLanguage: state.targetLanguage,
    showAllLanguages: state.showAllLanguages,
    viewMode: state.viewMode,
    namespaces: [...state.namespaces],
    expandedPluralRowIds: [...state.expandedPluralRowIds],
    detailsCollapsed: state.detailsCollapsed,
  };
}

/** A stored deletion list as a set; anything else reads as none. */
export function readDeletions(stored: unknown): DeletionSet {
  if (!Array.isArray(stored) || !stored.every((k) => typeof k === "string")) return new Set();
  return new Set(stored as string[]);
}

/** A stored drafts object as a map; anything but an object of texts reads as none. */
export function readDrafts(stored: unknown): DraftMap {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return new Map();
  if (!Object.values(stored).every((v) => typeof v === "string")) return new Map();
  return draftsFromObject(stored);
}

/** Reads a scope from a settings object; never throws. */
export function restoreFromSettings(settings: AppSettings, parts: ScopeParts): RestoredEditorState {
  const scope = editorScopeKey(parts);
  const parsed = editorViewStateSchema.safeParse(settings.editorViewState[editorViewKey(parts)]);
  return {
    view: parsed.success ? viewOf(parsed.data) : null,
    drafts: readDrafts(settings.editorDrafts[scope]),
    deletions: readDeletions(settings.editorDeletions[scope]),
    draftBases: basesFromObject(settings.editorDraftBases?.[scope]),
    draftAuthors: authorsFromObject(settings.editorDraftAuthors?.[scope]),
  };
}

/** The branch and project of a stored scope key under `prefix` (its repository and separator); null for another repository's key or a malformed one. */
export function branchAndProject(key: string, prefix: string): { branch: string; project: string } | null {
  if (!key.startsWith(prefix)) return null;
  const rest = key.slice(prefix.length);
  const cut = rest.indexOf(SCOPE_SEPARATOR);
  if (cut < 0) return null;
  const branch = rest.slice(0, cut);
  const project = rest.slice(cut + SCOPE_SEPARATOR.length);
  return branch === "" || project === "" ? null : { branch, project };
}
