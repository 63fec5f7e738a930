// Start of the interface: "Loading…" at once, then the app once the settings are in memory.
import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { AppToaster } from "./AppToaster";
import { FullPageLoading } from "@/components/LoadingIndicator";
import { logger } from "@/lib/logger";
import { ready } from "@/settings/settingsStore";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { installBeforeClose } from "./beforeClose";
import { installFreshListOnLeaving } from "./freshListOnLeaving";
import { createAppQueryClient, createAppRouter } from "./router";
import { failureReason, StartupFailure, type StartupFailureActions } from "./StartupFailure";

// Long enough that the loading screen never flashes for a single frame.
export const minimumLoadingMs = 50;

export interface BootstrapOptions {
  document?: Document;
  loadSettings?: () => Promise<unknown>;
  startupActions?: StartupFailureActions;
}

/** Boots the interface into #root; resolves once the app or the failure text is rendered. */
export async function bootstrap(options: BootstrapOptions = {}): Promise<Root> {
  const doc = options.document ?? document;
  const loadSettings = options.loadSettings ?? ready;
  const queryClient = createAppQueryClient();
  const router = createAppRouter(queryClient);
  const element = doc.getElementById("root");
  if (!element) throw new Error("Missing #root element in index.html");
  const root = createRoot(element);
  root.render(<FullPageLoading />);
  installBeforeClose(doc.defaultView ?? window);
  installFreshListOnLeaving(router.history);
  try {
    const pause = new Promise<void>((resolve) => setTimeout(resolve, minimumLoadingMs));
    await Promise.all([loadSettings(), pause]);
    root.render(
      <StrictMode>
        <AppErrorBoundary>
          <QueryClientProvider client={queryClient}>
            <RouterProvider router={router} />
            <AppToaster />
          </QueryClientProvider>
        </AppErrorBoundary>
      </StrictMode>,
    );
  } catch (error) {
    logger.error("settings.init_failed", { message: error instanceof Error ? error.message : String(error) });
    root.render(<StartupFailure reason={failureReason(error)} {...(options.startupActions ? { actions: options.startupActions } : {})} />);
  }
  return root;
}
