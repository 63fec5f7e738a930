export * from "./schema";
export { NewerSettingsError, hasOtherSchemaVersion, migrateSettings, normalizeSettings } from "./normalize";
export * from "./settingsStore";
export { useSetting, useSettingOf } from "./useSetting";
