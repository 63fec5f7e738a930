// Turning whatever "root" holds into a valid settings object without losing what can be kept.
import {
  appSettingsSchema,
  editorViewStateSchema,
  fieldSchemas,
  freshDefaultSettings,
  isPlainObject,
  managedCloneRecordSchema,
  settingsSchemaVersion,
  windowStateSchema,
  type AppSettings,
  type DefaultedField,
  type EditorViewState,
  type ManagedCloneRecord,
  type PrViewedStore,
} from "./schema";

/** Loading refuses settings written by a newer app, so that nothing here overwrites them. */
export class NewerSettingsError extends Error {
  constructor(readonly storedVersion: number) {
    super(
      `settings.json was written by a newer version of the app (schemaVersion ${storedVersion}); ` +
        `this version reads schemaVersion ${settingsSchemaVersion} and leaves it untouched`,
    );
    this.name = "NewerSettingsError";
  }
}

/** True when `stored` is an object whose `schemaVersion` is not the number 3 (absent included). */
export function hasOtherSchemaVersion(stored: unknown): boolean {
  return isPlainObject(stored) && stored.schemaVersion !== settingsSchemaVersion;
}

/** True when `stored` carries a numeric `schemaVersion` above the one this app reads. */
export function isFromNewerVersion(stored: unknown): stored is { schemaVersion: number } {
  return (
    isPlainObject(stored) &&
    typeof stored.schemaVersion === "number" &&
    stored.schemaVersion > settingsSchemaVersion
  );
}

/** Starts from the defaults and keeps only the fields that mean the same in every schema version. */
export function migrateSettings(stored: Record<string, unknown>): AppSettings {
  const settings = freshDefaultSettings();
  const windowState = windowStateSchema.safeParse(stored.windowState);
  if (isPlainObject(stored.windowState) && windowState.success) settings.windowState = windowState.data;
  if (stored.aiProvider === "gemini") settings.aiProvider = "gemini";
  if (typeof stored.aiKeyRef === "string") settings.aiKeyRef = stored.aiKeyRef;
  const tabs = fieldSchemas.lastUsedHeaderTabByRepo.safeParse(stored.lastUsedHeaderTabByRepo);
  if (isPlainObject(stored.lastUsedHeaderTabByRepo) && tabs.success) {
    settings.lastUsedHeaderTabByRepo = tabs.data;
  }
  return settings;
}

function keepTextMembers(value: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, member] of Object.entries(value)) {
    if (typeof member === "string") out[key] = member;
  }
  return out;
}

function repairTextMaps(value: unknown): Record<string, Record<string, string>> {
  const out: Record<string, Record<string, string>> = {};
  if (!isPlainObject(value)) return out;
  for (const [key, inner] of Object.entries(value)) {
    if (isPlainObject(inner)) out[key] = keepTextMembers(inner);
  }
  return out;
}

// One bad entry costs that entry only; a whole map of someone's drafts is never thrown away for it.
const repairs: Partial<Record<DefaultedField, (value: unknown) => unknown>> = {
  managedClones(value): ManagedCloneRecord[] {
    if (!Array.isArray(value)) return [];
    const kept: ManagedCloneRecord[] = [];
    for (const element of value) {
      const record = managedCloneRecordSchema.safeParse(element);
      if (record.success) kept.push(record.data);
    }
    return kept;
  },
  editorViewState(value): Record<string, EditorViewState> {
    const out: Record<string, EditorViewState> = {};
    if (!isPlainObject(value)) return out;
    for (const [key, entry] of Object.entries(value)) {
      const state = editorViewStateSchema.safeParse(entry);
      if (state.success) out[key] = state.data;
    }
    return out;
  },
  editorDrafts: repairTextMaps,
  editorDeletions(value): Record<string, string[]> {
    const out: Record<string, string[]> = {};
    if (!isPlainObject(value)) return out;
    for (const [key, list] of Object.entries(value)) {
      if (Array.isArray(list)) out[key] = list.filter((item): item is string => typeof item === "string");
    }
    return out;
  },
  prViewedStore(value): PrViewedStore {
    // Only reached for a version-1 object whose scopes break the rule.
    const scopes = isPlainObject(value) ? repairTextMaps(value.scopes) : {};
    return { version: 1, scopes };
  },
};

const defaultedFields = Object.keys(fieldSchemas) as DefaultedField[];

/** Recovers a version-3 object that fails the whole rule, field by field. */
export function recoverSettings(stored: Record<string, unknown>): AppSettings {
  const settings = freshDefaultSettings() as unknown as Record<string, unknown>;
  for (const field of defaultedFields) {
    if (!(field in stored)) continue;
    const checked = fieldSchemas[field].safeParse(stored[field]);
    if (checked.success) {
      settings[field] = checked.data;
      continue;
    }
    const repair = repairs[field];
    if (repair) settings[field] = repair(stored[field]);
  }
  return settings as unknown as AppSettings;
}

/**
 * Turns the stored "root" value into a valid settings object. Throws NewerSettingsError for an
 * object from a newer schema version, which must be neither migrated nor written back.
 */
export function normalizeSettings(stored: unknown): AppSettings {
  if (isFromNewerVersion(stored)) throw new NewerSettingsError(stored.schemaVersion);
  if (isPlainObject(stored) && hasOtherSchemaVersion(stored)) return migrateSettings(stored);
  const whole = appSettingsSchema.safeParse(stored);
  if (whole.success) return whole.data;
  if (!isPlainObject(stored)) return freshDefaultSettings();
  return recoverSettings(stored);
}
