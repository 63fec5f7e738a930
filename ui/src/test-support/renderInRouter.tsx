// Test helper: renders one element as the only screen of a throw-away memory router.
import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";

/** Renders `element` at "/" of a fresh router and query cache; returns both. */
export async function renderInRouter(element: ReactElement, queryClient = new QueryClient()) {
  // jsdom has no scrolling; the router restores scroll positions after each navigation.
  window.scrollTo = (() => {}) as typeof window.scrollTo;
  const rootRoute = createRootRoute({ component: () => element });
  const router = createRouter({ routeTree: rootRoute, history: createMemoryHistory({ initialEntries: ["/"] }) });
  await router.load();
  const view = render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router as never} />
    </QueryClientProvider>,
  );
  return { router, queryClient, ...view };
}
