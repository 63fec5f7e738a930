// The editor's per-scope drafts and deletions and its per-project view, kept in the shared
// settings object so that unsaved work survives leaving the screen and quitting the app.
import { basesFromObject, basesOfDrafts, type DraftBases } from "@/locale/draftBases";
import { authorsFromObject, authorsOfDrafts, diffAuthors, NO_AUTHORS, type DraftAuthors } from "@/locale/draftAuthors";
import { diffDrafts, diffSets, draftsFromObject, draftsToObject, type DeletionSet, type DraftMap } from "@/locale/drafts";
import type { FilterChip } from "@/locale/rowFilter";
import { editorViewStateSchema, type AppSettings, type EditorViewState, type ViewMode } from "@/settings/schema";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";
import { cancelWritersUnder } from "./backgroundWrites";
import { withRestoredDrafts, type RestoredDraft } from "@/locale/restoredDrafts";

export interface ScopeParts {
  repo: string;
  branch: string;
  project: string;
}

/** The view fields stored per repository and project. */
export interface EditorView {
  targetLanguage: string;
  showAllLanguages: boolean;
  viewMode: ViewMode;
  namespaces: string[];
  expandedPluralRowIds: string[];
  detailsCollapsed: boolean;
}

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

export interface PersistOptions {
  debounceMs?: number;
  flush?: boolean;
  /** Keep a wait already started instead of starting it again: a stream of changes is stored every `debounceMs`. */
  coalesce?: boolean;
  /**
   * The drafts and deletions the change started from. With it, the write applies only what changed
   * since, key by key, to what is stored then; without it, it stores the state's whole maps.
   */
  from?: DraftsAndDeletions;
}

export interface DraftsSummary {
  totalDrafts: number;
  branchesWithDrafts: number;
  perBranch: Record<string, number>;
  perBranchProject: Record<string, number>;
}

/** A branch's stored changes: drafts and key deletions, over all its projects. */
export interface StoredChanges {
  drafts: number;
  deletions: number;
}

/** "2 drafts · 1 deletion": the counts that are not zero. */
export function storedChangesText({ drafts, deletions }: StoredChanges): string {
  const parts: string[] = [];
  if (drafts > 0) parts.push(drafts === 1 ? "1 draft" : `${drafts} drafts`);
  if (deletions > 0) parts.push(deletions === 1 ? "1 deletion" : `${deletions} deletions`);
  return parts.join(" · ");
}

export const SCOPE_SEPARATOR = "::";
export const DEFAULT_DEBOUNCE_MS = 250;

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

function viewOf(state: EditorView): EditorView {
  return {
    targetLanguage: state.targetLanguage,
    showAllLanguages: state.showAllLanguages,
    viewMode: state.viewMode,
    namespaces: [...state.namespaces],
    expandedPluralRowIds: [...state.expandedPluralRowIds],
    detailsCollapsed: state.detailsCollapsed,
  };
}

function readDeletions(stored: unknown): DeletionSet {
  if (!Array.isArray(stored) || !stored.every((k) => typeof k === "string")) return new Set();
  return new Set(stored as string[]);
}

function readDrafts(stored: unknown): DraftMap {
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

/** A project of a repository that now goes by another name. */
export interface ProjectRename {
  from: string;
  to: string;
}

// Where the project name sits in the part of a stored key after "repo::": the whole of it (view
// keys), after the branch (drafts and deletions: branch names hold no ":"), or before the branch
// and merge base (viewed marks). Null when the key has no such part.
type ProjectSlot = (rest: string) => [before: string, project: string, after: string] | null;

const wholeKey: ProjectSlot = (rest) => ["", rest, ""];
const afterBranch: ProjectSlot = (rest) => {
  const cut = rest.indexOf(SCOPE_SEPARATOR);
  return cut < 0 ? null : [rest.slice(0, cut + SCOPE_SEPARATOR.length), rest.slice(cut + SCOPE_SEPARATOR.length), ""];
};
const beforeBranchAndBase: ProjectSlot = (rest) => {
  const base = rest.lastIndexOf(SCOPE_SEPARATOR);
  const branch = base < 0 ? -1 : rest.lastIndexOf(SCOPE_SEPARATOR, base - 1);
  return branch < 0 ? null : ["", rest.slice(0, branch), rest.slice(branch)];
};

/**
 * `map` with the keys of `repoPath`'s renamed projects under their new names, replacing what is
 * stored there; all renames are applied at once, so two projects can swap names. The same object
 * when nothing changes, and a second run changes nothing more.
 */
function renameKeys<T>(map: Record<string, T>, repoPath: string, renames: ReadonlyMap<string, string>, slot: ProjectSlot): Record<string, T> {
  const prefix = repoPath + SCOPE_SEPARATOR;
  let out: Record<string, T> | null = null;
  const moved: [string, T][] = [];
  for (const [key, value] of Object.entries(map)) {
    if (!key.startsWith(prefix)) continue;
    const parts = slot(key.slice(prefix.length));
    const to = parts === null ? undefined : renames.get(parts[1]);
    if (parts === null || to === undefined) continue;
    out ??= { ...map };
    delete out[key];
    moved.push([prefix + parts[0] + to + parts[2], value]);
  }
  if (out === null) return map;
  for (const [key, value] of moved) out[key] = value;
  return out;
}

/** The settings with every stored entry of `repoPath`'s renamed projects moved to the new names. */
export function renameProjectEntries(settings: AppSettings, repoPath: string, renames: readonly ProjectRename[]): AppSettings {
  const byName = new Map(renames.filter((r) => r.from !== r.to).map((r) => [r.from, r.to]));
  if (byName.size === 0) return settings;
  const editorViewState = renameKeys(settings.editorViewState, repoPath, byName, wholeKey);
  const editorDrafts = renameKeys(settings.editorDrafts, repoPath, byName, afterBranch);
  const editorDeletions = renameKeys(settings.editorDeletions, repoPath, byName, afterBranch);
  const editorDraftBases = renameKeys(settings.editorDraftBases ?? {}, repoPath, byName, afterBranch);
  const editorDraftAuthors = renameKeys(settings.editorDraftAuthors ?? {}, repoPath, byName, afterBranch);
  const scopes = renameKeys(settings.prViewedStore.scopes, repoPath, byName, beforeBranchAndBase);
  if (
    editorViewState === settings.editorViewState &&
    editorDrafts === settings.editorDrafts &&
    editorDeletions === settings.editorDeletions &&
    editorDraftBases === settings.editorDraftBases &&
    editorDraftAuthors === settings.editorDraftAuthors &&
    scopes === settings.prViewedStore.scopes
  ) {
    return settings;
  }
  const prViewedStore = scopes === settings.prViewedStore.scopes ? settings.prViewedStore : { version: 1 as const, scopes };
  return { ...settings, editorViewState, editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors, prViewedStore };
}

interface PendingWrite {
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

export interface EditorPersistenceDeps {
  settings: SettingsStore;
  now: () => Date;
}

/** The branch and project of a stored scope key under `prefix` (its repository and separator); null for another repository's key or a malformed one. */
function branchAndProject(key: string, prefix: string): { branch: string; project: string } | null {
  if (!key.startsWith(prefix)) return null;
  const rest = key.slice(prefix.length);
  const cut = rest.indexOf(SCOPE_SEPARATOR);
  if (cut < 0) return null;
  const branch = rest.slice(0, cut);
  const project = rest.slice(cut + SCOPE_SEPARATOR.length);
  return branch === "" || project === "" ? null : { branch, project };
}

/** The restore and write rules over one settings state; the app uses the one below. */
export function createEditorPersistence({ settings, now }: EditorPersistenceDeps) {
  // Shared by every editor screen and outliving them, so a change made just before leaving is written.
  const pending = new Map<string, PendingWrite>();
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  // Flushed scopes are written together at the end of the running task: a loop of commits is one write.
  const flushed = new Set<string>();
  let flushScheduled = false;

  function settingsNow(): AppSettings | null {
    try {
      return settings.getSettings();
    } catch {
      return null;
    }
  }

  function restoreEditorStateSync(parts: ScopeParts): RestoredEditorState | null {
    const current = settingsNow();
    if (current === null) return null;
    try {
      return restoreFromSettings(current, parts);
    } catch {
      return null;
    }
  }

  async function restoreEditorState(parts: ScopeParts): Promise<RestoredEditorState | null> {
    await settings.ready();
    return restoreEditorStateSync(parts);
  }

  function applyWrites(base: AppSettings, writes: readonly PendingWrite[]): AppSettings {
    const editorViewState = { ...base.editorViewState };
    const editorDrafts = { ...base.editorDrafts };
    const editorDeletions = { ...base.editorDeletions };
    const editorDraftBases = { ...base.editorDraftBases };
    const editorDraftAuthors = { ...base.editorDraftAuthors };
    const stamp = now().toISOString();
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

  // Takes the pending writes of `scopes` and applies them to the settings as they are now, then
  // saves with nothing awaited in between, so no other writer's change is overwritten.
  async function write(scopes: Iterable<string>): Promise<void> {
    const writes: PendingWrite[] = [];
    for (const scope of scopes) {
      const timer = timers.get(scope);
      if (timer !== undefined) clearTimeout(timer);
      timers.delete(scope);
      flushed.delete(scope);
      const entry = pending.get(scope);
      pending.delete(scope);
      if (entry) writes.push(entry);
    }
    if (writes.length === 0) return;
    if (settingsNow() === null) await settings.ready();
    await settings.saveSettings(applyWrites(settings.getSettings(), writes));
  }

  function report(error: unknown) {
    // A failed write leaves the drafts in memory; the next change tries again.
    console.error("editor state write failed", error);
  }

  function scheduleFlush() {
    if (flushScheduled) return;
    flushScheduled = true;
    queueMicrotask(() => {
      flushScheduled = false;
      write([...flushed]).catch(report);
    });
  }

  function persistEditorState(parts: ScopeParts, state: EditorState, options: PersistOptions = {}): void {
    const scope = editorScopeKey(parts);
    // A change waiting to be written keeps where it started from: the write covers both.
    const earlier = pending.get(scope);
    pending.set(scope, { parts, state, from: earlier ? earlier.from : (options.from ?? null) });
    const timer = timers.get(scope);
    if (options.coalesce && !options.flush && timer !== undefined) return;
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(scope);
    if (options.flush) {
      flushed.add(scope);
      scheduleFlush();
      return;
    }
    if (flushed.has(scope)) return;
    timers.set(
      scope,
      setTimeout(() => {
        write([scope]).catch(report);
      }, options.debounceMs ?? DEFAULT_DEBOUNCE_MS),
    );
  }

  function draftsSummary(repoPath: string): DraftsSummary {
    const summary: DraftsSummary = { totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} };
    const current = settingsNow();
    if (current === null) return summary;
    const prefix = repoPath + SCOPE_SEPARATOR;
    for (const [key, value] of Object.entries(current.editorDrafts)) {
      const scope = branchAndProject(key, prefix);
      if (!scope) continue;
      const drafts = readDrafts(value);
      if (drafts.size === 0) continue;
      const { branch, project } = scope;
      summary.perBranch[branch] = (summary.perBranch[branch] ?? 0) + drafts.size;
      summary.perBranchProject[branch + SCOPE_SEPARATOR + project] = drafts.size;
      summary.totalDrafts += drafts.size;
    }
    summary.branchesWithDrafts = Object.keys(summary.perBranch).length;
    return summary;
  }

  /** Per branch of `repoPath`, the stored drafts and deletions of its scopes; none while the settings are not ready. */
  function storedChangesPerBranch(repoPath: string): Record<string, StoredChanges> {
    const perBranch: Record<string, StoredChanges> = {};
    const current = settingsNow();
    if (current === null) return perBranch;
    const prefix = repoPath + SCOPE_SEPARATOR;
    const add = (map: Record<string, unknown>, count: (value: unknown) => number, field: keyof StoredChanges) => {
      for (const [key, value] of Object.entries(map)) {
        const scope = branchAndProject(key, prefix);
        if (!scope) continue;
        const n = count(value);
        if (n === 0) continue;
        const { branch } = scope;
        perBranch[branch] ??= { drafts: 0, deletions: 0 };
        perBranch[branch][field] += n;
      }
    };
    add(current.editorDrafts, (value) => readDrafts(value).size, "drafts");
    add(current.editorDeletions, (value) => readDeletions(value).size, "deletions");
    return perBranch;
  }

  async function clearBranchDrafts(repoPath: string, branch: string): Promise<void> {
    const prefix = repoPath + SCOPE_SEPARATOR + branch + SCOPE_SEPARATOR;
    cancelWritersUnder(prefix);
    for (const scope of [...pending.keys(), ...timers.keys()]) {
      if (!scope.startsWith(prefix)) continue;
      const timer = timers.get(scope);
      if (timer !== undefined) clearTimeout(timer);
      timers.delete(scope);
      pending.delete(scope);
      flushed.delete(scope);
    }
    if (settingsNow() === null) await settings.ready();
    const base = settings.getSettings();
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
    if (removed) await settings.saveSettings({ ...base, editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors });
  }

  // Writes still waiting for the old names are written first, so none of them brings an old key back.
  async function renameProjectScopes(repoPath: string, renames: readonly ProjectRename[]): Promise<void> {
    if (renames.length === 0) return;
    const prefix = repoPath + SCOPE_SEPARATOR;
    await write([...pending.keys()].filter((scope) => scope.startsWith(prefix)));
    if (settingsNow() === null) await settings.ready();
    const base = settings.getSettings();
    const next = renameProjectEntries(base, repoPath, renames);
    if (next !== base) await settings.saveSettings(next);
  }

  /**
   * Adds drafts brought back (commits that left a branch) to a scope no screen has open, as it is
   * stored now; a cell with a draft or deletion keeps it. A change waiting for the scope is written first.
   */
  async function restoreDraftsToScope(parts: ScopeParts, restored: readonly RestoredDraft[], restoredDeletions: readonly string[]): Promise<void> {
    const scope = editorScopeKey(parts);
    if (pending.has(scope)) await write([scope]);
    if (settingsNow() === null) await settings.ready();
    const base = settings.getSettings();
    const stored = restoreFromSettings(base, parts);
    const before = { drafts: stored.drafts, deletions: stored.deletions, draftBases: stored.draftBases };
    const after = withRestoredDrafts(before, restored, restoredDeletions);
    if (after === before) return;
    const editorDrafts = { ...base.editorDrafts };
    const editorDeletions = { ...base.editorDeletions };
    const editorDraftBases = { ...base.editorDraftBases };
    if (after.drafts.size > 0) editorDrafts[scope] = draftsToObject(after.drafts);
    if (after.deletions.size > 0) editorDeletions[scope] = [...after.deletions];
    if (after.draftBases.size > 0) editorDraftBases[scope] = draftsToObject(after.draftBases);
    await settings.saveSettings({ ...base, editorDrafts, editorDeletions, editorDraftBases });
  }

  /** Writes every change still waiting for its timer or its task, now. */
  function flushPendingWrites(): Promise<void> {
    return write([...pending.keys()]);
  }

  return {
    restoreEditorState,
    restoreEditorStateSync,
    persistEditorState,
    draftsSummary,
    storedChangesPerBranch,
    clearBranchDrafts,
    renameProjectScopes,
    restoreDraftsToScope,
    flushPendingWrites,
  };
}

export type EditorPersistence = ReturnType<typeof createEditorPersistence>;

export const editorPersistence: EditorPersistence = createEditorPersistence({
  settings: settingsStore,
  now: () => new Date(),
});

export const {
  restoreEditorState,
  restoreEditorStateSync,
  persistEditorState,
  draftsSummary,
  storedChangesPerBranch,
  clearBranchDrafts,
  renameProjectScopes,
  restoreDraftsToScope,
} = editorPersistence;
