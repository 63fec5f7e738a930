// The header's context tab last used in each repository, kept in the settings object.
import { defaultHeaderTab, type HeaderTab } from "@/settings/schema";
import { getSettings, updateSettings } from "@/settings/settingsStore";

/** The stored tab of `repoPath`, else "branches" (also while the settings are not loaded). */
export function readLastHeaderTab(repoPath: string): HeaderTab {
  try {
    return getSettings().lastUsedHeaderTabByRepo[repoPath] ?? defaultHeaderTab;
  } catch {
    return defaultHeaderTab;
  }
}

/** Stores `tab` for `repoPath`; the object stays the same when it already holds it. A failure is ignored. */
export async function saveLastHeaderTab(repoPath: string, tab: HeaderTab): Promise<void> {
  try {
    await updateSettings((settings) =>
      settings.lastUsedHeaderTabByRepo[repoPath] === tab
        ? settings
        : { ...settings, lastUsedHeaderTabByRepo: { ...settings.lastUsedHeaderTabByRepo, [repoPath]: tab } },
    );
  } catch {
    // Only a convenience for the next opening.
  }
}
