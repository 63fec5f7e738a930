import { Outlet } from "@tanstack/react-router";
import { useCachedEnvironment } from "@/env-check/environment";
import { SettingsWriteWarning } from "@/settings/SettingsWriteWarning";
import { LoadingOverlay } from "./LoadingOverlay";
import { useBackspaceGuard } from "./useBackspaceGuard";

export const appVersion = "0.1.0";

/** The frame around every screen: header, scrolling main area, footer and the loading overlay. */
export function AppLayout() {
  useBackspaceGuard();
  const environment = useCachedEnvironment();
  const user = environment.data?.gh_user;
  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center justify-between border-b px-4 py-2">
        <span className="text-sm font-medium">tolvane</span>
        {user ? <span className="text-xs text-muted-foreground">@{user}</span> : null}
      </header>
      <SettingsWriteWarning />
      <main className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </main>
      <footer className="border-t px-4 py-1 text-xs text-muted-foreground">v{appVersion}</footer>
      <LoadingOverlay />
    </div>
  );
}
