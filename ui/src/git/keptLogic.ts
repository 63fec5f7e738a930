// Which projects a kept commit touches, from the paths it changed and the projects' locale folders.
import type { KeptEntry } from "./gitTypes";

export interface ProjectFolder {
  name: string;
  localesDir: string;
}

function folderOf(localesDir: string): string {
  return localesDir.replace(/^\.\/+/, "").replace(/\/+$/, "");
}

/** True when `path` lies in the folder `localesDir` (repository-relative; "" or "." is the root). */
export function inFolder(path: string, localesDir: string): boolean {
  const folder = folderOf(localesDir);
  return folder === "" || folder === "." || path.startsWith(folder + "/");
}

/** The projects `entry` changed files of, in the configuration's order. */
export function projectsTouched<P extends ProjectFolder>(entry: Pick<KeptEntry, "files">, projects: readonly P[]): P[] {
  return projects.filter((project) => entry.files.some((path) => inFolder(path, project.localesDir)));
}

/** The paths of `entry` that lie in no project's folder: brought back by no one, so named. */
export function filesOutsideProjects(entry: Pick<KeptEntry, "files">, projects: readonly ProjectFolder[]): string[] {
  return entry.files.filter((path) => !projects.some((project) => inFolder(path, project.localesDir)));
}

/** The kept commits that touch the project `name`. */
export function keptForProject(entries: readonly KeptEntry[], projects: readonly ProjectFolder[], name: string): KeptEntry[] {
  const project = projects.find((p) => p.name === name);
  if (!project) return [];
  return entries.filter((entry) => entry.files.some((path) => inFolder(path, project.localesDir)));
}
