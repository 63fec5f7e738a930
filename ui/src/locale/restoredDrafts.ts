// Drafts brought back from elsewhere (commits that left a branch) added to a scope's drafts and
// deletions: the user's own later work on a cell wins.
import { baseAfterDraft, type DraftBases } from "./draftBases";
import { addDeletion, setDraftOrDelete, type DeletionSet, type DraftMap } from "./drafts";

/** A draft brought back: its cell key, its text and the saved value it started from. */
export interface RestoredDraft {
  key: string;
  text: string;
  base: string;
}

export interface ScopeChanges {
  drafts: DraftMap;
  deletions: DeletionSet;
  draftBases: DraftBases;
}

/**
 * `changes` with `restored` drafts and `restoredDeletions` added; a cell that already has a draft
 * or deletion keeps it. The very same object when nothing is added.
 */
export function withRestoredDrafts(changes: ScopeChanges, restored: readonly RestoredDraft[], restoredDeletions: readonly string[]): ScopeChanges {
  let { drafts, deletions, draftBases } = changes;
  for (const { key, text, base } of restored) {
    if (drafts.has(key) || deletions.has(key)) continue;
    drafts = setDraftOrDelete(drafts, key, text, base);
    draftBases = baseAfterDraft(draftBases, drafts, key, base);
  }
  for (const key of restoredDeletions) {
    if (drafts.has(key)) continue;
    deletions = addDeletion(deletions, key);
  }
  if (drafts === changes.drafts && deletions === changes.deletions) return changes;
  return { drafts, deletions, draftBases };
}
