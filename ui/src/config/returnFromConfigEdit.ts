// Where the configuration edit route goes once the wizard is saved or cancelled.
import type { TranslationsConfig } from "@/lib/translationsConfig";
import { editorRoutePath } from "@/lib/routePaths";

export type ConfigEditReturnTarget =
  | { to: "/repo/$repoId"; params: { repoId: string } }
  | { to: typeof editorRoutePath; params: { repoId: string; branchName: string; projectName: string } };

export interface ConfigEditReturn {
  repoId: string;
  returnBranch?: string;
  returnProject?: string;
}

/**
 * The editor of `returnBranch` when both return values are given (on `returnProject` when the
 * configuration still has a project of exactly that name, else on its first project); otherwise the
 * repository route.
 */
export function configEditReturnTarget(
  { repoId, returnBranch, returnProject }: ConfigEditReturn,
  config: Pick<TranslationsConfig, "projects"> | undefined,
): ConfigEditReturnTarget {
  if (returnBranch && returnProject) {
    const projects = config?.projects ?? [];
    const target = projects.some((p) => p.name === returnProject) ? returnProject : projects[0]?.name;
    // A configuration without projects has no editor to return to.
    if (target !== undefined) {
      return { to: editorRoutePath, params: { repoId, branchName: returnBranch, projectName: target } };
    }
  }
  return { to: "/repo/$repoId", params: { repoId } };
}

type Navigate = (options: ConfigEditReturnTarget) => unknown;

/** Navigates, as a new history entry, to `configEditReturnTarget` of the given values. */
export function returnFromConfigEdit(
  navigate: Navigate,
  values: ConfigEditReturn,
  config: Pick<TranslationsConfig, "projects"> | undefined,
): void {
  void navigate(configEditReturnTarget(values, config));
}
