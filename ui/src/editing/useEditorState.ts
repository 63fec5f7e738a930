// The editor's state for one scope: restored from the settings, changed through one commit that
// re-renders and persists, with the draft and deletion operations every editor piece uses.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import { baseAfterDraft, basesOfDrafts, dropBase, keepDraftOver, NO_BASES, type DraftBases } from "@/locale/draftBases";
import { authorAfterDraft, authorOf, authorsOfDrafts, NO_AUTHORS, type DraftAuthor, type DraftAuthors } from "@/locale/draftAuthors";
import {
  addDeletion as addToSet,
  diffDrafts,
  diffSets,
  hasDraftForRow,
  omitKey,
  pruneDraftsMatching,
  removeDeletion as removeFromSet,
  removeDeletions as removeAllFromSet,
  setDraftOrDelete,
  setDraftsOrDelete,
  type DeletionSet,
  type DraftMap,
} from "@/locale/drafts";
import { editorPersistence, type EditorPersistence } from "./editorPersistence";
import { editorScopeKey, editorStateOf, type DraftsAndDeletions, type EditorState, type RestoredEditorState, type ScopeParts } from "./storedScopes";
import { cancelScopeWriters } from "./backgroundWrites";
import { withRestoredDrafts, type RestoredDraft } from "@/locale/restoredDrafts";

export interface WriteOptions {
  flush?: boolean;
  /** Stored once the wait that an earlier change started is over, not later: many quick writes, few stores. */
  coalesce?: boolean;
  /** The wait before storing, when not flushed. */
  debounceMs?: number;
  /** Who writes the drafts: the user unless a machine writer says so. */
  author?: DraftAuthor;
}

export interface DraftCell extends CellRef {
  value: string;
  baseline: string;
}

/** What a cell editor hands up when its text is committed: the draft to set. */
export type CommitPayload = DraftCell;

export interface DraftActions {
  setDraft(cell: DraftCell, options?: WriteOptions): void;
  /** `setDraft` for many cells in one change. */
  setDrafts(cells: readonly DraftCell[], options?: WriteOptions): void;
  revertDraft(cell: CellRef, options?: WriteOptions): void;
  hasDraftsForRow(rowId: string, languages: readonly string[], variantSuffixes?: readonly string[] | null): boolean;
  pruneAgainstBaseline(lookup: (cellKey: string) => string | undefined, options?: WriteOptions): void;
  addDeletion(cell: CellRef, options?: WriteOptions): void;
  removeDeletion(cell: CellRef, options?: WriteOptions): void;
  hasDeletion(cell: CellRef): boolean;
  clearDeletions(options?: WriteOptions): void;
  /** Ends the given pending deletions (cell keys) and keeps the others. */
  removeDeletions(cellKeys: Iterable<string>, options?: WriteOptions): void;
  clearAllChanges(options?: WriteOptions): void;
  /** Keeps the cell's draft over the saved value now under it (`saved`, undefined for none). */
  keepDraft(cellKey: string, saved: string | undefined, options?: WriteOptions): void;
  /**
   * Adds drafts brought back from elsewhere (commits that left the branch), each with the saved
   * value it started from, and deletions; a cell that already has a draft or deletion keeps it.
   */
  restoreDrafts(drafts: readonly RestoredDraft[], deletions: readonly string[], options?: WriteOptions): void;
  /** The drafts and deletions as they are now, for work that outlives a render. */
  current(): DraftsAndDeletions;
  /** Who wrote the cell key's draft now. */
  authorOf(cellKey: string): DraftAuthor;
  /** A number that grows with every change of the drafts and deletions. */
  changeMark(): number;
  /** Whether the cell key's draft or deletion changed after `mark`. */
  changedSince(cellKey: string, mark: number): boolean;
  /** The drafts the last `pruneAgainstBaseline` ended, with their texts; a new map each time it ends some. */
  endedDrafts(): DraftMap;
}

export type { RestoredDraft };

export interface EditorDrafts extends DraftActions {
  drafts: DraftMap;
  /** What each draft started from; drafts of an older build have none. */
  draftBases: DraftBases;
  /** Who wrote the machine's drafts; the others are the user's. */
  draftAuthors: DraftAuthors;
  deletions: DeletionSet;
  draftCount: number;
  hasAnyDrafts: boolean;
  deletionCount: number;
}

export type EditorStateChanges = Partial<Omit<EditorState, "drafts" | "deletions">>;

export interface UseEditorStateInput extends ScopeParts {
  defaults: EditorState;
  persistence?: EditorPersistence;
}

/** The state a restore gives, over the defaults when the stored view is missing or invalid. */
export function stateFromRestore(restored: RestoredEditorState, defaults: EditorState): EditorState {
  if (restored.view) return editorStateOf(restored.view, restored.drafts, restored.deletions, restored.draftBases, restored.draftAuthors);
  return { ...defaults, drafts: restored.drafts, deletions: restored.deletions, draftBases: restored.draftBases, draftAuthors: restored.draftAuthors };
}

interface Held {
  scope: string;
  state: EditorState;
  hydrated: boolean;
  /** Cell key → the change mark of its last draft or deletion change. */
  changed: Map<string, number>;
  /** The drafts the last prune ended (a save's committed texts), with their texts. */
  ended: DraftMap;
}

// One counter for every scope: a mark taken in one scope never matches a change in another.
let changeCounter = 0;

function noteChanges(changed: Map<string, number>, before: EditorState, after: EditorState) {
  const drafts = diffDrafts(before.drafts, after.drafts);
  const deletions = diffSets(before.deletions, after.deletions);
  const keys = [...drafts.set.map(([key]) => key), ...drafts.removed, ...deletions.added, ...deletions.removed];
  if (keys.length === 0) return;
  const mark = ++changeCounter;
  for (const key of keys) changed.set(key, mark);
}

export function useEditorState({ repo, branch, project, defaults, persistence = editorPersistence }: UseEditorStateInput) {
  const scope = editorScopeKey({ repo, branch, project });
  const defaultsRef = useRef(defaults);
  defaultsRef.current = defaults;

  const initial = (): Held => {
    const restored = persistence.restoreEditorStateSync({ repo, branch, project });
    return restored
      ? { scope, state: stateFromRestore(restored, defaults), hydrated: true, changed: new Map(), ended: new Map() }
      : { scope, state: defaults, hydrated: false, changed: new Map(), ended: new Map() };
  };
  // The latest state lives in a ref: operations called one after another within one event each
  // see the one before, and a new scope starts from its own restore in the render that brings it.
  // The React state only asks for a re-render.
  const current = useRef<Held | null>(null);
  if (current.current === null || current.current.scope !== scope) current.current = initial();
  const [, setHeld] = useState<Held | null>(null);
  const shown = current.current;

  useEffect(() => {
    if (shown.hydrated) return;
    let live = true;
    void persistence.restoreEditorState({ repo, branch, project }).then(
      (restored) => {
        if (!live || current.current?.scope !== scope) return;
        const state = restored ? stateFromRestore(restored, defaultsRef.current) : defaultsRef.current;
        current.current = { ...current.current, state, hydrated: true };
        setHeld(current.current);
      },
      () => {
        if (!live || current.current?.scope !== scope) return;
        current.current = { ...current.current, state: defaultsRef.current, hydrated: true };
        setHeld(current.current);
      },
    );
    return () => {
      live = false;
    };
  }, [scope, shown.hydrated, persistence, repo, branch, project]);

  const parts = useMemo(() => ({ repo, branch, project }), [repo, branch, project]);

  const commit = useCallback(
    (state: EditorState, options?: WriteOptions) => {
      const held = current.current!;
      noteChanges(held.changed, held.state, state);
      current.current = { ...held, state };
      setHeld(current.current);
      persistence.persistEditorState(parts, state, {
        flush: options?.flush ?? false,
        coalesce: options?.coalesce ?? false,
        ...(options?.debounceMs !== undefined ? { debounceMs: options.debounceMs } : {}),
        from: held.state,
      });
    },
    [parts, persistence],
  );

  const setState = useCallback(
    (changes: EditorStateChanges, options?: WriteOptions) => commit({ ...current.current!.state, ...changes }, options),
    [commit],
  );

  const actions = useMemo<DraftActions>(() => {
    const now = () => current.current!.state;
    return {
      setDraft(cell, options) {
        const state = now();
        const key = formatCellKey(cell);
        const drafts = setDraftOrDelete(state.drafts, key, cell.value, cell.baseline);
        const deletions = removeFromSet(state.deletions, key);
        if (drafts === state.drafts && deletions === state.deletions) return;
        const draftBases = baseAfterDraft(state.draftBases ?? NO_BASES, drafts, key, cell.baseline);
        const draftAuthors = authorAfterDraft(state.draftAuthors ?? NO_AUTHORS, drafts, key, options?.author ?? "user");
        commit({ ...state, drafts, deletions, draftBases, draftAuthors }, options);
      },
      setDrafts(cells, options) {
        const state = now();
        const writes = cells.map((cell) => ({ key: formatCellKey(cell), value: cell.value, baseline: cell.baseline }));
        const drafts = setDraftsOrDelete(state.drafts, writes);
        const deletions = removeAllFromSet(state.deletions, writes.map((w) => w.key));
        if (drafts === state.drafts && deletions === state.deletions) return;
        let draftAuthors = state.draftAuthors ?? NO_AUTHORS;
        for (const { key } of writes) draftAuthors = authorAfterDraft(draftAuthors, drafts, key, options?.author ?? "user");
        commit({ ...state, drafts, deletions, draftAuthors }, options);
      },
      revertDraft(cell, options) {
        const state = now();
        const key = formatCellKey(cell);
        const drafts = omitKey(state.drafts, key);
        if (drafts === state.drafts) return;
        const draftAuthors = authorsOfDrafts(state.draftAuthors ?? NO_AUTHORS, drafts);
        commit({ ...state, drafts, draftBases: dropBase(state.draftBases ?? NO_BASES, key), draftAuthors }, options);
      },
      hasDraftsForRow(rowId, languages, variantSuffixes) {
        return hasDraftForRow(now().drafts, rowId, languages, variantSuffixes);
      },
      pruneAgainstBaseline(lookup, options) {
        const state = now();
        const drafts = pruneDraftsMatching(state.drafts, lookup);
        if (drafts === state.drafts) return;
        current.current!.ended = new Map([...state.drafts].filter(([key]) => !drafts.has(key)));
        const draftAuthors = authorsOfDrafts(state.draftAuthors ?? NO_AUTHORS, drafts);
        commit({ ...state, drafts, draftBases: basesOfDrafts(state.draftBases ?? NO_BASES, drafts), draftAuthors }, options);
      },
      addDeletion(cell, options) {
        const state = now();
        const key = formatCellKey(cell);
        const deletions = addToSet(state.deletions, key);
        const drafts = omitKey(state.drafts, key);
        if (drafts === state.drafts && deletions === state.deletions) return;
        const draftAuthors = authorsOfDrafts(state.draftAuthors ?? NO_AUTHORS, drafts);
        commit({ ...state, drafts, deletions, draftBases: dropBase(state.draftBases ?? NO_BASES, key), draftAuthors }, options);
      },
      removeDeletion(cell, options) {
        const state = now();
        const deletions = removeFromSet(state.deletions, formatCellKey(cell));
        if (deletions !== state.deletions) commit({ ...state, deletions }, options);
      },
      hasDeletion(cell) {
        return now().deletions.has(formatCellKey(cell));
      },
      clearDeletions(options) {
        const state = now();
        if (state.deletions.size > 0) commit({ ...state, deletions: new Set() }, options);
      },
      removeDeletions(cellKeys, options) {
        const state = now();
        const deletions = removeAllFromSet(state.deletions, cellKeys);
        if (deletions !== state.deletions) commit({ ...state, deletions }, options);
      },
      clearAllChanges(options) {
        // Discarding also stops the writers still working on the scope, so nothing comes back.
        cancelScopeWriters(current.current!.scope);
        const state = now();
        if (state.drafts.size > 0 || state.deletions.size > 0) {
          commit({ ...state, drafts: new Map(), deletions: new Set(), draftBases: NO_BASES, draftAuthors: NO_AUTHORS }, options);
        }
      },
      keepDraft(cellKey, saved, options) {
        const state = now();
        if (!state.drafts.has(cellKey)) return;
        const bases = state.draftBases ?? NO_BASES;
        const draftBases = keepDraftOver(bases, cellKey, saved);
        if (draftBases !== bases) commit({ ...state, draftBases }, options);
      },
      restoreDrafts(restored, restoredDeletions, options) {
        const state = now();
        const before = { drafts: state.drafts, deletions: state.deletions, draftBases: state.draftBases ?? NO_BASES };
        const after = withRestoredDrafts(before, restored, restoredDeletions);
        if (after === before) return;
        commit({ ...state, ...after }, options);
      },
      current() {
        const { drafts, deletions, draftAuthors } = now();
        return { drafts, deletions, draftAuthors: draftAuthors ?? NO_AUTHORS };
      },
      authorOf(cellKey) {
        return authorOf(now().draftAuthors ?? NO_AUTHORS, cellKey);
      },
      changeMark() {
        return changeCounter;
      },
      changedSince(cellKey, mark) {
        return (current.current!.changed.get(cellKey) ?? 0) > mark;
      },
      endedDrafts() {
        return current.current!.ended;
      },
    };
  }, [commit]);

  const state = shown.state;
  const drafts = useMemo<EditorDrafts>(
    () => ({
      ...actions,
      drafts: state.drafts,
      draftBases: state.draftBases ?? NO_BASES,
      draftAuthors: state.draftAuthors ?? NO_AUTHORS,
      deletions: state.deletions,
      draftCount: state.drafts.size,
      hasAnyDrafts: state.drafts.size > 0,
      deletionCount: state.deletions.size,
    }),
    [actions, state.drafts, state.deletions, state.draftBases, state.draftAuthors],
  );

  return { state, setState, hydrated: shown.hydrated, drafts };
}
