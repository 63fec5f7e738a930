// Reviewing a branch against its base through the real window, with real git and a bare origin:
// where the base is found (the local branch, its remote-tracking ref, a fetch, or nowhere), the rows
// the review shows with their tints, a viewed mark that survives a restart, and removed keys (a
// plain one and a plural group) brought back as drafts.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { cloneRecord, git, readSettings, repoIdOf, seedRepository, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { requestMark, resetGemini, scriptGemini } from "./lib/gemini.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
// Each case seeds a clone of its own name: a window of an earlier case may still be running git in its clone.
let caseNumber = 0;
let NAME = "review";
const ORIGINS = join(process.env.TOLVANE_E2E_TMP, "git-origins");
const CONFIG = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] };
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

const BASE_FILES = {
  "locales/en/common.json": json({ hello: "Hello", bye: "Bye", keep: "Keep", apples_one: "one apple", apples_other: "{{count}} apples" }),
  "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss", keep: "Behalten", apples_one: "ein Apfel", apples_other: "{{count}} Äpfel" }),
};
// The branch changes one text, drops a plain key and a plural group, and adds a key.
const BRANCH_FILES = {
  "locales/en/common.json": json({ hello: "Hello", keep: "Keep", fresh: "Fresh" }),
  "locales/de/common.json": json({ hello: "Hallo!", keep: "Behalten", fresh: "Frisch" }),
};

let session;
const test = ownSessionPerCase(() => session, () => (session = undefined));

function commitFiles(folder, files, message) {
  for (const [path, text] of Object.entries(files)) writeFileSync(join(folder, path), text);
  git(folder, "commit", "--quiet", "--all", "-m", message);
}

/**
 * A clone on branch feature (pushed) whose base branch "base" is on origin and known to the clone
 * where `baseAt` says: "local" (a local branch only), "origin" (only its remote-tracking ref),
 * "remote" (not yet fetched); or it is "absent", or "unrelated" (a local branch with a history of
 * its own, not on origin). `extraFiles` are in
 * the base and stay as they are on the branch.
 */
function seedClone(baseAt, extraFiles = {}) {
  NAME = `review${++caseNumber}`;
  const folder = seedRepository({ owner: OWNER, name: NAME, files: { ...BASE_FILES, ...extraFiles } });
  const origin = join(ORIGINS, OWNER, `${NAME}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "origin", "main");
  git(folder, "branch", "base");
  git(folder, "checkout", "--quiet", "-b", "feature");
  commitFiles(folder, BRANCH_FILES, "Branch changes");
  git(folder, "push", "--quiet", "--set-upstream", "origin", "feature");
  // A pull request's base is on origin; the clone may know it otherwise.
  if (baseAt === "local" || baseAt === "origin" || baseAt === "remote") git(folder, "push", "--quiet", "origin", "base");
  if (baseAt !== "local") git(folder, "branch", "--quiet", "-D", "base");
  if (baseAt === "remote" || baseAt === "local") git(folder, "update-ref", "-d", "refs/remotes/origin/base");
  if (baseAt === "unrelated") {
    git(folder, "checkout", "--quiet", "--orphan", "base");
    git(folder, "commit", "--quiet", "-m", "Unrelated");
    git(folder, "checkout", "--quiet", "--force", "feature");
  }
  return realpathSync(folder);
}

const editorPath = (folder) => `/repo/${repoIdOf(folder)}/branch/feature/project/web`;

/** Starts the window, hands the base over for branch feature as a switch would, and opens its review. */
async function openReview(folder, { fresh = true, root = {} } = {}) {
  if (fresh) {
    const view = { targetLanguage: "de", showAllLanguages: true, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
    writeSettings(settingsRoot([cloneRecord(OWNER, NAME)], { editorViewState: { [`${folder}::web`]: view }, ...root }), {
      translationsConfigs: { [folder]: CONFIG },
    });
  }
  useGhScenario("signed-in");
  session = await Session.start();
  await session.waitPastStart();
  // The start may already show the remembered review, which took its hand-over when it mounted:
  // leave it, so the editor mounts again after the hand-over is stored.
  await session.navigate("app://localhost/repos");
  await session.waitFor("return location.pathname === '/repos' && !!document.querySelector('main');", 20000);
  await session.execute(`sessionStorage.setItem("pendingPrModeSetup", ${J(J({ targetBranch: "feature", baseRefName: "base" }))}); return null;`);
  await session.navigate(`app://localhost${editorPath(folder)}?pr=7`);
}

/** The grid's rows (not the removed section's) once the overlay is gone: row id → its edge tint. */
const gridRows = () => new Page(session).reviewRows();
const removedRows = () => new Page(session).removedInPrRows();

const REVIEWED = { "common:hello": "amber", "common:fresh": "emerald" };

describe("reviewing a branch against its base", () => {
  for (const baseAt of ["local", "origin", "remote"]) {
    test(`a pull request's base known ${baseAt === "remote" ? "only on the origin" : `as a ${baseAt} ref`} is fetched from origin and restricts the rows`, async () => {
      const folder = seedClone(baseAt);
      await openReview(folder);
      assert.deepEqual(await gridRows(), REVIEWED);
      assert.deepEqual((await removedRows()).sort(), ["common:apples", "common:bye"]);
      // Pull-request mode fetches the base whatever the clone knew: the ref the fetch leaves behind tells.
      const tracking = git(folder, "for-each-ref", "--format=%(refname)", "refs/remotes/origin/base").trim();
      assert.equal(tracking, "refs/remotes/origin/base");
    });
  }

  test("folders of the locales folder that are not languages take no part on either side", async () => {
    // The tree's reader skips them; read at the base, every key of theirs would look removed.
    const folder = seedClone("local", {
      "locales/_common/brand.json": json({ name: "Tolvane" }),
      "locales/pt_BR/common.json": json({ hello: "Olá", keep: "Manter" }),
    });
    await openReview(folder);
    assert.deepEqual(await gridRows(), REVIEWED);
    assert.deepEqual((await removedRows()).sort(), ["common:apples", "common:bye"]);
  });

  for (const baseAt of ["absent", "unrelated"]) {
    test(`a base that is ${baseAt} shows the failure in the empty table, with Retry`, async () => {
      const folder = seedClone(baseAt);
      await openReview(folder);
      const status = await session.waitFor(
        `return !document.querySelector('output[data-phase]') && [...document.querySelectorAll('[role=status]')].find((s) => s.innerText.includes("Couldn't work out what this PR changed"))?.innerText;`,
        20000,
      );
      assert.ok(status.split("\n").filter((line) => line.trim() !== "").length >= 2, `the reason is shown: ${status}`);
      assert.ok(await session.execute(`return [...document.querySelectorAll('[role=status] button')].some((b) => b.textContent.trim() === "Retry");`));
      assert.deepEqual(await removedRows(), []);
    });
  }

  test("a viewed mark survives a restart", async () => {
    const folder = seedClone("local");
    await openReview(folder);
    await gridRows();
    await session.execute(`document.querySelector('[aria-label="Mark common:hello as viewed"]').click(); return null;`);
    await waitForSettings((s) => J(s.root.prViewedStore?.scopes ?? {}).includes("common:hello"));
    await session.close();
    session = undefined;

    await openReview(folder, { fresh: false });
    await session.waitFor(`return !!document.querySelector('[aria-label="Mark common:hello as not viewed"]');`, 20000);
    assert.ok(await session.execute(`return !!document.querySelector('[aria-label="Mark common:fresh as viewed"]');`));
  });

  test("a chat write while the comparison fails keeps the viewed marks, which show again once it works", async () => {
    const folder = seedClone("local");
    await openReview(folder, { root: { aiAutoSuggestEmpty: false } });
    await gridRows();
    await session.execute(`document.querySelector('[aria-label="Mark common:hello as viewed"]').click(); return null;`);
    await waitForSettings((s) => J(s.root.prViewedStore?.scopes ?? {}).includes("common:hello"));
    await session.close();
    session = undefined;

    // The base's German file can no longer be read: the merge base is found, the comparison fails.
    const blob = git(folder, "rev-parse", "base:locales/de/common.json").trim();
    const object = join(folder, ".git", "objects", blob.slice(0, 2), blob.slice(2));
    const saved = readFileSync(object);
    rmSync(object, { force: true });
    const mark = requestMark();
    try {
      await openReview(folder, { fresh: false });
      const stored = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: args[0] });", `review-key-${process.pid}`);
      if (stored.thrown) throw new Error(`set_ai_key: ${J(stored.thrown)}`);
      await session.waitFor(
        `return !document.querySelector('output[data-phase]') && document.body.innerText.includes("Couldn't work out what this PR changed");`,
        20000,
      );

      scriptGemini(
        { stream: [{ functionCall: { name: "set_translations", args: { items: [{ key: "common:keep", language: "de", value: "Behalte" }] } } }] },
        { stream: [{ text: "Wrote keep." }] },
        { stream: [{ text: "Wrote `common:keep` in de as a draft." }] },
      );
      const page = new Page(session);
      await page.click("button", "Chat");
      const input = await session.waitFor(
        "const t = document.querySelector('aside[aria-label=\"AI chat\"] textarea[aria-label=\"Message\"]'); return t && !t.disabled && t.offsetWidth > 0 ? t : null;",
        20000,
      );
      await page.type(Object.values(input)[0], "Reword keep\uE007");
      const scope = `${folder}::feature::web`;
      await waitForSettings((s) => s.root.editorDrafts?.[scope]?.["de::common:keep"] === "Behalte");
      await session.waitFor("return !document.body.innerText.includes('Working…');", 20000);
      // Past the marks' write delay: they are still stored.
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok(J(readSettings().root.prViewedStore.scopes).includes("common:hello"), J(readSettings().root.prViewedStore));
    } finally {
      await session?.run("return await window.__TOLVANE_IPC__.invoke('clear_ai_key', { provider: 'gemini' });").catch(() => {});
      resetGemini();
      mark.restore();
    }
    await session.close();
    session = undefined;

    writeFileSync(object, saved);
    await openReview(folder, { fresh: false });
    await session.waitFor(`return !!document.querySelector('[aria-label="Mark common:hello as not viewed"]');`, 20000);
  });

  test("restoring a removed key and a removed plural group makes drafts of their old texts", async () => {
    const folder = seedClone("local");
    await openReview(folder);
    await gridRows();
    const restore = (rowId, language) =>
      session.execute(
        `const entry = document.querySelector('[aria-label="Removed in PR"] li[data-row-id=${J(rowId)}] [data-language=${J(language)}]');
         [...entry.querySelectorAll('button')].find((b) => b.textContent.trim() === "Restore old").click(); return null;`,
      );
    await restore("common:bye", "de");
    await restore("common:apples", "en");
    const scope = `${folder}::feature::web`;
    const stored = await waitForSettings((s) => Object.keys(s.root.editorDrafts[scope] ?? {}).length === 3);
    assert.deepEqual(stored.root.editorDrafts[scope], {
      "de::common:bye": "Tschüss",
      "en::common:apples::_one": "one apple",
      "en::common:apples::_other": "{{count}} apples",
    });
    await session.waitFor(
      `return document.querySelector('[aria-label="Removed in PR"] li[data-row-id="common:apples"] [data-language="en"]')?.dataset.state === "restored";`,
    );
  });

  test("the chat's restore of a removed plural group drafts each form with its own old text, and a save writes those forms", async () => {
    const folder = seedClone("local");
    await openReview(folder, { root: { aiAutoSuggestEmpty: false } });
    const mark = requestMark();
    try {
      const stored = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: args[0] });", `review-key-${process.pid}`);
      if (stored.thrown) throw new Error(`set_ai_key: ${J(stored.thrown)}`);
      await gridRows();
      assert.ok((await removedRows()).includes("common:apples"));

      scriptGemini(
        { stream: [{ functionCall: { name: "restore_removed_keys", args: { keys: ["common:apples"] } } }] },
        { stream: [{ text: "Restored the apples forms." }] },
        { stream: [{ text: "Restored `common:apples` in de and en as drafts." }] },
      );
      const page = new Page(session);
      await page.click("button", "Chat");
      const input = await session.waitFor(
        "const t = document.querySelector('aside[aria-label=\"AI chat\"] textarea[aria-label=\"Message\"]'); return t && !t.disabled && t.offsetWidth > 0 ? t : null;",
        20000,
      );
      await page.type(Object.values(input)[0], "Bring back the apples\uE007");

      const scope = `${folder}::feature::web`;
      const drafts = await waitForSettings((s) => Object.keys(s.root.editorDrafts?.[scope] ?? {}).length >= 4);
      assert.deepEqual(drafts.root.editorDrafts[scope], {
        "de::common:apples::_one": "ein Apfel",
        "de::common:apples::_other": "{{count}} Äpfel",
        "en::common:apples::_one": "one apple",
        "en::common:apples::_other": "{{count}} apples",
      });
      await session.waitFor("return !document.body.innerText.includes('Working…');", 20000);

      await page.click("button", "Save (4 unsaved)");
      await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes("Commit message");`, 20000);
      await page.click("dialogButton", "Save");
      await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes("Saved and pushed to translations/feature.");`, 20000);
      const origin = join(ORIGINS, OWNER, `${NAME}.git`);
      const onOrigin = (language) => JSON.parse(git(origin, "show", `translations/feature:locales/${language}/common.json`));
      assert.deepEqual(onOrigin("de"), { hello: "Hallo!", keep: "Behalten", fresh: "Frisch", apples_one: "ein Apfel", apples_other: "{{count}} Äpfel" });
      assert.deepEqual(onOrigin("en"), { hello: "Hello", keep: "Keep", fresh: "Fresh", apples_one: "one apple", apples_other: "{{count}} apples" });
    } finally {
      await session?.run("return await window.__TOLVANE_IPC__.invoke('clear_ai_key', { provider: 'gemini' });").catch(() => {});
      resetGemini();
      mark.restore();
    }
  });
});
