// A Save that brings the branch up to origin's, through the real window, with a bare origin and a
// colleague's clone: two projects in one repository, a branch started again after the reflogs
// expired, a force-push over a pushed commit, a branch deleted while the Save dialog is open, files
// of the working tree in the way of origin's, and a colleague's push landing during the push. Each
// case goes on to the end: the user's work arrives on origin, or is kept.
import assert from "node:assert/strict";
import { chmodSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { cloneFolder, cloneRecord, git, gitClone, originFolder, repoIdOf, seedOrigin, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { clickOverviewBranch } from "./lib/repos-screen.mjs";
import { Page, SELECT_ALL_AND_DELETE } from "./lib/elements.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const BRANCH = "tr/de";
const CONFIG = {
  projects: [
    { name: "web", localesDir: "locales", sourceLanguage: "en", branchPrefix: "tr/" },
    { name: "docs", localesDir: "docs", sourceLanguage: "en", branchPrefix: "tr/" },
  ],
};
const J = JSON.stringify;
const DE = "locales/de/common.json";
const DOCS_DE = "docs/de/guide.json";
const german = (hello, bye) => `{\n  "hello": "${hello}",\n  "bye": "${bye}"\n}\n`;
const guide = (title) => `{\n  "title": "${title}"\n}\n`;
const FILES = {
  "locales/en/common.json": '{\n  "hello": "Hello",\n  "bye": "Bye"\n}\n',
  [DE]: german("Hallo", "Tschüss"),
  "docs/en/guide.json": guide("Guide"),
  [DOCS_DE]: guide("Anleitung"),
  "README.md": "readme\n",
};
const TAB = "\uE004";

let caseNumber = 0;
let NAME = "sync";
let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A clone of a fresh origin (main, and tr/de as main has it), and the colleague's clone on tr/de. */
function seed() {
  NAME = `sync${++caseNumber}`;
  seedOrigin({ owner: OWNER, name: NAME, files: FILES, branches: { [BRANCH]: {} } });
  const folder = gitClone(OWNER, NAME, cloneFolder(OWNER, NAME));
  const colleague = gitClone(OWNER, NAME, join(process.env.TOLVANE_E2E_TMP, `${NAME}-colleague`));
  git(colleague, "checkout", "--quiet", BRANCH);
  return { folder, colleague };
}

/** The colleague writes `files` (path → text), commits and pushes (with `flags`). */
function colleaguePushes(colleague, files, message, ...flags) {
  for (const [path, text] of Object.entries(files)) writeFileSync(join(colleague, path), text);
  git(colleague, "add", "--all");
  git(colleague, "commit", "--quiet", "-m", message);
  git(colleague, "push", "--quiet", ...flags, "origin", BRANCH);
}

const origin = () => originFolder(OWNER, NAME);
const onOrigin = (path, branch = BRANCH) => git(origin(), "show", `${branch}:${path}`);
const branchOnOrigin = (branch = BRANCH) => git(origin(), "for-each-ref", "--format=%(refname)", `refs/heads/${branch}`).trim() !== "";
const scope = (folder, project = "web") => `${folder}::${BRANCH}::${project}`;
const editorAt = (folder, project = "web") => `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(BRANCH)}/project/${project}`;
const keptRefs = (folder) => git(folder, "for-each-ref", "--format=%(refname)", "refs/tolvane/kept/").split("\n").filter(Boolean);
const keptFile = (folder, path) => keptRefs(folder).map((ref) => {
  try {
    return git(folder, "show", `${ref}:${path}`);
  } catch {
    return null;
  }
});
const dialogText = () => session.execute("return document.querySelector('dialog[open]')?.innerText ?? '';");
const waitForDialog = (text, timeoutMs = 30000) =>
  session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes(${J(text)});`, timeoutMs);
const cellBox = (key) => `document.querySelector('[data-cell-key=${J(key)}] textarea')`;
const cellShows = (key, text) => session.waitFor(`return ${cellBox(key)}?.value === ${J(text)};`, 30000);

/** Starts the app signed in on the repository overview, then opens tr/de from its branch list. */
async function start(folder) {
  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  const editorViewState = { [`${folder}::web`]: view, [`${folder}::docs`]: view };
  writeSettings(settingsRoot([{ ...cloneRecord(OWNER, NAME), lastProject: "web" }], { editorViewState }), { translationsConfigs: { [folder]: CONFIG } });
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await openBranch(folder);
}

/** Opens tr/de from the repository overview after a Refresh (the branch screen checks it out). */
async function openBranch(folder) {
  await refresh(folder);
  await clickOverviewBranch(session, BRANCH);
  await session.waitFor(`return location.pathname.startsWith(${J(editorAt(folder, ""))});`, 30000);
  await editorReady();
}

async function refresh(folder) {
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
  await page.click("button", "Refresh branches");
  await session.waitFor("return document.body.innerText.includes('Branches refreshed');", 30000);
}

async function editorReady() {
  await session.waitFor("return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid=\"counts-line\"]');", 30000);
}

/** Opens `project`'s editor of tr/de without checking the branch out again. */
async function openEditor(folder, project) {
  await session.navigate(`app://localhost${editorAt(folder, project)}`);
  await editorReady();
}

/** Types `text` into the German cell of `key` and waits until the draft is stored. */
async function draft(folder, key, text, project = "web") {
  const el = await session.waitFor(`return ${cellBox(`de::${key}`)};`);
  await page.type(Object.values(el)[0], SELECT_ALL_AND_DELETE + text + TAB);
  await waitForSettings((s) => s.root.editorDrafts[scope(folder, project)]?.[`de::${key}`] === text);
}

async function openSave(unsaved) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await waitForDialog("Commit message", 20000);
}

async function save(done = `Saved and pushed to ${BRANCH}.`) {
  await page.click("dialogButton", "Save");
  await waitForDialog(done, 60000);
}

describe("a save that brings the branch up to origin's", () => {
  test("a commit of another project's that origin never had comes back as that project's drafts, and saving there puts it on origin", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    // A commit-only save in docs (a commit origin never had), then a colleague's push.
    writeFileSync(join(folder, DOCS_DE), guide("Anleitung von mir"));
    git(folder, "commit", "--quiet", "-am", "docs: de");
    colleaguePushes(colleague, { [DE]: german("Grüß Gott", "Tschüss") }, "web: hello");

    await openEditor(folder, "web");
    await draft(folder, "common:bye", "Servus");
    await openSave(1);
    await save();
    assert.match(await dialogText(), /came back as drafts in docs/);
    assert.equal(onOrigin(DE), german("Grüß Gott", "Servus"));
    await waitForSettings((s) => s.root.editorDrafts[scope(folder, "docs")]?.["de::guide:title"] === "Anleitung von mir");
    await page.click("dialogButton", "Close");

    // The docs editor holds it as a draft; its Save puts it on origin.
    await openEditor(folder, "docs");
    await cellShows("de::guide:title", "Anleitung von mir");
    await openSave(1);
    await save();
    assert.equal(onOrigin(DOCS_DE), guide("Anleitung von mir"));
    assert.equal(onOrigin(DE), german("Grüß Gott", "Servus"));
  });

  test("a commit origin never had that changes a file outside the translations stops the save, and a new branch takes it", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    writeFileSync(join(folder, DOCS_DE), guide("Anleitung von mir"));
    writeFileSync(join(folder, "README.md"), "readme, mine\n");
    git(folder, "commit", "--quiet", "-am", "docs and readme");
    const mine = git(folder, "rev-parse", "HEAD").trim();
    colleaguePushes(colleague, { [DE]: german("Grüß Gott", "Tschüss") }, "web: hello");

    await openEditor(folder, "web");
    await draft(folder, "common:bye", "Servus");
    await openSave(1);
    await page.click("dialogButton", "Save");
    await waitForDialog("files outside the translations: README.md");
    assert.equal(git(folder, "rev-parse", BRANCH).trim(), mine, "nothing moved");
    assert.equal(onOrigin("README.md"), "readme\n");
    await page.click("dialogButton", "Close");

    // The way on: a new branch, which takes the commit as it is.
    await openSave(1);
    await page.click("button", "Change target…");
    await session.execute("document.querySelector('input[name=save-target][value=newBranch]').click(); return null;");
    const name = await page.find("input", "New branch name");
    await page.type(name, SELECT_ALL_AND_DELETE + "tr/de-mine");
    await save("Saved and pushed to tr/de-mine.");
    assert.equal(onOrigin("README.md", "tr/de-mine"), "readme, mine\n");
    assert.equal(onOrigin(DOCS_DE, "tr/de-mine"), guide("Anleitung von mir"));
    assert.equal(onOrigin(DE, "tr/de-mine"), german("Hallo", "Servus"));
  });

  test("a branch started again after a Refresh and expired reflogs: the abandoned commit is not saved again, and the user is told", async () => {
    const { folder, colleague } = seed();
    colleaguePushes(colleague, { [DE]: german("Hallo", "Alt") }, "de: abandoned");
    await start(folder);
    await cellShows("de::common:bye", "Alt");

    // The author deletes the branch; the user refreshes; the author starts over from main.
    git(colleague, "push", "--quiet", "origin", `:${BRANCH}`);
    await refresh(folder);
    git(colleague, "checkout", "--quiet", "-B", BRANCH, "origin/main");
    colleaguePushes(colleague, { [DE]: german("Hallo", "Neu") }, "de: again");
    git(folder, "reflog", "expire", "--expire=now", "--all");

    await openEditor(folder, "web");
    await draft(folder, "common:hello", "Servus");
    await openSave(1);
    await save();
    // The branch's first commit and the author's text, both abandoned with the old branch.
    assert.match(await dialogText(), /Origin dropped 2 commits/);
    assert.match(await dialogText(), /de: abandoned/);
    assert.equal(onOrigin(DE), german("Servus", "Neu"));
    assert.ok(keptRefs(folder).length > 0, "the abandoned commit is kept");
  });

  test("a colleague's force-push over the user's pushed commit: a later Save does not push it again, and says so", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "common:bye", "Tschau");
    await openSave(1);
    await save();
    const mine = git(folder, "rev-parse", BRANCH).trim();
    await page.click("dialogButton", "Close");
    // The colleague, on an older copy, force-pushes work of their own over it.
    colleaguePushes(colleague, { "README.md": "readme, theirs\n" }, "readme", "--force");

    await draft(folder, "common:hello", "Servus");
    await openSave(1);
    await save();
    assert.match(await dialogText(), /Origin dropped 1 commit that was on this branch/);
    assert.equal(onOrigin(DE), german("Servus", "Tschüss"));
    assert.equal(onOrigin("README.md"), "readme, theirs\n");
    assert.ok(keptRefs(folder).some((ref) => git(folder, "rev-parse", ref).trim() === mine), "the dropped commit is kept");
  });

  test("a branch deleted on origin while the Save dialog is open is not pushed back unasked; choosing to push it again does", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "common:bye", "Servus");
    await openSave(1);
    await waitForDialog(`Update ${BRANCH} — push to remote.`);
    git(colleague, "push", "--quiet", "origin", `:${BRANCH}`);
    // The dialog asks origin again on its own, so it may find the branch gone before the click; the
    // click then meets a disabled Save. Either way the dialog names the branch gone and pushes nothing.
    await session.waitFor(
      `return document.body.innerText.includes(${J(`${BRANCH} is gone from origin`)}) || ` +
        "[...document.querySelectorAll('dialog[open] button')].some((b) => b.textContent.trim() === 'Save' && !b.disabled);",
    );
    if (!(await dialogText()).includes(`${BRANCH} is gone from origin`)) await page.click("dialogButton", "Save").catch(() => {});
    await waitForDialog(`${BRANCH} is gone from origin`);
    assert.equal(branchOnOrigin(), false);

    await session.execute("document.querySelector('input[name=save-target][value=updateCurrentBranch]').scrollIntoView({ block: 'center' }); return null;");
    await page.click("radio", "Push it to origin again");
    await waitForDialog(`Push ${BRANCH} to origin again.`);
    await save();
    assert.equal(onOrigin(DE), german("Hallo", "Servus"));
  });

  test("opening a branch keeps an untracked file origin's branch adds and a changed file, then shows origin's", async () => {
    const { folder, colleague } = seed();
    colleaguePushes(colleague, { "notes.txt": "origin's notes\n" }, "notes");
    writeFileSync(join(folder, "notes.txt"), "my notes\n");
    writeFileSync(join(folder, "README.md"), "readme, my change\n");
    await start(folder);
    await session.waitFor("return document.body.innerText.includes('Files set aside before opening');", 30000);
    assert.equal(readFileSync(join(folder, "notes.txt"), "utf8"), "origin's notes\n");
    assert.ok(keptFile(folder, "notes.txt").includes("my notes\n"), "the untracked file is kept");
    assert.ok(keptFile(folder, "README.md").includes("readme, my change\n"), "the changed file is kept");
  });

  test("files in the way of origin's changes are named; setting them aside saves, and keeps them", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    colleaguePushes(colleague, { "README.md": "readme, theirs\n", "new.txt": "theirs\n" }, "readme and new");
    writeFileSync(join(folder, "README.md"), "readme, mine\n");
    writeFileSync(join(folder, "new.txt"), "mine\n");
    await draft(folder, "common:bye", "Servus");
    await openSave(1);
    await page.click("dialogButton", "Save");
    await waitForDialog("would overwrite files in the working tree: README.md, new.txt");
    assert.doesNotMatch(await dialogText(), /Please commit your changes or stash them/);
    assert.equal(readFileSync(join(folder, "README.md"), "utf8"), "readme, mine\n");

    await page.click("dialogButton", "Set aside and save");
    await waitForDialog(`Saved and pushed to ${BRANCH}.`, 60000);
    assert.equal(onOrigin(DE), german("Hallo", "Servus"));
    assert.equal(onOrigin("README.md"), "readme, theirs\n");
    assert.ok(keptFile(folder, "README.md").includes("readme, mine\n"));
    assert.ok(keptFile(folder, "new.txt").includes("mine\n"));
  });

  test("a colleague's push landing while the push runs is read as behind: one Try again saves on top of it", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "common:bye", "Servus");
    // The colleague's commit waits on origin; a hook moves the branch to it while the user's push runs.
    writeFileSync(join(colleague, DE), german("Grüß Gott", "Tschüss"));
    git(colleague, "commit", "--quiet", "-am", "de: hello");
    git(colleague, "push", "--quiet", "origin", `${BRANCH}:refs/heads/side`);
    const theirs = git(colleague, "rev-parse", "HEAD").trim();
    const hook = join(origin(), "hooks", "pre-receive");
    writeFileSync(hook, `#!/bin/sh\nrm -f "$0"\nunset GIT_QUARANTINE_PATH\ngit update-ref refs/heads/${BRANCH} ${theirs}\n`);
    chmodSync(hook, 0o755);

    await openSave(1);
    await page.click("dialogButton", "Save");
    await waitForDialog(`Push rejected — your branch is behind origin/${BRANCH}.`);
    await page.click("dialogButton", "Try again");
    await waitForDialog(`Saved and pushed to ${BRANCH}.`, 60000);
    assert.equal(onOrigin(DE), german("Grüß Gott", "Servus"));
    rmSync(hook, { force: true });
  });
});
