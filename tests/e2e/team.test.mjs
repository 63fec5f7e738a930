// Two people on one branch through the real window: a colleague's push under the user's draft
// and under the user's Save, a force-push over the user's pushed commit, and a branch that origin
// deleted and got again. Each case has a bare origin and a second clone acting as the colleague.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { cloneFolder, cloneRecord, git, gitClone, originFolder, readSettings, repoIdOf, seedOrigin, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { clickOverviewBranch } from "./lib/repos-screen.mjs";
import { Page, SELECT_ALL_AND_DELETE } from "./lib/elements.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const BRANCH = "tr/de";
const CONFIG = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", branchPrefix: "tr/" }] };
const J = JSON.stringify;
const DE = "locales/de/common.json";
const german = (hello, bye) => `{\n  "hello": "${hello}",\n  "bye": "${bye}"\n}\n`;
const LOCALES = { "locales/en/common.json": '{\n  "hello": "Hello",\n  "bye": "Bye"\n}\n', [DE]: german("Hallo", "Tschüss") };
const TAB = "\uE004";

let caseNumber = 0;
let NAME = "team";
let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A clone of a fresh origin (main, and tr/de as main has it), and the colleague's clone on tr/de. */
function seed(files = LOCALES) {
  NAME = `team${++caseNumber}`;
  seedOrigin({ owner: OWNER, name: NAME, files, branches: { [BRANCH]: {} } });
  const folder = gitClone(OWNER, NAME, cloneFolder(OWNER, NAME));
  const colleague = gitClone(OWNER, NAME, join(process.env.TOLVANE_E2E_TMP, `${NAME}-colleague`));
  git(colleague, "checkout", "--quiet", BRANCH);
  return { folder, colleague };
}

/** The colleague writes German `hello` and `bye`, commits and pushes (forced when asked). */
function colleaguePushes(colleague, hello, bye, ...flags) {
  writeFileSync(join(colleague, DE), german(hello, bye));
  git(colleague, "commit", "--quiet", "-am", `de: ${hello}, ${bye}`);
  git(colleague, "push", "--quiet", ...flags, "origin", BRANCH);
}

/** The German file as origin's tr/de holds it. */
const onOrigin = () => git(originFolder(OWNER, NAME), "show", `${BRANCH}:${DE}`);
const scope = (folder) => `${folder}::${BRANCH}::web`;
const editorAt = (folder) => `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(BRANCH)}/project/web`;
const waitForText = (text, timeoutMs = 20000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const dialogText = () => session.execute("return document.querySelector('dialog[open]')?.innerText ?? '';");
const cellBox = (key) => `document.querySelector('[data-cell-key=${J(key)}] textarea')`;
const cellShows = (key, text) => session.waitFor(`return ${cellBox(key)}?.value === ${J(text)};`, 30000);

/** Starts the app signed in and opens the branch screen of tr/de, which checks it out and opens the editor. */
async function start(folder, config = CONFIG) {
  const editorViewState = { [`${folder}::web`]: { targetLanguage: "de", showAllLanguages: false, viewMode: "one", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true } };
  writeSettings(settingsRoot([{ ...cloneRecord(OWNER, NAME), lastProject: "web" }], { editorViewState }), { translationsConfigs: { [folder]: config } });
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await openBranch(folder);
}

/** Opens tr/de again from the repository overview, after a Refresh of its branches. */
async function openBranch(folder) {
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
  await page.click("button", "Refresh branches");
  await waitForText("Branches refreshed", 30000);
  await clickOverviewBranch(session, BRANCH);
  await session.waitFor(`return location.pathname === ${J(editorAt(folder))};`, 30000);
  await session.waitFor("return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid=\"counts-line\"]');", 30000);
}

/** Types `text` into the German cell of `key` and waits until the draft is stored. */
async function draft(folder, key, text) {
  const el = await session.waitFor(`return ${cellBox(`de::common:${key}`)};`);
  await page.type(Object.values(el)[0], SELECT_ALL_AND_DELETE + text + TAB);
  await waitForSettings((s) => s.root.editorDrafts[scope(folder)]?.[`de::common:${key}`] === text);
}

async function openSave(unsaved) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await session.waitFor("return (document.querySelector('dialog[open]')?.innerText ?? '').includes('Commit message');", 20000);
}

const saveEnabled = () =>
  session.execute("return [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Save')?.disabled === false;");

describe("a branch two people work on", () => {
  test("a colleague changes the drafted cell: origin's value shows beside the draft, and Save waits for the user's choice", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "hello", "Servus");
    colleaguePushes(colleague, "Grüß Gott", "Tschüss");

    // Opening the branch again brings origin's work in: the cell keeps the draft and names the change.
    await openBranch(folder);
    await cellShows("de::common:hello", "Servus");
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:hello"] [data-testid="origin-value"]')?.textContent === "Grüß Gott";`, 20000);
    await openSave(1);
    assert.match(await dialogText(), /Changed on origin since you drafted them/);
    assert.match(await dialogText(), /de::common:hello — yours: Servus/);
    assert.equal(await saveEnabled(), false);

    // The user keeps theirs: only now can it be saved, and it goes out on top of origin's.
    await page.click("dialogButton", "Keep mine");
    await session.waitFor("return !(document.querySelector('dialog[open]')?.innerText ?? '').includes('Changed on origin since');", 10000);
    // Save also waits for origin's answer on the branch, which a busy machine may still be giving.
    await session.waitFor("return [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Save')?.disabled === false;", 30000);
    assert.equal(onOrigin(), german("Grüß Gott", "Tschüss"));
    await page.click("dialogButton", "Save");
    await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes("Saved and pushed to ${BRANCH}.");`, 30000);
    assert.equal(onOrigin(), german("Servus", "Tschüss"));
  });

  test("a colleague pushes while the user edits: Save brings it in, refuses the cell both changed, and one Save leaves both changes on origin", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "bye", "Tschau");
    colleaguePushes(colleague, "Grüß Gott", "Tschüss");

    await openSave(1);
    await page.click("dialogButton", "Save");
    await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes("Saved and pushed to ${BRANCH}.");`, 30000);
    assert.equal(onOrigin(), german("Grüß Gott", "Tschau"));
    assert.match(git(originFolder(OWNER, NAME), "log", "--format=%s", BRANCH), /de: Grüß Gott, Tschüss/);
    await page.click("dialogButton", "Close");

    // Now the colleague changes the cell the user drafts while the user's Save is on its way.
    await draft(folder, "bye", "Servus");
    git(colleague, "pull", "--quiet", "--ff-only");
    colleaguePushes(colleague, "Grüß Gott", "Pfiat di");
    await openSave(1);
    await page.click("dialogButton", "Save");
    await session.waitFor("return (document.querySelector('dialog[open]')?.innerText ?? '').includes('Changed on origin since you drafted them');", 30000);
    assert.match(await dialogText(), /Pfiat di/);
    assert.equal(onOrigin(), german("Grüß Gott", "Pfiat di"));
    await page.click("dialogButton", "Take origin's");
    await cellShows("de::common:bye", "Pfiat di");
    await waitForSettings((s) => s.root.editorDrafts[scope(folder)] === undefined);
  });

  test("a colleague's force-push over the user's pushed commit: the commit is kept in a ref, named, and its text comes back as a draft", async () => {
    const { folder, colleague } = seed();
    await start(folder);
    await draft(folder, "bye", "Tschau");
    await openSave(1);
    await page.click("dialogButton", "Save");
    await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes("Saved and pushed to ${BRANCH}.");`, 30000);
    const mine = git(folder, "rev-parse", BRANCH).trim();
    await page.click("dialogButton", "Close");

    // The colleague, on an older copy, force-pushes over it.
    colleaguePushes(colleague, "Moin", "Tschüss", "--force");
    const theirs = git(colleague, "rev-parse", "HEAD").trim();
    await openBranch(folder);
    assert.equal(git(folder, "rev-parse", BRANCH).trim(), theirs);
    await cellShows("de::common:hello", "Moin");
    await cellShows("de::common:bye", "Tschüss");
    const ref = `refs/tolvane/kept/${BRANCH}/${mine}`;
    assert.equal(git(folder, "rev-parse", ref).trim(), mine);
    await waitForText("1 commit was left off their branch and kept");
    await waitForText(`${mine.slice(0, 7)} chore(i18n): update de (1 key)`);
    await waitForText(ref);
    await waitForText("(you)");

    await page.click("button", "Bring back as drafts");
    await cellShows("de::common:bye", "Tschau");
    await waitForSettings((s) => s.root.editorDrafts[scope(folder)]?.["de::common:bye"] === "Tschau");
    await session.waitFor("return !document.querySelector('section[aria-label=\"Kept commits\"]');", 10000);
    assert.throws(() => git(folder, "rev-parse", "--verify", "--quiet", ref));
  });

  test("a kept commit that changed a base/ source folder and emptied a value comes back whole: the source text and the empty value as drafts", async () => {
    // The project's source language lives in a folder named base, which is no language code.
    const SOURCE = "locales/base/common.json";
    const { folder, colleague } = seed({ [SOURCE]: LOCALES["locales/en/common.json"], [DE]: LOCALES[DE] });
    await start(folder, { projects: [{ ...CONFIG.projects[0], sourceLanguage: "base" }] });
    await cellShows("de::common:bye", "Tschüss");

    // The user's own commit, pushed: a new source text and an emptied German value.
    writeFileSync(join(folder, SOURCE), '{\n  "hello": "Hello there",\n  "bye": "Bye"\n}\n');
    writeFileSync(join(folder, DE), german("Hallo", ""));
    git(folder, "commit", "--quiet", "-am", "base text, German bye emptied");
    git(folder, "push", "--quiet", "origin", BRANCH);
    const mine = git(folder, "rev-parse", BRANCH).trim();

    // A colleague on an older copy force-pushes over it; opening the branch keeps the commit.
    colleaguePushes(colleague, "Moin", "Tschüss", "--force");
    await openBranch(folder);
    await cellShows("de::common:hello", "Moin");
    await waitForText(`${mine.slice(0, 7)} base text, German bye emptied`);

    await page.click("button", "Bring back as drafts");
    await waitForSettings((s) => s.root.editorDrafts[scope(folder)]?.["base::common:hello"] === "Hello there");
    const stored = readSettings().root;
    assert.deepEqual(stored.editorDrafts[scope(folder)], { "base::common:hello": "Hello there", "de::common:bye": "" });
    assert.deepEqual(stored.editorDeletions?.[scope(folder)] ?? [], [], "an emptied value is no deletion");
    await cellShows("de::common:bye", "");
  });

  test("a branch origin deleted and got again, with a Refresh in between, opens on the new tip; the author's abandoned commit is listed, not brought in", async () => {
    const { folder, colleague } = seed();
    git(colleague, "config", "user.name", "Colleague");
    git(colleague, "config", "user.email", "colleague@example.com");
    colleaguePushes(colleague, "Hallo", "Ciao");
    await start(folder);
    await cellShows("de::common:bye", "Ciao");

    // The author deletes the branch; the user refreshes; the author starts over from main.
    git(colleague, "push", "--quiet", "origin", `:${BRANCH}`);
    await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
    await page.click("button", "Refresh branches");
    await waitForText("Branches refreshed", 30000);
    git(colleague, "checkout", "--quiet", "-B", BRANCH, "origin/main");
    colleaguePushes(colleague, "Hallo", "Bis bald");
    const tip = git(colleague, "rev-parse", "HEAD").trim();

    await openBranch(folder);
    assert.equal(git(folder, "rev-parse", BRANCH).trim(), tip);
    await cellShows("de::common:bye", "Bis bald");
    // The abandoned commit left the branch: kept and named as the colleague's, never made a draft.
    await waitForText("de: Hallo, Ciao");
    await waitForText("(not you)");
    assert.equal(readSettings().root.editorDrafts[scope(folder)], undefined);
  });
});
