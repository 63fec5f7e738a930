// Seeding the application's data folder: settings.json and managed clones that are real git
// repositories, as the back end would have left them.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

import { DATA_HOME } from "./webdriver.mjs";

export const APP_DATA = join(DATA_HOME, "io.brindlecot.tolvane");
export const SETTINGS = join(APP_DATA, "settings.json");
export const REPOS = join(APP_DATA, "repos");

// Fixed dates, so the seeded history is the same on every run.
const GIT_ENV = { ...process.env, GIT_AUTHOR_DATE: "2024-05-01T09:00:00Z", GIT_COMMITTER_DATE: "2024-05-01T09:00:00Z" };

/** Runs git in `cwd` and returns its standard output. */
export const git = (cwd, ...args) => execFileSync("git", ["-C", cwd, ...args], { env: GIT_ENV, encoding: "utf8" });

/** Where the back end keeps the managed clone of owner/name. */
export const cloneFolder = (owner, name) => join(REPOS, owner.toLowerCase(), name.toLowerCase());

/** The repository link of a folder, computed here independently of the interface's codec. */
export const repoIdOf = (folder) => Buffer.from(folder, "utf8").toString("base64url");

/**
 * Replaces the clone of owner/name with a fresh repository holding `files` (relative path → text)
 * in one commit on "main"; returns its folder.
 */
export function seedRepository({ owner, name, files }) {
  const folder = cloneFolder(owner, name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  git(folder, "add", "--all");
  git(folder, "commit", "--quiet", "-m", "Seed");
  return folder;
}

/** Removes every managed clone, then seeds owner/name as `seedRepository` does; returns its
 *  canonical folder (the key of its configuration). */
export function freshRepository({ owner, name, files }) {
  rmSync(REPOS, { recursive: true, force: true });
  return realpathSync(seedRepository({ owner, name, files }));
}

/** A stored editor view state: German target, one language, details collapsed, unless `extra` says otherwise. */
export function editorView(extra = {}) {
  return { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true, ...extra };
}

/**
 * Writes settings in which owner/name is managed, `folder` holds `config` (one project `project`
 * on "locales" with an English source by default) and that project opens on `view`; `root` adds
 * further members to the settings root.
 */
export function writeEditorSettings({
  owner,
  name,
  project,
  folder,
  view = editorView(),
  config = { projects: [{ name: project, localesDir: "locales", sourceLanguage: "en" }] },
  root = {},
}) {
  writeSettings(settingsRoot([cloneRecord(owner, name)], { editorViewState: { [`${folder}::${project}`]: view }, ...root }), {
    translationsConfigs: { [folder]: config },
  });
}

/** Where the bare origins of seeded clones live. */
export const ORIGINS = join(process.env.TOLVANE_E2E_TMP ?? DATA_HOME, "git-origins");

/** The bare origin of owner/name's seeded clone. */
export const originFolder = (owner, name) => join(ORIGINS, owner.toLowerCase(), `${name.toLowerCase()}.git`);

/**
 * A fresh managed clone of owner/name holding `files` on "main", pushed to a new local bare
 * origin; `originBranches` are further branches made from main on origin only; the clone ends
 * on `branch` (made from main and pushed with its upstream when it is not main). Returns the
 * clone's canonical folder (the key of its configuration) and its origin.
 */
export function seedClone({ owner, name, files, branch = "main", originBranches = [] }) {
  const folder = freshRepository({ owner, name, files });
  const origin = originFolder(owner, name);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  for (const extra of originBranches) git(folder, "push", "--quiet", "origin", `main:refs/heads/${extra}`);
  if (branch !== "main") {
    git(folder, "checkout", "--quiet", "-b", branch);
    git(folder, "push", "--quiet", "--set-upstream", "origin", branch);
  }
  return { folder, origin };
}

/**
 * A bare origin for owner/name (served as git@github.com:owner/name.git by the fake ssh) holding
 * `files` in one commit on `defaultBranch`, and `branches` (name → files changed on top of it);
 * returns its folder. A scratch work tree in `$TOLVANE_E2E_TMP` builds it.
 */
export function seedOrigin({ owner, name, files, branches = {}, defaultBranch = "main" }) {
  const origin = originFolder(owner, name);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", `--initial-branch=${defaultBranch}`);
  const work = join(process.env.TOLVANE_E2E_TMP ?? DATA_HOME, "origin-work", owner.toLowerCase(), name.toLowerCase());
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true });
  git(work, "init", "--quiet", `--initial-branch=${defaultBranch}`);
  const write = (tree) => {
    for (const [path, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(work, path)), { recursive: true });
      writeFileSync(join(work, path), text);
    }
    git(work, "add", "--all");
  };
  write(files);
  git(work, "commit", "--quiet", "-m", "Seed");
  git(work, "push", "--quiet", origin, defaultBranch);
  for (const [branch, tree] of Object.entries(branches)) {
    git(work, "checkout", "--quiet", "-b", branch, defaultBranch);
    write(tree);
    git(work, "commit", "--quiet", "--allow-empty", "-m", branch);
    git(work, "push", "--quiet", origin, branch);
  }
  rmSync(work, { recursive: true, force: true });
  return origin;
}

/** `git clone` of git@github.com:<owner>/<name>.git into `folder` (made afresh); its canonical path. */
export function gitClone(owner, name, folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(dirname(folder), { recursive: true });
  git(dirname(folder), "clone", "--quiet", `git@github.com:${owner}/${name}.git`, folder);
  return realpathSync(folder);
}

/** A managed-clone record of owner/name that remembers no project. */
export function cloneRecord(owner, name, lastOpenedAt = "2024-06-01T10:00:00.000Z") {
  return {
    owner,
    name,
    displayName: `${owner}/${name}`,
    sourceUrl: `https://github.com/${owner}/${name}.git`,
    addedAt: "2024-05-01T09:00:00Z",
    lastOpenedAt,
  };
}

/** A settings object of the current schema with the given managed clones. */
export function settingsRoot(managedClones, extra = {}) {
  return {
    schemaVersion: 3,
    managedClones,
    aiProvider: "gemini",
    editorViewState: {},
    editorDrafts: {},
    editorDeletions: {},
    prViewedStore: { version: 1, scopes: {} },
    aiAutoSuggestEmpty: true,
    aiChatOpen: false,
    aiChatWidth: 380,
    lastUsedHeaderTabByRepo: {},
    ...extra,
  };
}

/** Writes the store file with `root` and any further top-level keys (call before the app starts). */
export function writeSettings(root, keys = {}) {
  mkdirSync(APP_DATA, { recursive: true });
  writeFileSync(SETTINGS, JSON.stringify({ root, ...keys }, null, 2));
}

/** The store file as JSON, or null while it is missing or half written. */
export function readSettings() {
  if (!existsSync(SETTINGS)) return null;
  try {
    return JSON.parse(readFileSync(SETTINGS, "utf8"));
  } catch {
    return null;
  }
}

/** Polls the store file until `predicate` holds for it; returns it. */
export async function waitForSettings(predicate, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let last = null;
  while (Date.now() < end) {
    last = readSettings();
    if (last !== null && predicate(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`settings.json never matched; last seen: ${JSON.stringify(last)}`);
}
