// Test helper: what a fake back end's listing at a revision answers. The real back end splits each
// path by its own rule; fakes hold only locale files "{language}/{namespace}.json" below folders.
import type { LocaleFileId } from "@/locale/types";

/**
 * The `paths` that begin with `localesDir` as the listing gives them, each with its language folder
 * and namespace; like git's, the paths are not normalised, so "./locales" lists none of them.
 */
export function listedAtRef(localesDir: string, paths: readonly string[]): LocaleFileId[] {
  const prefix = localesDir.replace(/\/+$/, "") + "/";
  return paths
    .filter((path) => path.startsWith(prefix))
    .map((path) => {
      const [language, name] = path.slice(prefix.length).split("/") as [string, string];
      return { language, namespace: name.replace(/\.json$/, ""), path };
    });
}
