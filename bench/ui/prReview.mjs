// What the benchmarks that enter a pull request's review share: the clone whose pull request changes
// half of every file, the fake gh's answers for one pull request, and the in-page scripts that pick a
// context and wait for the editor to settle.
import { mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { cloneFolder, cloneRecord, git, originFolder, repoIdOf, settingsRoot, writeSettings } from "../../tests/e2e/lib/clones.mjs";
import { DRIVER_URL, GH_ANSWERS, Session, useGhScenario } from "../../tests/e2e/lib/webdriver.mjs";
import { PROJECT } from "./standingRepo.mjs";
import { writeProject } from "./standingProject.mjs";

const J = JSON.stringify;

/** The fake gh: signed in, listing the one pull request, and answering its details. */
export function answerGh({ owner, name, number, head, files }) {
  useGhScenario("signed-in");
  const answer = (relative, stdout) => {
    const dir = join(GH_ANSWERS, ...relative);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "stdout"), stdout);
  };
  const paths = files.slice(0, 100);
  const node = {
    number,
    title: "Every language",
    headRefName: head,
    baseRefName: "main",
    isDraft: false,
    author: { login: "ana" },
    updatedAt: "2024-05-01T10:00:00Z",
    headRepository: { nameWithOwner: `${owner}/${name}` },
    changedFiles: files.length,
    files: { nodes: paths.map((path) => ({ path })), pageInfo: { hasNextPage: false, endCursor: "MQ==" } },
    latestReviews: { nodes: [] },
  };
  answer(["graphql", "list"], J({ data: { repository: { pullRequests: { nodes: [node] } } } }));
  answer(
    ["pr", "view", "--json"],
    J({
      baseRefName: "main",
      headRefName: head,
      state: "OPEN",
      mergedAt: null,
      headRepository: { name },
      headRepositoryOwner: { login: owner },
      url: `https://github.com/${owner}/${name}/pull/${number}`,
    }),
  );
}

// Opens the header's context switcher on `tab` ("Pull requests" or "Branches"), then clicks the
// item that `pick` finds; args: tab, kind ("pr" or "branch"), the branch name or PR number.
export const PICK = `
  const [tab, kind, target] = args;
  const tick = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = async (find, what) => {
    const t0 = performance.now();
    for (;;) {
      const found = find();
      if (found) return found;
      if (performance.now() - t0 > 60000) throw new Error("not found: " + what);
      await tick();
    }
  };
  const dialog = () => document.querySelector('[role=dialog][aria-label="Switch context"]');
  if (!dialog()) (await until(() => document.querySelector('button[aria-label="Switch context"]'), "switcher")).click();
  await until(dialog, "popup");
  const tabButton = await until(() => [...dialog().querySelectorAll('[role=tab]')].find((b) => b.textContent.trim() === tab), tab);
  if (tabButton.getAttribute('aria-selected') !== 'true') tabButton.click();
  if (kind === "pr") {
    (await until(() => dialog()?.querySelector('[data-testid="pr-item-' + target + '"]'), "pr " + target)).click();
    return null;
  }
  const field = await until(() => dialog().querySelector('input[aria-label="Filter branches"]'), "filter");
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  set.call(field, target);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const item = await until(() => {
    const items = [...dialog().querySelectorAll('button[aria-pressed]')];
    const title = (b) => b.querySelector('span[title]')?.title;
    return items.find((b) => title(b) === target) ?? items.find((b) => title(b) === "origin/" + target);
  }, "branch " + target);
  item.click();
  return null;`;

// Waits until the editor of `path` (with the review when `pr`) has settled: the overlay gone, the
// counts line and rows shown; then one more second. Args: path, pr.
export const SETTLED = `
  const [path, pr] = args;
  const t0 = performance.now();
  for (;;) {
    await new Promise((r) => setTimeout(r, 100));
    const here = decodeURIComponent(location.pathname) === path && (pr ? location.search.includes("pr=") : !location.search.includes("pr="));
    const ready = here && !document.querySelector('output[data-phase]') && document.querySelector('[data-testid="counts-line"]') &&
      document.querySelector('[data-testid=translation-grid] [data-row-id]') && (!pr || document.querySelector('[data-testid="pr-banner-title"]'));
    if (ready) break;
    if (performance.now() - t0 > 180000) throw new Error("not settled: " + location.pathname + location.search + " " + (document.querySelector('main')?.innerText ?? "").slice(0, 300));
  }
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 1000));
  return { ms, counts: document.querySelector('[data-testid="counts-line"]')?.textContent ?? "" };`;

/**
 * Starts the app on `project`'s editor of main in the clone `folder` of owner/name, with scripts
 * allowed ten minutes; resolves once the editor has settled. `editorOf(branch)` is an editor's path.
 */
export async function startInEditor(folder, owner, name, project) {
  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  writeSettings(settingsRoot([cloneRecord(owner, name)], { editorViewState: { [`${folder}::${project.name}`]: view } }), {
    translationsConfigs: { [folder]: { projects: [project] } },
  });
  const session = await Session.start();
  const editorOf = (branch) => `/repo/${repoIdOf(folder)}/branch/${branch}/project/${project.name}`;
  try {
    await fetch(DRIVER_URL + session.path("/timeouts"), { method: "POST", headers: { "Content-Type": "application/json" }, body: J({ script: 600000 }) });
    await session.waitPastStart();
    await session.navigate(`app://localhost${editorOf("main")}`);
    const opened = await session.run(SETTLED, editorOf("main"), false);
    if (opened.thrown !== undefined) throw new Error(`editor did not open: ${J(opened)}`);
  } catch (e) {
    await session.close();
    throw e;
  }
  return { session, editorOf };
}

/** The managed clone's folder and its bare origin for owner/name, both emptied and made anew on main. */
export function emptyCloneAndOrigin(owner, name) {
  const folder = cloneFolder(owner, name);
  const origin = originFolder(owner, name);
  for (const dir of [folder, origin]) {
    rmSync(dir, { recursive: true, force: true });
    mkdirSync(dir, { recursive: true });
  }
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "init", "--quiet", "--initial-branch=main");
  return { folder, origin };
}

/** The managed clone of owner/name made anew with the project of `size` committed on main and pushed to its origin; returns its folder, its origin's and the project's bytes. */
export function projectOnOrigin(owner, name, size) {
  const { folder, origin } = emptyCloneAndOrigin(owner, name);
  const bytes = writeProject(folder, size);
  git(folder, "add", "--all");
  git(folder, "commit", "--quiet", "-m", "Project");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  return { folder, origin, bytes };
}

/** Every other leaf of `doc` changed, as the pull request's head changes them. */
export function changeHalf(doc) {
  let n = 0;
  const walk = (node) => {
    for (const [k, v] of Object.entries(node)) {
      if (typeof v === "string") {
        if (n++ % 2 === 0) node[k] = `Reviewed: ${v}`;
      } else {
        walk(v);
      }
    }
  };
  walk(doc);
  return doc;
}

/** Rewrites the JSON file at `path` with what `change` makes of it, as the project's files are written. */
export const rewrite = (path, change) => writeFileSync(path, J(change(JSON.parse(readFileSync(path, "utf8"))), null, 2) + "\n");

/** Changes half the keys of every file below `root` (language folders of files); returns the count of files. */
export function changeHalfOfEveryFile(root) {
  let files = 0;
  for (const lang of readdirSync(root)) {
    for (const file of readdirSync(join(root, lang))) {
      rewrite(join(root, lang, file), changeHalf);
      files += 1;
    }
  }
  return files;
}

/**
 * The managed clone of owner/name with the project of `size` on main, its origin, and the pull
 * request's head `head` on origin, which changes half of every file; returns its folder, the
 * project's bytes and its number of files.
 */
export function seedPullRequest(owner, name, size, head) {
  const { folder, bytes } = projectOnOrigin(owner, name, size);
  git(folder, "checkout", "--quiet", "-b", head, "main");
  const files = changeHalfOfEveryFile(join(folder, PROJECT.localesDir));
  git(folder, "commit", "--quiet", "--all", "-m", "Half of every file");
  git(folder, "push", "--quiet", "origin", head);
  git(folder, "checkout", "--quiet", "main");
  git(folder, "branch", "--quiet", "-D", head);
  git(folder, "fetch", "--quiet", "origin");
  // The origin as gh knows it, served from the same bare repository by the fake ssh.
  git(folder, "remote", "set-url", "origin", `git@github.com:${owner}/${name}.git`);
  return { folder: realpathSync(folder), bytes, files };
}
