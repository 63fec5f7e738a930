// The repository overview, the branch screen and the editor's branch switch through the real window,
// on a seeded clone with a local bare origin: the sections and the filter, opening a branch (and its
// guard with drafts), the checkout on arrival and the editor it opens, a checkout that fails, and a
// pick in the editor's header that switches, fails on a fetch that hangs, or fails and keeps the
// discarded drafts gone.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import {
  APP_DATA,
  cloneFolder,
  cloneRecord,
  git,
  gitClone,
  readSettings,
  repoIdOf,
  seedOrigin,
  seedRepository,
  settingsRoot,
  waitForSettings,
  writeSettings,
} from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { appWithShortLowSpeedTime, stallOrigin } from "./lib/stalled-origin.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
// Each case seeds a clone of its own name: a window of an earlier case may still be finishing a git
// command in its clone.
let caseNumber = 0;
let NAME = "site";
const ORIGINS = join(process.env.TOLVANE_E2E_TMP, "git-origins");
const CONFIG = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }, { name: "docs", localesDir: "docs/locales", sourceLanguage: "en" }] };

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A clone on main with branches feature/login and release pushed to a bare origin, and a local-only branch. */
function seedClone() {
  NAME = `site${++caseNumber}`;
  const folder = seedRepository({
    owner: OWNER,
    name: NAME,
    files: {
      "locales/en/common.json": '{\n  "hello": "Hello",\n  "bye": "Bye"\n}\n',
      "locales/de/common.json": '{\n  "hello": "Hallo",\n  "bye": "Tschüss"\n}\n',
      "docs/locales/en/guide.json": '{\n  "title": "Guide"\n}\n',
    },
  });
  const origin = join(ORIGINS, OWNER, `${NAME}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  for (const branch of ["feature/login", "release"]) {
    git(folder, "branch", branch);
    git(folder, "push", "--quiet", "origin", branch);
  }
  git(folder, "branch", "local-only");
  git(folder, "fetch", "--quiet", "origin");
  return realpathSync(folder);
}

/** A branch origin deleted since the clone last fetched: listed as origin's, in neither place now. */
function withdrawnOnOrigin(folder) {
  git(folder, "push", "--quiet", "origin", "main:refs/heads/withdrawn");
  git(folder, "fetch", "--quiet", "origin");
  git(join(ORIGINS, OWNER, `${NAME}.git`), "branch", "--quiet", "-D", "withdrawn");
}

async function open(folder, route = "", { drafts = {}, lastProject, binary } = {}) {
  const record = { ...cloneRecord(OWNER, NAME), ...(lastProject ? { lastProject } : {}) };
  const editorViewState = { [`${folder}::web`]: { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true } };
  writeSettings(settingsRoot([record], { editorDrafts: drafts, editorViewState }), { translationsConfigs: { [folder]: CONFIG } });
  useGhScenario("signed-in");
  session = await Session.start([], binary ? { binary } : {});
  page = new Page(session);
  // The start screen settles on the repositories, or on the editor of a remembered project.
  await session.waitPastStart();
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}${route}`);
}

const waitForText = (text, timeoutMs = 10000) =>
  session.waitFor(`return document.body.innerText.includes(${JSON.stringify(text)});`, timeoutMs);
const sectionNames = () =>
  session.execute(
    `return Object.fromEntries([...document.querySelectorAll('section[aria-label]')].map((s) =>
       [s.getAttribute('aria-label'), [...s.querySelectorAll('[data-branch]')].map((a) => a.getAttribute('data-branch'))]));`,
  );

describe("repository overview and branch screens", () => {
  test("a damaged repository link on both screens", async () => {
    const folder = seedClone();
    await open(folder);
    for (const route of ["/repo/not*base64", "/repo/not*base64/branch/main"]) {
      await session.navigate(`app://localhost${route}`);
      await waitForText("Invalid repository link");
      await page.find("button", "Back to repositories");
    }
  });

  test("the overview lists Current, Local and Remote, and filters them", async () => {
    const folder = seedClone();
    await open(folder);
    await waitForText("2 projects: web, docs");
    await session.waitFor("return document.querySelectorAll('[data-branch]').length > 0;", 20000);
    const sections = await sectionNames();
    assert.deepEqual(sections.Current, ["main"]);
    assert.deepEqual([...sections.Local].sort(), ["feature/login", "local-only", "release"]);
    assert.deepEqual([...sections.Remote].sort(), ["origin/feature/login", "origin/main", "origin/release"]);
    assert.match(await session.execute("return document.querySelector('[data-testid=branch-count]').textContent;"), /^7 branches$/);

    const input = await session.execute("return document.querySelector('input[aria-label=\"Filter branches\"]');");
    await page.type(input["element-6066-11e4-a52e-4f735466cecf"], "FEAT");
    await session.waitFor("return document.querySelector('[data-testid=branch-count]').textContent === '2 of 7 branches';");
    const filtered = await sectionNames();
    assert.equal(filtered.Current, undefined, "the empty Current section is hidden");
    assert.deepEqual(filtered.Local, ["feature/login"]);
    assert.deepEqual(filtered.Remote, ["origin/feature/login"]);
  });

  test("the tips' dates are kept for the next run, and a branch moved since shows its new commit's date", async () => {
    const folder = seedClone();
    const kept = join(APP_DATA, "tip-dates.txt");
    rmSync(kept, { force: true });
    const rowDate = (name) =>
      session.execute(`return document.querySelector('[data-branch=${JSON.stringify(name)}]')?.lastElementChild.textContent ?? null;`);
    await open(folder);
    await session.waitFor("return !!document.querySelector('[data-branch=\"release\"]');", 20000);
    const old = git(folder, "rev-parse", "release").trim();
    assert.match(readFileSync(kept, "utf8"), new RegExp(`^${old}\\|2024-05-01T09:00:00\\+00:00\\|1714554000$`, "m"));
    assert.notEqual(await rowDate("release"), null);
    await session.close();
    session = undefined;

    // release moves to a commit of three days ago: its kept date belongs to its old tip.
    const date = new Date(Date.now() - 3 * 24 * 3600 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
    const env = { ...process.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date };
    const moved = execFileSync("git", ["-C", folder, "commit-tree", "-p", old, "-m", "moved", `${old}^{tree}`], { env, encoding: "utf8" }).trim();
    git(folder, "update-ref", "refs/heads/release", moved);
    await open(folder);
    await session.waitFor("return document.querySelector('[data-branch=\"release\"]')?.lastElementChild.textContent === '3 days ago';", 20000);
    assert.equal(await rowDate("local-only"), await rowDate("main"), "the other branches keep their dates");
    assert.match(readFileSync(kept, "utf8"), new RegExp(`^${moved}\\|`, "m"));
  });

  test("origin/feature/login opens the branch screen of feature/login, which checks it out and opens the last project", async () => {
    const folder = seedClone();
    await open(folder, "", { lastProject: "docs" });
    await session.waitFor("return !!document.querySelector('[data-branch=\"origin/feature/login\"]');", 20000);
    await session.execute("document.querySelector('[data-branch=\"origin/feature/login\"]').click(); return null;");
    const editor = `/repo/${repoIdOf(folder)}/branch/feature%2Flogin/project/docs`;
    await session.waitFor(`return location.pathname === ${JSON.stringify(editor)};`, 20000);
    assert.equal(git(folder, "rev-parse", "--abbrev-ref", "HEAD").trim(), "feature/login");
  });

  test("drafts on the current branch ask before opening another", async () => {
    const folder = seedClone();
    const drafts = { [`${folder}::main::web`]: { "en::common:hello": "Hi", "en::common:x": "X" } };
    await open(folder, "", { drafts });
    await session.waitFor("return !!document.querySelector('[data-branch=\"release\"]');", 20000);
    await session.execute("document.querySelector('[data-branch=\"release\"]').click(); return null;");
    await waitForText("You have 2 unsaved drafts on");
    await page.click("button", "Cancel");
    await session.waitFor(`return location.pathname === ${JSON.stringify(`/repo/${repoIdOf(folder)}`)} && !document.querySelector('dialog[open]');`);
    await session.execute("document.querySelector('[data-branch=\"release\"]').click(); return null;");
    await page.click("button", "Continue");
    await session.waitFor(`return location.pathname.startsWith(${JSON.stringify(`/repo/${repoIdOf(folder)}/branch/release`)});`, 20000);
  });

  test("a branch origin rewrote (a force-push) opens on origin's new tip", async () => {
    const folder = seedClone();
    const origin = join(ORIGINS, OWNER, `${NAME}.git`);
    const other = join(process.env.TOLVANE_E2E_TMP, `${NAME}-other`);
    rmSync(other, { recursive: true, force: true });
    git(process.env.TOLVANE_E2E_TMP, "clone", "--quiet", "--branch", "release", origin, other);
    const push = (bye, ...flags) => {
      writeFileSync(join(other, "locales/de/common.json"), `{\n  "hello": "Hallo",\n  "bye": "${bye}"\n}\n`);
      git(other, "commit", "--quiet", "-am", `de: ${bye}`);
      git(other, "push", "--quiet", ...flags, "origin", "release");
    };
    // origin's release moves on, and an earlier checkout left that commit on the local branch.
    push("Ciao");
    git(folder, "fetch", "--quiet", "origin");
    git(folder, "branch", "--force", "release", "origin/release");
    // Then the commit is rewritten and force-pushed, as a rebased pull request is.
    git(other, "reset", "--quiet", "--hard", "HEAD~1");
    push("Tschau", "--force");
    const rewritten = git(origin, "rev-parse", "release").trim();

    await open(folder, "/branch/release", { lastProject: "web" });
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorOf(folder, "release"))};`, 20000);
    assert.equal(git(folder, "rev-parse", "release").trim(), rewritten);
    assert.equal(git(folder, "rev-parse", "--abbrev-ref", "HEAD").trim(), "release");
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === "Tschau";`, 20000);
  });

  test("a checkout that fails shows git's reason", async () => {
    const folder = seedClone();
    withdrawnOnOrigin(folder);
    await open(folder, "/branch/withdrawn");
    await waitForText("Could not fetch from origin: ", 20000);
    await page.find("button", "Back to repo overview");
  });

  const editorOf = (folder, branch) => `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(branch)}/project/web`;
  const countsUp = () =>
    session.waitFor(`return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid="counts-line"]');`, 20000);
  const openBranchPopup = async () => {
    await page.click("button", "Switch context");
    await session.waitFor("return document.querySelectorAll('[role=dialog][aria-label=\"Switch context\"] button[aria-pressed]').length > 0;", 20000);
  };
  const pickInPopup = (name) =>
    session.execute(
      `[...document.querySelectorAll('[role=dialog][aria-label="Switch context"] button[aria-pressed]')].find((b) => b.querySelector('span[title]')?.title === ${JSON.stringify(name)}).click(); return null;`,
    );

  test("in the editor a pick switches under the overlay and opens the same project on the new branch", async () => {
    const folder = seedClone();
    await open(folder, "/branch/main/project/web");
    await countsUp();
    // Notes every loading phase the overlay shows from here on.
    await session.execute(`window.__phases = new Set();
      new MutationObserver(() => document.querySelectorAll('output[data-phase]').forEach((o) => window.__phases.add(o.dataset.phase)))
        .observe(document.body, { subtree: true, childList: true, attributes: true });`);
    await openBranchPopup();
    await pickInPopup("origin/feature/login");
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorOf(folder, "feature/login"))};`, 20000);
    await countsUp();
    assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), "feature/login");
    assert.ok(await session.execute("return window.__phases.has('branch-switch');"), "the switch ran under its overlay");
    await waitForText("Switched to feature/login");
  });

  test("a switch whose fetch stalls ends with git's reason, and once origin answers a new pick switches", async () => {
    const folder = seedClone();
    const origin = await stallOrigin(folder);
    try {
      await open(folder, "/branch/main/project/web", { binary: appWithShortLowSpeedTime() });
      await countsUp();
      await openBranchPopup();
      await pickInPopup("origin/feature/login");
      await waitForText("Could not switch branches", 30000);
      await waitForText("Operation too slow");
      await session.waitFor("return !document.querySelector('output[data-phase]');");
      assert.equal(await session.execute("return location.pathname;"), editorOf(folder, "main"));
      assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), "main");
      assert.ok(origin.connections() > 0, "git reached the stalled origin");

      origin.answer();
      await openBranchPopup();
      await pickInPopup("origin/feature/login");
      await session.waitFor(`return location.pathname === ${JSON.stringify(editorOf(folder, "feature/login"))};`, 20000);
      await countsUp();
      assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), "feature/login");
    } finally {
      origin.close();
    }
  });

  test("a failed switch stays on the branch, and after Yes, discard no draft comes back", async () => {
    const folder = seedClone();
    withdrawnOnOrigin(folder);
    const scope = `${folder}::main::web`;
    await open(folder, "/branch/main/project/web", { drafts: { [scope]: { "de::common:hello": "Hallo!" } } });
    await countsUp();
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:hello"] textarea')?.value === "Hallo!";`);
    await openBranchPopup();
    await pickInPopup("origin/withdrawn");
    await waitForText("You have 1 unsaved draft on");
    await page.click("button", "Discard drafts");
    await page.click("button", "Yes, discard");
    await waitForText("Could not switch branches", 20000);
    await waitForText("Could not fetch from origin: ");
    await session.waitFor("return !document.querySelector('output[data-phase]') && !document.querySelector('dialog[open]');");
    assert.equal(await session.execute("return location.pathname;"), editorOf(folder, "main"));
    assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), "main");
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:hello"] textarea')?.value === "Hallo";`);

    // The next edit stores only itself: the discarded draft is not written back.
    const bye = await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea');`);
    await page.type(Object.values(bye)[0], "!\uE004");
    const stored = await waitForSettings((s) => s.root.editorDrafts[scope]?.["de::common:bye"] === "Tschüss!");
    assert.deepEqual(stored.root.editorDrafts[scope], { "de::common:bye": "Tschüss!" });
    assert.equal(readSettings().root.editorDrafts[scope]["de::common:hello"], undefined);
  });
});

describe("branches of a clone made by git clone", () => {
  const LOCALES = {
    "locales/en/common.json": '{\n  "hello": "Hello",\n  "bye": "Bye"\n}\n',
    "locales/de/common.json": '{\n  "hello": "Hallo",\n  "bye": "Tschüss"\n}\n',
  };
  const germanBye = (bye) => ({ "locales/de/common.json": `{\n  "hello": "Hallo",\n  "bye": "${bye}"\n}\n` });
  /** A clone of owner/NAME by `git clone`, managed under that owner; its folder. */
  const cloned = (owner, branches, defaultBranch) => {
    NAME = `site${++caseNumber}`;
    seedOrigin({ owner, name: NAME, files: LOCALES, branches, defaultBranch });
    return gitClone(owner, NAME, cloneFolder(owner, NAME));
  };
  const openAs = async (owner, folder, route) => {
    const editorViewState = { [`${folder}::web`]: { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true } };
    writeSettings(settingsRoot([{ ...cloneRecord(owner, NAME), lastProject: "web" }], { editorViewState }), { translationsConfigs: { [folder]: CONFIG } });
    useGhScenario("signed-in");
    session = await Session.start();
    page = new Page(session);
    await session.waitPastStart();
    await session.navigate(`app://localhost/repo/${repoIdOf(folder)}${route}`);
  };
  const editorAt = (folder, branch) => `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(branch)}/project/web`;
  const settled = () =>
    session.waitFor(`return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid="counts-line"]');`, 30000);
  const germanByeShown = (bye) =>
    session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === ${JSON.stringify(bye)};`, 20000);

  test("a branch that existed at clone time and that origin rewrote opens on the new tip after a Refresh", async () => {
    const folder = cloned(OWNER, { feat: germanBye("Ciao") });
    await openAs(OWNER, folder, "/branch/feat");
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorAt(folder, "feat"))};`, 30000);
    await germanByeShown("Ciao");

    // Someone rewrites feat and force-pushes it, as a rebased pull request is.
    const other = join(process.env.TOLVANE_E2E_TMP, `${NAME}-other`);
    gitClone(OWNER, NAME, other);
    git(other, "checkout", "--quiet", "-B", "feat", "origin/main");
    writeFileSync(join(other, "locales/de/common.json"), germanBye("Tschau")["locales/de/common.json"]);
    git(other, "commit", "--quiet", "-am", "de: Tschau");
    git(other, "push", "--quiet", "--force", "origin", "feat");
    const rewritten = git(other, "rev-parse", "HEAD").trim();

    await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
    await page.click("button", "Refresh branches");
    await waitForText("Branches refreshed", 30000);
    await session.waitFor("return !!document.querySelector('[data-branch=\"feat\"]');", 20000);
    await session.execute("document.querySelector('[data-branch=\"feat\"]').click(); return null;");
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorAt(folder, "feat"))};`, 30000);
    assert.equal(git(folder, "rev-parse", "feat").trim(), rewritten);
    await germanByeShown("Tschau");
  });

  test("a fork's clone offers only origin's branches, and a pick opens it", async () => {
    const FORK = "forker";
    const folder = cloned(FORK, { "feature/login": germanBye("Servus") });
    // gh repo clone of a fork adds the parent as upstream and fetches it.
    seedOrigin({ owner: OWNER, name: NAME, files: LOCALES, branches: { "feature/fr": germanBye("Adieu") } });
    git(folder, "remote", "add", "upstream", `git@github.com:${OWNER}/${NAME}.git`);
    git(folder, "fetch", "--quiet", "upstream");
    assert.ok(git(folder, "branch", "--remotes").includes("upstream/feature/fr"));

    await openAs(FORK, folder, "");
    await session.waitFor("return document.querySelectorAll('[data-branch]').length > 0;", 20000);
    const sections = await sectionNames();
    assert.deepEqual(sections.Current, ["main"]);
    assert.deepEqual([...sections.Remote].sort(), ["origin/feature/login", "origin/main"]);

    await session.navigate(`app://localhost${editorAt(folder, "main")}`);
    await settled();
    await page.click("button", "Switch context");
    await session.waitFor("return document.querySelectorAll('[role=dialog][aria-label=\"Switch context\"] button[aria-pressed]').length > 0;", 20000);
    const offered = await session.execute(
      `return [...document.querySelectorAll('[role=dialog][aria-label="Switch context"] button[aria-pressed] span[title]')].map((s) => s.title).sort();`,
    );
    assert.deepEqual(offered, ["main", "origin/feature/login", "origin/main"]);
    await session.execute(
      `[...document.querySelectorAll('[role=dialog][aria-label="Switch context"] button[aria-pressed]')].find((b) => b.querySelector('span[title]')?.title === "origin/feature/login").click(); return null;`,
    );
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorAt(folder, "feature/login"))};`, 30000);
    await germanByeShown("Servus");
    assert.equal(git(folder, "symbolic-ref", "HEAD").trim(), "refs/heads/feature/login");
  });

  test("after origin renames its default branch, Refresh makes the save refuse to push to the new one", async () => {
    const folder = cloned(OWNER, {}, "master");
    const origin = join(ORIGINS, OWNER, `${NAME}.git`);
    git(origin, "branch", "-m", "master", "main");
    git(origin, "symbolic-ref", "HEAD", "refs/heads/main");

    await openAs(OWNER, folder, "/branch/main");
    await session.waitFor(`return location.pathname === ${JSON.stringify(editorAt(folder, "main"))};`, 30000);
    await settled();
    const cell = await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea');`);
    await page.type(Object.values(cell)[0], "!\uE004");
    const updateRadio = "document.querySelector('input[name=save-target][value=updateCurrentBranch]')";

    await page.click("button", "Switch context");
    await page.click("button", "Refresh");
    await waitForText("Branches refreshed", 30000);
    assert.equal(git(folder, "symbolic-ref", "refs/remotes/origin/HEAD").trim(), "refs/remotes/origin/main");
    await page.dismissToasts();
    // A press outside closes the popup.
    await session.execute("document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return null;");
    await session.waitFor(`return !document.querySelector('[role=dialog][aria-label="Switch context"]');`);

    await page.click("button", "Save (1 unsaved)");
    await page.click("button", "Change target…");
    assert.equal(await session.waitFor(`return ${updateRadio} && String(${updateRadio}.disabled);`), "true");
    assert.equal(
      await session.execute(`return ${updateRadio}.closest('label').title;`),
      "Don't write directly to the default branch.",
    );
  });
});
