import { useCallback, useSyncExternalStore } from "react";
import type { AppSettings } from "./schema";
import { settingsStore, type SettingsStore } from "./settingsStore";

/** The current value of one top-level field of `store`; re-renders when its identity changes. */
export function useSettingOf<K extends keyof AppSettings>(store: SettingsStore, field: K): AppSettings[K] {
  const snapshot = useCallback(() => store.getSettings()[field], [store, field]);
  return useSyncExternalStore(store.subscribeSettings, snapshot, snapshot);
}

/** The current value of one top-level settings field; only after `ready` has resolved. */
export function useSetting<K extends keyof AppSettings>(field: K): AppSettings[K] {
  return useSettingOf(settingsStore, field);
}
