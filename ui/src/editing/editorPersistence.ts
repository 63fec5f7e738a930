// The editor's per-scope drafts and deletions and its per-project view, kept in the shared
// settings object so that unsaved work survives leaving the screen and quitting the app: when
// each change is written, and the reads and writes that must wait for the ones still pending.
import type { RestoredDraft } from "@/locale/restoredDrafts";
import type { AppSettings } from "@/settings/schema";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";
import { cancelWritersUnder } from "./backgroundWrites";
import { renameProjectEntries, type ProjectRename } from "./projectRenames";
import { draftsSummaryOf, storedChangesPerBranchOf, type DraftsSummary, type StoredChanges } from "./storedChanges";
import { withDraftsRestored, withoutScopesUnder, withScopeWrites, type ScopeWrite } from "./storedDrafts";
import { editorScopeKey, restoreFromSettings, SCOPE_SEPARATOR, type DraftsAndDeletions, type EditorState, type RestoredEditorState, type ScopeParts } from "./storedScopes";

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

const DEFAULT_DEBOUNCE_MS = 250;

export interface EditorPersistenceDeps {
  settings: SettingsStore;
  now: () => Date;
}

/** The restore and write rules over one settings state; the app uses the one below. */
export function createEditorPersistence({ settings, now }: EditorPersistenceDeps) {
  // Shared by every editor screen and outliving them, so a change made just before leaving is written.
  const pending = new Map<string, ScopeWrite>();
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

  // Takes the pending writes of `scopes` and applies them to the settings as they are now, then
  // saves with nothing awaited in between, so no other writer's change is overwritten.
  async function write(scopes: Iterable<string>): Promise<void> {
    const writes: ScopeWrite[] = [];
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
    await settings.saveSettings(withScopeWrites(settings.getSettings(), writes, now().toISOString()));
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
    return draftsSummaryOf(settingsNow(), repoPath);
  }

  /** Per branch of `repoPath`, the stored drafts and deletions of its scopes; none while the settings are not ready. */
  function storedChangesPerBranch(repoPath: string): Record<string, StoredChanges> {
    return storedChangesPerBranchOf(settingsNow(), repoPath);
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
    const next = withoutScopesUnder(base, prefix);
    if (next !== base) await settings.saveSettings(next);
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
    const next = withDraftsRestored(base, parts, restored, restoredDeletions);
    if (next !== base) await settings.saveSettings(next);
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
