// Commits a move of their branch left off it, as a team meets them over weeks: a colleague's
// force-push or a branch started again from main, after git expired the clone's reflogs; the kept
// list through a page reload and a restart; a commit touching two projects and a file outside
// them, brought back from the project not used last; and Remove, which names the kept commit.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe } from "node:test";
import { cloneFolder, cloneRecord, git, gitClone, readSettings, repoIdOf, seedOrigin, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { clickOverviewBranch, onRepos } from "./lib/repos-screen.mjs";
import { Page } from "./lib/elements.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const BRANCH = "tr/de";
const CONFIG = {
  projects: [
    { name: "web", localesDir: "locales", sourceLanguage: "en", branchPrefix: "tr/" },
    { name: "docs", localesDir: "docs/locales", sourceLanguage: "en", branchPrefix: "tr/" },
  ],
};
const J = JSON.stringify;
const WEB_DE = "locales/de/common.json";
const DOCS_DE = "docs/locales/de/guide.json";
const german = (bye) => `{\n  "hello": "Hallo",\n  "bye": "${bye}"\n}\n`;
const guide = (title) => `{\n  "title": "${title}"\n}\n`;
const LOCALES = {
  "locales/en/common.json": '{\n  "hello": "Hello",\n  "bye": "Bye"\n}\n',
  [WEB_DE]: german("Tschüss"),
  "docs/locales/en/guide.json": guide("Guide"),
  [DOCS_DE]: guide("Leitfaden"),
};

let caseNumber = 0;
let NAME = "kept";
let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A clone of a fresh origin (main, and tr/de as main has it), and a colleague's clone on tr/de with an identity of its own. */
function seed() {
  NAME = `kept${++caseNumber}`;
  seedOrigin({ owner: OWNER, name: NAME, files: LOCALES, branches: { [BRANCH]: {} } });
  const folder = gitClone(OWNER, NAME, cloneFolder(OWNER, NAME));
  const colleague = gitClone(OWNER, NAME, join(process.env.TOLVANE_E2E_TMP, `${NAME}-colleague`));
  git(colleague, "config", "user.name", "Colleague");
  git(colleague, "config", "user.email", "colleague@example.com");
  git(colleague, "checkout", "--quiet", BRANCH);
  return { folder, colleague };
}

function write(repo, path, text) {
  mkdirSync(dirname(join(repo, path)), { recursive: true });
  writeFileSync(join(repo, path), text);
}

/** In `repo` on tr/de: writes `files`, commits them with `message`; the new commit. */
function commit(repo, files, message) {
  for (const [path, text] of Object.entries(files)) write(repo, path, text);
  git(repo, "add", "--all");
  git(repo, "commit", "--quiet", "-m", message);
  return git(repo, "rev-parse", "HEAD").trim();
}

/** Origin's tr/de moves away from what the user pushed: a force-push, or deleted and pushed again from main. */
function colleagueMoves(colleague, how) {
  if (how === "force-push") {
    git(colleague, "reset", "--quiet", "--hard", `origin/${BRANCH}~1`);
  } else {
    git(colleague, "push", "--quiet", "origin", `:${BRANCH}`);
    git(colleague, "checkout", "--quiet", "-B", BRANCH, "origin/main");
  }
  commit(colleague, { [WEB_DE]: german("Bis bald") }, "de: Bis bald");
  git(colleague, "push", "--quiet", "--force", "origin", BRANCH);
  return git(colleague, "rev-parse", "HEAD").trim();
}

const editorAt = (folder, project) => `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(BRANCH)}/project/${project}`;
const scope = (folder, project) => `${folder}::${BRANCH}::${project}`;
const waitForText = (text, timeoutMs = 20000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const cellShows = (key, text) => session.waitFor(`return document.querySelector('[data-cell-key=${J(key)}] textarea')?.value === ${J(text)};`, 30000);
const keptEntry = (ref) => `document.querySelector('section[aria-label="Kept commits"] li[data-kept-ref=${J(ref)}]')`;
/** The kept list's entry of `ref`, once it shows: its text. */
const entryText = (ref) => session.waitFor(`return ${keptEntry(ref)}?.innerText ?? null;`, 20000);
const noEntry = (ref) => session.waitFor(`return !${keptEntry(ref)};`, 20000);
const refExists = (folder, ref) => {
  try {
    git(folder, "rev-parse", "--verify", "--quiet", ref);
    return true;
  } catch {
    return false;
  }
};

async function launch() {
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
}

/** Starts the app with the clone managed and web the last project, on its repository overview. */
async function start(folder) {
  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  const editorViewState = { [`${folder}::web`]: view, [`${folder}::docs`]: view };
  writeSettings(settingsRoot([{ ...cloneRecord(OWNER, NAME), lastProject: "web" }], { editorViewState }), { translationsConfigs: { [folder]: CONFIG } });
  await launch();
}

/** Opens tr/de from the repository overview (which checks it out) into the editor of web. */
async function openBranch(folder) {
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
  await page.click("button", "Refresh branches");
  await waitForText("Branches refreshed", 30000);
  await clickOverviewBranch(session, BRANCH);
  await session.waitFor(`return location.pathname === ${J(editorAt(folder, "web"))};`, 30000);
  await session.editorCounts();
}

async function openEditor(folder, project) {
  await session.navigate(`app://localhost${editorAt(folder, project)}`);
  await session.editorCounts();
}

describe("kept work is a lasting list", () => {
  for (const how of ["force-push", "started again from main"]) {
    test(`${how} after the reflogs expired: the user's pushed commit is kept, named through a reload and a restart, and brought back`, async () => {
      const { folder, colleague } = seed();
      // The user's pushed work: a commit of theirs on tr/de, pushed long ago.
      git(folder, "checkout", "--quiet", BRANCH);
      const mine = commit(folder, { [WEB_DE]: german("Tschau") }, "de: Tschau");
      git(folder, "push", "--quiet", "origin", BRANCH);
      git(colleague, "pull", "--quiet", "--ff-only");
      const theirs = colleagueMoves(colleague, how);
      git(folder, "checkout", "--quiet", "main");
      git(folder, "reflog", "expire", "--expire=now", "--all");

      await start(folder);
      await openBranch(folder);
      assert.equal(git(folder, "rev-parse", BRANCH).trim(), theirs);
      await cellShows("de::common:bye", "Bis bald");
      const ref = `refs/tolvane/kept/${BRANCH}/${mine}`;
      assert.equal(git(folder, "rev-parse", ref).trim(), mine);
      const shown = await entryText(ref);
      assert.match(shown, /de: Tschau/);
      assert.match(shown, /\(you\)/);
      assert.ok(shown.includes(mine.slice(0, 7)), shown);

      // The list is read from the refs: a reload and a restart still name it.
      await session.execute("location.reload(); return null;");
      await session.editorCounts();
      await entryText(ref);
      await session.close();
      session = undefined;
      await launch();
      await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
      assert.match(await entryText(ref), /de: Tschau/);
      await openEditor(folder, "web");
      await entryText(ref);

      await session.execute(`[...${keptEntry(ref)}.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Bring back as drafts').click(); return null;`);
      await cellShows("de::common:bye", "Tschau");
      await waitForSettings((s) => s.root.editorDrafts[scope(folder, "web")]?.["de::common:bye"] === "Tschau");
      await noEntry(ref);
      assert.equal(refExists(folder, ref), false);
      await session.execute("location.reload(); return null;");
      await session.editorCounts();
      await cellShows("de::common:bye", "Tschau");
      assert.equal(await session.execute(`return !!${keptEntry(ref)};`), false);
    });
  }

  test("a commit touching two projects and another file: shown in both editors, brought back whole from the one not used last; Remove names a kept commit", async () => {
    const { folder, colleague } = seed();
    // A commit made in a terminal on tr/de: both projects' German and a note outside them.
    git(folder, "checkout", "--quiet", BRANCH);
    const mine = commit(folder, { [WEB_DE]: german("Tschau"), [DOCS_DE]: guide("Handbuch"), "NOTES.md": "notes\n" }, "de: web and docs");
    git(folder, "push", "--quiet", "origin", BRANCH);
    git(colleague, "pull", "--quiet", "--ff-only");
    colleagueMoves(colleague, "force-push");
    git(folder, "checkout", "--quiet", "main");

    await start(folder);
    await openBranch(folder);
    const ref = `refs/tolvane/kept/${BRANCH}/${mine}`;
    const inWeb = await entryText(ref);
    assert.match(inWeb, /NOTES\.md/);
    await openEditor(folder, "docs");
    await cellShows("de::guide:title", "Leitfaden");
    const inDocs = await entryText(ref);
    assert.match(inDocs, /de: web and docs/);

    await session.execute(`[...${keptEntry(ref)}.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Bring back as drafts').click(); return null;`);
    await cellShows("de::guide:title", "Handbuch");
    await waitForText("NOTES.md");
    // Both projects' translations came back on the branch, not only the open one's.
    await waitForSettings(
      (s) =>
        s.root.editorDrafts[scope(folder, "docs")]?.["de::guide:title"] === "Handbuch" &&
        s.root.editorDrafts[scope(folder, "web")]?.["de::common:bye"] === "Tschau",
    );
    await noEntry(ref);
    assert.equal(refExists(folder, ref), false);
    await openEditor(folder, "web");
    await cellShows("de::common:bye", "Tschau");
    assert.equal(await session.execute(`return !!${keptEntry(ref)};`), false);
    assert.equal(readSettings().root.editorDrafts[scope(folder, "web")]["de::common:bye"], "Tschau");

    // A kept commit and nothing else in the clone: Remove names it as work that would be lost.
    const second = commit(folder, { [WEB_DE]: german("Servus") }, "de: Servus");
    git(folder, "checkout", "--quiet", "--detach");
    git(folder, "update-ref", `refs/tolvane/kept/${BRANCH}/${second}`, second);
    git(folder, "branch", "--quiet", "--force", BRANCH, `origin/${BRANCH}`);
    git(folder, "checkout", "--quiet", BRANCH);
    await session.navigate("app://localhost/repos");
    await onRepos(session);
    await page.click("button", `Remove ${OWNER}/${NAME} from list`);
    const text = await session.waitFor("const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && d.innerText;", 20000);
    assert.match(text, /1 commit that origin doesn't have will be lost:/);
    assert.ok(text.includes(`de: Servus (kept from ${BRANCH})`), text);
    await page.click("dialogButton", "Cancel");
  });
});
