// A review that follows its pull request, through the real window with a bare origin and a second
// clone acting as the author: the author pushes while a reviewer works, and after Refresh the banner
// names origin's new head, which the reviewer takes: the new key is listed, the removed one gone, and
// the changed keys (a plural group among them) are no longer viewed. A merged pull request says so.
import assert from "node:assert/strict";
import { mkdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe } from "node:test";

import { ORIGINS, cloneRecord, editorView, git, gitClone, repoIdOf, seedRepository, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { GH_ANSWERS, Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "acme";
const HEAD = "i18n/de";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const CONFIG = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] };
// Each case has a clone of its own name: a window of an earlier case may still be running git in its clone.
let caseNumber = 0;

const MAIN = {
  en: { hello: "Hello", bye: "Goodbye", items_one: "one item", items_other: "{{count}} items" },
  de: { hello: "Hallo", bye: "", items_one: "ein Ding", items_other: "{{count}} Dinge" },
};
// The pull request: a German goodbye, the plural's second form, and a new key.
const PR = {
  en: { ...MAIN.en, extra: "Extra" },
  de: { ...MAIN.de, bye: "Tschüss", items_other: "{{count}} Sachen", extra: "Extra-de" },
};
// The author's next push: both changed again, the new key dropped, another added.
const PUSHED = {
  en: { ...MAIN.en, fresh: "Fresh" },
  de: { ...MAIN.de, bye: "Tschüs", items_other: "{{count}} Teile", fresh: "Frisch" },
};

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = page = undefined));

function writeLocales(folder, tree) {
  for (const [language, data] of Object.entries(tree)) {
    const path = join(folder, "locales", language, "common.json");
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, json(data));
  }
}

/**
 * A managed clone of acme/<name> on the pull request's head branch, its origin (served by the fake
 * ssh) holding main and the head; gh answers `pr view` for #12 with `state`.
 */
function seed({ state = "OPEN", mergedAt = null } = {}) {
  const name = `reviewed${++caseNumber}`;
  const files = Object.fromEntries(Object.entries(MAIN).map(([language, data]) => [`locales/${language}/common.json`, json(data)]));
  const folder = realpathSync(seedRepository({ owner: OWNER, name, files }));
  const origin = join(ORIGINS, OWNER, `${name}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", `git@github.com:${OWNER}/${name}.git`);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  git(folder, "checkout", "--quiet", "-b", HEAD);
  writeLocales(folder, PR);
  git(folder, "commit", "--quiet", "-am", "German");
  git(folder, "push", "--quiet", "--set-upstream", "origin", HEAD);

  const view = editorView({ showAllLanguages: true, viewMode: "responsive" });
  writeSettings(settingsRoot([cloneRecord(OWNER, name)], { editorViewState: { [`${folder}::web`]: view } }), { translationsConfigs: { [folder]: CONFIG } });
  useGhScenario("signed-in");
  const dir = join(GH_ANSWERS, "pr", "view", "--json");
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, "stdout"),
    J({
      baseRefName: "main",
      headRefName: HEAD,
      state,
      mergedAt,
      headRepository: { name },
      headRepositoryOwner: { login: OWNER },
      url: `https://github.com/${OWNER}/${name}/pull/12`,
    }),
  );
  return { folder, name };
}

/** The author's own clone: pushes `tree` on the head branch, or merges the head into main. */
function author(name, act) {
  const folder = join(process.env.TOLVANE_E2E_TMP, `${name}-author`);
  gitClone(OWNER, name, folder);
  git(folder, "checkout", "--quiet", HEAD);
  act(folder);
}

async function openReview(folder) {
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(HEAD)}/project/web?pr=12`);
}

const viewedMark = (rowId, viewed) => `document.querySelector('[aria-label=${J(`Mark ${rowId} as ${viewed ? "not viewed" : "viewed"}`)}]')`;
const bannerTitle = () => session.waitFor(`return document.querySelector('[data-testid="pr-banner-title"]')?.textContent;`, 30000);

describe("a review follows its pull request", () => {
  test("the author pushes during a review: after Refresh the new head is named and taken, new and removed keys follow, changed ones are no longer viewed", async () => {
    const { folder, name } = seed();
    await openReview(folder);
    assert.deepEqual(await page.reviewRows(), { "common:bye": "amber", "common:items": "amber", "common:extra": "emerald" });
    const first = git(folder, "rev-parse", "HEAD").trim();
    assert.match(await bannerTitle(), new RegExp(`@ ${first.slice(0, 7)}\\)$`));
    for (const rowId of ["common:bye", "common:items", "common:extra"]) {
      await session.execute(`${viewedMark(rowId, false)}.click(); return null;`);
      await session.waitFor(`return !!${viewedMark(rowId, true)};`);
    }
    await waitForSettings((s) => ["common:bye", "common:items", "common:extra"].every((id) => J(s.root.prViewedStore?.scopes ?? {}).includes(id)));

    author(name, (other) => {
      writeLocales(other, PUSHED);
      git(other, "commit", "--quiet", "-am", "Second thoughts");
      git(other, "push", "--quiet", "origin", HEAD);
    });
    const pushed = git(join(ORIGINS, OWNER, `${name}.git`), "rev-parse", HEAD).trim();

    await page.click("button", "Switch context");
    await page.click("button", "Refresh");
    await session.waitFor(`return document.body.innerText.includes("Branches refreshed");`, 30000);
    await page.dismissToasts();
    await session.execute("document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return null;");
    const moved = await session.waitFor(`return document.querySelector('[data-testid="pr-head-moved"]')?.innerText;`, 30000);
    assert.match(moved, new RegExp(`Origin's head is ahead: ${pushed.slice(0, 7)}\\. This review shows ${first.slice(0, 7)}\\.`));
    assert.equal(git(folder, "rev-parse", HEAD).trim(), first, "the branch here moves only on request");

    await page.click("button", "Update to origin's head");
    await session.waitFor(`return !document.querySelector('[data-testid="pr-head-moved"]') && document.querySelector('[data-row-id="common:fresh"]');`, 30000);
    assert.deepEqual(await page.reviewRows(), { "common:bye": "amber", "common:items": "amber", "common:fresh": "emerald" });
    assert.equal(git(folder, "rev-parse", HEAD).trim(), pushed);
    assert.match(await bannerTitle(), new RegExp(`@ ${pushed.slice(0, 7)}\\)$`));
    for (const rowId of ["common:bye", "common:items", "common:fresh"]) {
      assert.ok(await session.execute(`return !!${viewedMark(rowId, false)};`), `${rowId} is not viewed`);
    }
  });

  test("a merged pull request says so in the banner instead of an empty review", async () => {
    const { folder, name } = seed({ state: "MERGED", mergedAt: "2024-05-02T10:00:00Z" });
    author(name, (other) => {
      git(other, "checkout", "--quiet", "main");
      git(other, "merge", "--quiet", "--ff-only", `origin/${HEAD}`);
      git(other, "push", "--quiet", "origin", "main");
    });
    await openReview(folder);
    // The note names the state at once and, once the comparison is in, that nothing is left.
    const note = await session.waitFor(
      `const t = document.querySelector('[data-testid="pr-state-note"]')?.textContent; return t && !document.querySelector('output[data-phase]') && t.includes("Nothing") ? t : null;`,
      30000,
    );
    assert.equal(note, "This PR is merged into main. Nothing is left to review.");
    const status = await session.waitFor(`const t = document.querySelector('[data-testid="pr-status-line"]')?.textContent; return t && /^[0-9a-f]{7}/.test(t) ? t : null;`, 30000);
    assert.doesNotMatch(status, /0 changes/);
  });
});
