// Writing a scope's drafts and deletions into the settings object, with the bases and authors that
// follow them: key by key from where a change started, so a late write of an old screen changes
// only the cells it changed.
import { authorsFromObject, authorsOfDrafts, diffAuthors, NO_AUTHORS } from "@/locale/draftAuthors";
import { basesFromObject, basesOfDrafts } from "@/locale/draftBases";
import { diffDrafts, diffSets, draftsToObject, type DeletionSet, type DraftMap } from "@/locale/drafts";
import { withRestoredDrafts, type RestoredDraft } from "@/locale/restoredDrafts";
import type { AppSettings, EditorViewState } from "@/settings/schema";
import { editorScopeKey, editorViewKey, readDeletions, readDrafts, restoreFromSettings, viewOf, type DraftsAndDeletions, type EditorState, type ScopeParts } from "./storedScopes";

/** One scope's state to store, and the drafts and deletions its change started from (null: store the whole maps). */
export interface ScopeWrite {
  parts: ScopeParts;
  state: EditorState;
  from: DraftsAndDeletions | null;
}

// The stored drafts with the changes from `from` to `drafts` applied; null when none are left,
// undefined when nothing changed. The stored object is copied, never changed in place.
function changedDrafts(stored: unknown, from: DraftMap, drafts: DraftMap): Record<string, string> | null | undefined {
  const { set, removed } = diffDrafts(from, drafts);
  if (set.length === 0 && removed.length === 0) return undefined;
  const valid = typeof stored === "object" && stored !== null && !Array.isArray(stored) && Object.values(stored).every((v) => typeof v === "string");
  const next: Record<string, string> = valid ? { ...(stored as Record<string, string>) } : {};
  for (const key of removed) delete next[key];
  // A defined property, so that a key such as "__proto__" stays an own member.
  for (const [key, text] of set) Object.defineProperty(next, key, { value: text, enumerable: true, writable: true, configurable: true });
  for (const _ in next) return next;
  return null;
}

function changedDeletions(stored: unknown, from: DeletionSet, deletions: DeletionSet): string[] | null | undefined {
  const { added, removed } = diffSets(from, deletions);
  if (added.length === 0 && removed.length === 0) return undefined;
  const next = new Set(readDeletions(stored));
  for (const key of removed) next.delete(key);
  for (const key of added) next.add(key);
  return next.size === 0 ? null : [...next];
}

/** `base` with each write's view, stamped `stamp`, and its drafts, deletions, bases and authors stored. */
export function withScopeWrites(base: AppSettings, writes: readonly ScopeWrite[], stamp: string): AppSettings {
  const editorViewState = { ...base.editorViewState };
  const editorDrafts = { ...base.editorDrafts };
  const editorDeletions = { ...base.editorDeletions };
  const editorDraftBases = { ...base.editorDraftBases };
  const editorDraftAuthors = { ...base.editorDraftAuthors };
  for (const { parts, state, from } of writes) {
    const entry: EditorViewState = { ...viewOf(state), lastUpdatedAt: stamp };
    editorViewState[editorViewKey(parts)] = entry;
    const scope = editorScopeKey(parts);
    // Key by key: a late write of an old screen changes only the cells it changed, so it never
    // brings back drafts discarded since, nor drops drafts made since elsewhere.
    const drafts = from ? changedDrafts(editorDrafts[scope], from.drafts, state.drafts) : state.drafts.size === 0 ? null : draftsToObject(state.drafts);
    if (drafts === null) delete editorDrafts[scope];
    else if (drafts !== undefined) editorDrafts[scope] = drafts;
    const deletions = from ? changedDeletions(editorDeletions[scope], from.deletions, state.deletions) : state.deletions.size === 0 ? null : [...state.deletions];
    if (deletions === null) delete editorDeletions[scope];
    else if (deletions !== undefined) editorDeletions[scope] = deletions;
    // The bases follow the drafts as they are stored now; a base whose draft is gone goes too.
    if (state.draftBases !== undefined || editorDraftBases[scope] !== undefined) {
      const stored = basesFromObject(editorDraftBases[scope]);
      const merged = new Map([...stored, ...(state.draftBases ?? [])]);
      const bases = basesOfDrafts(merged, readDrafts(editorDrafts[scope]));
      if (bases.size === 0) delete editorDraftBases[scope];
      else editorDraftBases[scope] = draftsToObject(bases);
    }
    // The authors too, key by key like the drafts; an author whose draft is gone goes with it.
    if (state.draftAuthors !== undefined || editorDraftAuthors[scope] !== undefined) {
      const authors = new Map(authorsFromObject(editorDraftAuthors[scope]));
      const changes = from ? diffAuthors(from.draftAuthors ?? NO_AUTHORS, state.draftAuthors ?? NO_AUTHORS) : null;
      if (changes === null) {
        authors.clear();
        for (const [key, author] of state.draftAuthors ?? NO_AUTHORS) authors.set(key, author);
      } else {
        for (const [key, author] of changes) {
          if (author === undefined) authors.delete(key);
          else authors.set(key, author);
        }
      }
      const kept = authorsOfDrafts(authors, readDrafts(editorDrafts[scope]));
      if (kept.size === 0) delete editorDraftAuthors[scope];
      else editorDraftAuthors[scope] = draftsToObject(kept);
    }
  }
  return { ...base, editorViewState, editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors };
}

/** `base` without the drafts, deletions, bases and authors of the scopes whose keys start with `prefix`; the same object when it stores none. */
export function withoutScopesUnder(base: AppSettings, prefix: string): AppSettings {
  const editorDrafts = { ...base.editorDrafts };
  const editorDeletions = { ...base.editorDeletions };
  const editorDraftBases = { ...base.editorDraftBases };
  const editorDraftAuthors = { ...base.editorDraftAuthors };
  let removed = false;
  for (const map of [editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors]) {
    for (const key of Object.keys(map)) {
      if (!key.startsWith(prefix)) continue;
      delete map[key];
      removed = true;
    }
  }
  return removed ? { ...base, editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors } : base;
}

/**
 * `base` with drafts brought back (commits that left a branch) added to a scope as it is stored;
 * a cell with a draft or deletion keeps it. The same object when nothing is added.
 */
export function withDraftsRestored(base: AppSettings, parts: ScopeParts, restored: readonly RestoredDraft[], restoredDeletions: readonly string[]): AppSettings {
  const scope = editorScopeKey(parts);
  const stored = restoreFromSettings(base, parts);
  const before = { drafts: stored.drafts, deletions: stored.deletions, draftBases: stored.draftBases };
  const after = withRestoredDrafts(before, restored, restoredDeletions);
  if (after === before) return base;
  const editorDrafts = { ...base.editorDrafts };
  const editorDeletions = { ...base.editorDeletions };
  const editorDraftBases = { ...base.editorDraftBases };
  if (after.drafts.size > 0) editorDrafts[scope] = draftsToObject(after.drafts);
  if (after.deletions.size > 0) editorDeletions[scope] = [...after.deletions];
  if (after.draftBases.size > 0) editorDraftBases[scope] = draftsToObject(after.draftBases);
  return { ...base, editorDrafts, editorDeletions, editorDraftBases };
}
