// A lasting warning while the settings cannot be written: every change then lives only in memory
// until a retry of the store's own succeeds, which takes the warning away.
import { useSyncExternalStore } from "react";
import { settingsStore, type SettingsStore } from "./settingsStore";

export function SettingsWriteWarning({ store = settingsStore }: { store?: SettingsStore }) {
  const reason = useSyncExternalStore(store.subscribeWriteFailure, store.writeFailure);
  if (reason === null) return null;
  return (
    <div role="alert" className="border-b border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900">
      <p className="whitespace-pre-line break-words">
        <span className="font-medium">Settings are not being saved: </span>
        {reason}
      </p>
      <p>Your changes are kept in this window, and saving is tried again until it works.</p>
    </div>
  );
}
