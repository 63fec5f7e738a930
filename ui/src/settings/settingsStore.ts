// The interface's one copy of the settings object and every read and write of it. It is the only
// interface module that opens the store file; the back end writes its own entries of the same
// file (the local configurations, and a removed clone's entries of the settings object).
import { errorText } from "@/lib/appError";
import { loadStore } from "@/shell/store";
import { hasOtherSchemaVersion, normalizeSettings } from "./normalize";
import type { AppSettings, ManagedCloneRecord } from "./schema";

export const settingsFile = "settings.json";
export const settingsKey = "root";
export const translationsConfigsKey = "translationsConfigs";

/** What the settings need of the key-value store client. */
export interface SettingsStoreFile {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

export type SettingsListener = (settings: AppSettings) => void;
export type SettingsChange = (settings: AppSettings) => AppSettings;
/** Why the last write of the settings failed, or null once a write has succeeded again. */
export type WriteFailureListener = (reason: string | null) => void;

// A failed write is tried again after this long, twice as long after each further failure.
export const firstRetryMs = 1000;
export const longestRetryMs = 30_000;

export interface SettingsStore {
  ready(): Promise<AppSettings>;
  getSettings(): AppSettings;
  saveSettings(settings: AppSettings): Promise<void>;
  updateSettings(change: SettingsChange): Promise<AppSettings>;
  updateCachedSettings(change: SettingsChange): AppSettings;
  subscribeSettings(listener: SettingsListener): () => void;
  /** Why writing the settings fails at the moment, or null while writes succeed. */
  writeFailure(): string | null;
  subscribeWriteFailure(listener: WriteFailureListener): () => void;
  /** Resolves once every write asked for so far has landed or failed. */
  settled(): Promise<void>;
}

function reasonOf(error: unknown): string {
  return typeof error === "string" ? error : errorText(error);
}

/** A settings state over the store that `open` yields; one per page load in the app. */
export function createSettingsStore(open: () => Promise<SettingsStoreFile>): SettingsStore {
  let handle: Promise<SettingsStoreFile> | null = null;
  let loading: Promise<AppSettings> | null = null;
  let current: AppSettings | null = null;
  // Set when the stored object must not be overwritten (it came from a newer app).
  let writesRefused: Error | null = null;
  const listeners = new Set<SettingsListener>();
  // Every write of "root" runs after the one before it, so the file ends with the last object given.
  let writes: Promise<unknown> = Promise.resolve();

  const file = () => (handle ??= open());

  function serialised<T>(job: () => Promise<T>): Promise<T> {
    const run = writes.then(job, job);
    writes = run.catch(() => undefined);
    return run;
  }

  function notify(settings: AppSettings) {
    for (const listener of [...listeners]) listener(settings);
  }

  // While writes fail, the in-memory object is written again on a timer until a write succeeds.
  let failure: string | null = null;
  let retryDelay = firstRetryMs;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  const failureListeners = new Set<WriteFailureListener>();

  function setFailure(reason: string | null) {
    if (reason === failure) return;
    failure = reason;
    for (const listener of [...failureListeners]) listener(reason);
  }

  function wrote() {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
    retryDelay = firstRetryMs;
    setFailure(null);
  }

  function writeFailed(error: unknown) {
    setFailure(reasonOf(error));
    if (retryTimer !== null) return;
    const delay = retryDelay;
    retryDelay = Math.min(retryDelay * 2, longestRetryMs);
    retryTimer = setTimeout(() => {
      retryTimer = null;
      if (current !== null) saveSettings(current).catch(() => undefined);
    }, delay);
  }

  /** Sets "root" and saves the file; a failure is reported and retried, then passed on. */
  async function writeRoot(store: SettingsStoreFile, settings: AppSettings): Promise<void> {
    try {
      await store.set(settingsKey, settings);
      await store.save();
    } catch (error) {
      writeFailed(error);
      throw error;
    }
    wrote();
  }

  async function load(): Promise<AppSettings> {
    const store = await file();
    return serialised(async () => {
      const stored = await store.get(settingsKey);
      let settings: AppSettings;
      try {
        settings = normalizeSettings(stored);
      } catch (error) {
        writesRefused = error instanceof Error ? error : new Error(String(error));
        throw error;
      }
      current = settings;
      if (hasOtherSchemaVersion(stored)) await store.delete(translationsConfigsKey);
      // The settings were read: a write-back that fails (a full disk) is a failing write like any
      // other, shown and retried, not a failed start.
      await writeRoot(store, settings).catch(() => undefined);
      return settings;
    });
  }

  function ready(): Promise<AppSettings> {
    return (loading ??= load());
  }

  function getSettings(): AppSettings {
    if (current === null) throw new Error("settingsStore.ready() must resolve before getSettings()");
    return current;
  }

  // A save asked for while another is queued joins it: the queued write takes the newest object,
  // and every caller resolves once a write holding its change has landed. Bursts of commits (bulk
  // translation, chat tools) thus cost one write each, not one per commit.
  let queued: { settings: AppSettings; done: Promise<void> } | null = null;

  // The in-memory object changes before anything is awaited, so a writer that reads
  // `getSettings()` right after this call builds on this change rather than the one before.
  function saveSettings(settings: AppSettings): Promise<void> {
    if (writesRefused) return Promise.reject(writesRefused);
    current = settings;
    if (queued) {
      queued.settings = settings;
      return queued.done;
    }
    const entry: { settings: AppSettings; done: Promise<void> } = { settings, done: Promise.resolve() };
    queued = entry;
    entry.done = serialised(async () => {
      if (queued === entry) queued = null;
      const store = await file();
      if (writesRefused) throw writesRefused;
      const written = entry.settings;
      await writeRoot(store, written);
      notify(written);
    });
    return entry.done;
  }

  async function updateSettings(change: SettingsChange): Promise<AppSettings> {
    await ready();
    const next = change(getSettings());
    await saveSettings(next);
    return next;
  }

  function updateCachedSettings(change: SettingsChange): AppSettings {
    if (current === null) {
      throw new Error("settingsStore.ready() must resolve before updateCachedSettings()");
    }
    const next = change(current);
    if (next === current) return current;
    current = next;
    notify(next);
    return next;
  }

  function subscribeSettings(listener: SettingsListener): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  function subscribeWriteFailure(listener: WriteFailureListener): () => void {
    failureListeners.add(listener);
    return () => {
      failureListeners.delete(listener);
    };
  }

  async function settled(): Promise<void> {
    let seen: Promise<unknown> | null = null;
    while (seen !== writes) {
      seen = writes;
      await seen;
    }
  }

  return {
    ready,
    getSettings,
    saveSettings,
    updateSettings,
    updateCachedSettings,
    subscribeSettings,
    writeFailure: () => failure,
    subscribeWriteFailure,
    settled,
  };
}

/** Ascii-only lower case, as the back end folds owner and repository names. */
export function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

/** The identity of a clone: owner and name in lower case, joined by "/". */
export function cloneIdentity(record: { owner: string; name: string }): string {
  return `${asciiLower(record.owner)}/${asciiLower(record.name)}`;
}

/** `record` first, then every other record of a different identity, in their order. */
export function upsertManagedClone(
  list: readonly ManagedCloneRecord[],
  record: ManagedCloneRecord,
): ManagedCloneRecord[] {
  const identity = cloneIdentity(record);
  return [record, ...list.filter((other) => cloneIdentity(other) !== identity)];
}

export const settingsStore: SettingsStore = createSettingsStore(() => loadStore(settingsFile));

export const ready = (): Promise<AppSettings> => settingsStore.ready();
export const getSettings = (): AppSettings => settingsStore.getSettings();
export const updateSettings = (change: SettingsChange): Promise<AppSettings> =>
  settingsStore.updateSettings(change);
