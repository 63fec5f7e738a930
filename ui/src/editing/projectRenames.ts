// Renaming a project moves everything stored under its old name: the view, the drafts with their
// deletions, bases and authors, and the viewed marks of its pull requests.
import type { AppSettings } from "@/settings/schema";
import { SCOPE_SEPARATOR } from "./storedScopes";

/** A project of a repository that now goes by another name. */
export interface ProjectRename {
  from: string;
  to: string;
}

// Where the project name sits in the part of a stored key after "repo::": the whole of it (view
// keys), after the branch (drafts and deletions: branch names hold no ":"), or before the branch
// and merge base (viewed marks). Null when the key has no such part.
type ProjectSlot = (rest: string) => [before: string, project: string, after: string] | null;

const wholeKey: ProjectSlot = (rest) => ["", rest, ""];
const afterBranch: ProjectSlot = (rest) => {
  const cut = rest.indexOf(SCOPE_SEPARATOR);
  return cut < 0 ? null : [rest.slice(0, cut + SCOPE_SEPARATOR.length), rest.slice(cut + SCOPE_SEPARATOR.length), ""];
};
const beforeBranchAndBase: ProjectSlot = (rest) => {
  const base = rest.lastIndexOf(SCOPE_SEPARATOR);
  const branch = base < 0 ? -1 : rest.lastIndexOf(SCOPE_SEPARATOR, base - 1);
  return branch < 0 ? null : ["", rest.slice(0, branch), rest.slice(branch)];
};

/**
 * `map` with the keys of `repoPath`'s renamed projects under their new names, replacing what is
 * stored there; all renames are applied at once, so two projects can swap names. The same object
 * when nothing changes, and a second run changes nothing more.
 */
function renameKeys<T>(map: Record<string, T>, repoPath: string, renames: ReadonlyMap<string, string>, slot: ProjectSlot): Record<string, T> {
  const prefix = repoPath + SCOPE_SEPARATOR;
  let out: Record<string, T> | null = null;
  const moved: [string, T][] = [];
  for (const [key, value] of Object.entries(map)) {
    if (!key.startsWith(prefix)) continue;
    const parts = slot(key.slice(prefix.length));
    const to = parts === null ? undefined : renames.get(parts[1]);
    if (parts === null || to === undefined) continue;
    out ??= { ...map };
    delete out[key];
    moved.push([prefix + parts[0] + to + parts[2], value]);
  }
  if (out === null) return map;
  for (const [key, value] of moved) out[key] = value;
  return out;
}

/** The settings with every stored entry of `repoPath`'s renamed projects moved to the new names. */
export function renameProjectEntries(settings: AppSettings, repoPath: string, renames: readonly ProjectRename[]): AppSettings {
  const byName = new Map(renames.filter((r) => r.from !== r.to).map((r) => [r.from, r.to]));
  if (byName.size === 0) return settings;
  const editorViewState = renameKeys(settings.editorViewState, repoPath, byName, wholeKey);
  const editorDrafts = renameKeys(settings.editorDrafts, repoPath, byName, afterBranch);
  const editorDeletions = renameKeys(settings.editorDeletions, repoPath, byName, afterBranch);
  const editorDraftBases = renameKeys(settings.editorDraftBases ?? {}, repoPath, byName, afterBranch);
  const editorDraftAuthors = renameKeys(settings.editorDraftAuthors ?? {}, repoPath, byName, afterBranch);
  const scopes = renameKeys(settings.prViewedStore.scopes, repoPath, byName, beforeBranchAndBase);
  if (
    editorViewState === settings.editorViewState &&
    editorDrafts === settings.editorDrafts &&
    editorDeletions === settings.editorDeletions &&
    editorDraftBases === settings.editorDraftBases &&
    editorDraftAuthors === settings.editorDraftAuthors &&
    scopes === settings.prViewedStore.scopes
  ) {
    return settings;
  }
  const prViewedStore = scopes === settings.prViewedStore.scopes ? settings.prViewedStore : { version: 1 as const, scopes };
  return { ...settings, editorViewState, editorDrafts, editorDeletions, editorDraftBases, editorDraftAuthors, prViewedStore };
}
