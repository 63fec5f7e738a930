// Leaving a repository for the repository list loads the list as a new document instead of
// changing the route in place. The last editor's data (files, models, caches) is garbage then,
// but the page's engine collects only when it decides to, and on a quiet list it may not for
// minutes; a new document starts from the list's own few megabytes. Nothing is lost: drafts and
// everything typed live in the back end's store, and the focused cell's text is committed first.
import type { RouterHistory } from "@tanstack/react-router";
import { prepareForClose } from "./beforeClose";

const REPOSITORY_LIST = "/repos";
const REPOSITORY_PREFIX = "/repo/";

const withoutTrailingSlash = (path: string) => (path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path);

/** Whether a move from `from` to `to` (paths) leaves a repository's screens for the repository list. */
export function leavesRepositoryForList(from: string, to: string): boolean {
  return from.startsWith(REPOSITORY_PREFIX) && withoutTrailingSlash(to) === REPOSITORY_LIST;
}

export interface FreshListDeps {
  /** Commits what was typed and waits for the writes under way. */
  prepare: () => Promise<void>;
  /** Loads `href` as a new document; `replace` takes the place of the current history entry. */
  load: (href: string, replace: boolean) => void;
}

const pageDeps: FreshListDeps = {
  prepare: () => prepareForClose(),
  load: (href, replace) => (replace ? window.location.replace(href) : window.location.assign(href)),
};

/**
 * Turns the in-app moves from a repository to the repository list into a document load.
 * Only moves the app makes (push, replace): the back and forward buttons keep the in-app change.
 * Returns the function that removes it.
 */
export function installFreshListOnLeaving(history: RouterHistory, deps: FreshListDeps = pageDeps): () => void {
  return history.block({
    enableBeforeUnload: false,
    blockerFn: async ({ currentLocation, nextLocation, action }) => {
      if (action !== "PUSH" && action !== "REPLACE") return false;
      if (!leavesRepositoryForList(currentLocation.pathname, nextLocation.pathname)) return false;
      try {
        await deps.prepare();
      } catch {
        // What could not be written stays in this page: the route changes in place.
        return false;
      }
      deps.load(nextLocation.href, action === "REPLACE");
      return true;
    },
  });
}
