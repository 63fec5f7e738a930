// The managed clones as the interface keeps them in the settings object, and where to land for one.
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { logger } from "@/lib/logger";
import { appDataDir, join } from "@/shell/path";
import type { AppSettings, LastPr, ManagedCloneRecord } from "@/settings/schema";
import {
  asciiLower,
  cloneIdentity,
  settingsStore,
  upsertManagedClone,
  type SettingsStore,
} from "@/settings/settingsStore";

export type StartDestination =
  | { kind: "editor"; owner: string; name: string; branch: string; project: string; pr?: number }
  | { kind: "overview"; owner: string; name: string }
  | { kind: "repos" };

export interface StartCallbacks {
  clonePath(owner: string, name: string): Promise<string>;
  /** Only `currentBranch` is read. */
  gitStatus(repoPath: string): Promise<{ currentBranch: string | null }>;
  firstProject(repoPath: string): Promise<string | null | undefined>;
}

export interface CloneRef {
  owner: string;
  name: string;
}

export interface RegistryDeps {
  settings: SettingsStore;
  appDataDir(): Promise<string>;
  join(...parts: string[]): Promise<string>;
  invoke: InvokeCommand;
  /** Milliseconds since the epoch. */
  now(): number;
}

/** A copy sorted by `lastOpenedAt`, greatest text first; equal texts keep their order. */
export function sortByRecency(list: readonly ManagedCloneRecord[]): ManagedCloneRecord[] {
  return [...list].sort((a, b) => (a.lastOpenedAt < b.lastOpenedAt ? 1 : a.lastOpenedAt > b.lastOpenedAt ? -1 : 0));
}

/** In recency order, the first clone that remembers a project. */
export function mostRecentCloneWithProject(
  list: readonly ManagedCloneRecord[],
): { owner: string; name: string; project: string } | null {
  const found = sortByRecency(list).find((record) => record.lastProject);
  return found ? { owner: found.owner, name: found.name, project: found.lastProject as string } : null;
}

function withoutPrefixed<T>(map: Record<string, T>, prefix: string): Record<string, T> {
  const keys = Object.keys(map);
  if (!keys.some((key) => key.startsWith(prefix))) return map;
  const out: Record<string, T> = {};
  for (const key of keys) if (!key.startsWith(prefix)) out[key] = map[key];
  return out;
}

/**
 * The settings without the clone's record and without every editor entry keyed under
 * `folder` + "::". Untouched maps stay the same objects; with nothing to drop, `settings` itself.
 */
export function withoutClone(settings: AppSettings, owner: string, name: string, folder: string): AppSettings {
  const prefix = `${folder}::`;
  const identity = cloneIdentity({ owner, name });
  const clones = settings.managedClones.filter((record) => cloneIdentity(record) !== identity);
  const managedClones = clones.length === settings.managedClones.length ? settings.managedClones : clones;
  const editorDrafts = withoutPrefixed(settings.editorDrafts, prefix);
  const editorViewState = withoutPrefixed(settings.editorViewState, prefix);
  const editorDeletions = withoutPrefixed(settings.editorDeletions, prefix);
  // Settings objects made before drafts had writers lack the member.
  const editorDraftAuthors = settings.editorDraftAuthors && withoutPrefixed(settings.editorDraftAuthors, prefix);
  const scopes = withoutPrefixed(settings.prViewedStore.scopes, prefix);
  const prViewedStore = scopes === settings.prViewedStore.scopes ? settings.prViewedStore : { ...settings.prViewedStore, scopes };
  let lastUsedHeaderTabByRepo = settings.lastUsedHeaderTabByRepo;
  if (folder in lastUsedHeaderTabByRepo) {
    const { [folder]: _dropped, ...rest } = lastUsedHeaderTabByRepo;
    lastUsedHeaderTabByRepo = rest;
  }
  if (
    managedClones === settings.managedClones &&
    editorDrafts === settings.editorDrafts &&
    editorViewState === settings.editorViewState &&
    editorDeletions === settings.editorDeletions &&
    editorDraftAuthors === settings.editorDraftAuthors &&
    prViewedStore === settings.prViewedStore &&
    lastUsedHeaderTabByRepo === settings.lastUsedHeaderTabByRepo
  ) {
    return settings;
  }
  return { ...settings, managedClones, editorDrafts, editorViewState, editorDeletions, editorDraftAuthors, prViewedStore, lastUsedHeaderTabByRepo };
}

function samePr(stored: LastPr | undefined, given: LastPr | null): boolean {
  if (!stored) return given === null;
  return given !== null && stored.number === given.number && stored.headRefName === given.headRefName;
}

export function createCloneRegistry(deps: RegistryDeps) {
  const { settings } = deps;
  let dataDir: Promise<string> | null = null;

  /** The clone's folder: <app data>/repos/<owner lower>/<name lower>, as the back end makes it. */
  async function clonePath(owner: string, name: string): Promise<string> {
    dataDir ??= deps.appDataDir();
    return deps.join(await dataDir, "repos", asciiLower(owner), asciiLower(name));
  }

  /** The stored clones, most recently opened first. */
  async function listManagedClones(): Promise<ManagedCloneRecord[]> {
    await settings.ready();
    return sortByRecency(settings.getSettings().managedClones);
  }

  /** Stamps `record` as opened now, keeps a remembered project, stores it first and returns it. */
  async function markCloneOpened(record: ManagedCloneRecord): Promise<ManagedCloneRecord> {
    await settings.ready();
    const identity = cloneIdentity(record);
    const stored = settings.getSettings().managedClones.find((r) => cloneIdentity(r) === identity);
    const opened: ManagedCloneRecord = { ...record, lastOpenedAt: new Date(deps.now()).toISOString() };
    if (stored?.lastProject) opened.lastProject = stored.lastProject;
    await settings.updateSettings((s) => ({ ...s, managedClones: upsertManagedClone(s.managedClones, opened) }));
    return opened;
  }

  /** Remembers the project and pull request last shown for a clone; skips the echo right after opening. */
  async function recordLastProjectAndPr(
    owner: string,
    name: string,
    project: string,
    lastPr: LastPr | null,
  ): Promise<void> {
    await settings.ready();
    const current = settings.getSettings();
    const identity = cloneIdentity({ owner, name });
    const index = current.managedClones.findIndex((r) => cloneIdentity(r) === identity);
    if (index < 0) return;
    const stored = current.managedClones[index];
    const now = deps.now();
    const openedAt = Date.parse(stored.lastOpenedAt);
    const justOpened = Number.isFinite(openedAt) && now - openedAt >= 0 && now - openedAt < 1000;
    if (stored.lastProject === project && samePr(stored.lastPr, lastPr) && justOpened) return;
    const { lastPr: _previous, ...rest } = stored;
    const next: ManagedCloneRecord = { ...rest, lastProject: project, lastOpenedAt: new Date(now).toISOString() };
    if (lastPr !== null) next.lastPr = { number: lastPr.number, headRefName: lastPr.headRefName };
    const list = [...current.managedClones];
    list[index] = next;
    await settings.saveSettings({ ...current, managedClones: sortByRecency(list) });
  }

  /** Removes the clone through the back end, then drops its entries from the in-memory settings and deletes its chat threads. */
  async function removeManagedClone(owner: string, name: string): Promise<void> {
    await settings.ready();
    const folder = await clonePath(owner, name);
    await deps.invoke("remove_managed_clone", { owner, name });
    settings.updateCachedSettings((s) => withoutClone(s, owner, name, folder));
    // The clone is gone either way; threads left behind would only come back with a new clone there.
    await deps.invoke("delete_repo_chat_threads", { repoPath: folder }).catch((reason: unknown) => {
      logger.warn("chat threads of a removed clone could not be deleted", { repoPath: folder, error: String(reason) });
    });
  }

  /** The first stored clone (stored order) whose folder is exactly `path`. */
  async function findCloneByPath(
    path: string,
    folderOf: (record: ManagedCloneRecord) => Promise<string>,
  ): Promise<CloneRef | null> {
    await settings.ready();
    for (const record of settings.getSettings().managedClones) {
      if ((await folderOf(record)) === path) return { owner: record.owner, name: record.name };
    }
    return null;
  }

  /** Where to land for a clone: its last project's editor, its overview, or the repositories screen. */
  async function resolveStartDestination(
    owner: string,
    name: string,
    callbacks: StartCallbacks,
  ): Promise<StartDestination> {
    await settings.ready();
    const identity = cloneIdentity({ owner, name });
    const record = settings.getSettings().managedClones.find((r) => cloneIdentity(r) === identity);
    let project: string | null | undefined = record?.lastProject;
    if (!project) {
      try {
        project = await callbacks.firstProject(await callbacks.clonePath(owner, name));
      } catch {
        project = null;
      }
    }
    if (!project) return { kind: "overview", owner, name };
    let branch: string | null;
    try {
      branch = (await callbacks.gitStatus(await callbacks.clonePath(owner, name))).currentBranch;
    } catch {
      return { kind: "repos" };
    }
    if (!branch) return { kind: "overview", owner, name };
    const pr = record?.lastPr && record.lastPr.headRefName === branch ? record.lastPr.number : undefined;
    return pr === undefined
      ? { kind: "editor", owner, name, branch, project }
      : { kind: "editor", owner, name, branch, project, pr };
  }

  return {
    clonePath,
    listManagedClones,
    markCloneOpened,
    recordLastProjectAndPr,
    removeManagedClone,
    findCloneByPath,
    resolveStartDestination,
  };
}

export type CloneRegistry = ReturnType<typeof createCloneRegistry>;

const registry: CloneRegistry = createCloneRegistry({
  settings: settingsStore,
  appDataDir,
  join,
  invoke: invokeCommand,
  now: () => Date.now(),
});

export const {
  clonePath,
  listManagedClones,
  markCloneOpened,
  recordLastProjectAndPr,
  removeManagedClone,
  findCloneByPath,
  resolveStartDestination,
} = registry;

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    list_managed_clones: Command<NoArgs, ManagedCloneRecord[]>;
    remove_managed_clone: Command<{ owner: string; name: string }, null>;
  }
}
