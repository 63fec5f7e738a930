import { QueryClient } from "@tanstack/react-query";
import { createRouter, ErrorComponent, type RouterHistory } from "@tanstack/react-router";
import { routeTree } from "./routes";

/** The query cache with the app's defaults: fresh for 30 s, no refetch on focus, one retry. */
export function createAppQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: { queries: { staleTime: 30_000, refetchOnWindowFocus: false, retry: 1 } },
  });
}

/** The router over the route table, preloading screens on intent, with the query cache as context. */
export function createAppRouter(queryClient: QueryClient, history?: RouterHistory) {
  return createRouter({
    routeTree,
    defaultPreload: "intent",
    context: { queryClient },
    // A failing guard or search value is reported in place of the screen, inside the layout.
    defaultErrorComponent: ErrorComponent,
    ...(history ? { history } : {}),
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
