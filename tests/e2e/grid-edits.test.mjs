// Where the grid's typing lands, through the real window: a folded plural row takes no edits (a
// form does, and only the form reaches origin), and text typed without leaving the cell survives
// its row being scrolled out of the page.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, describe } from "node:test";

import { ORIGINS, REPOS, SETTINGS, git, readSettings, repoIdOf, seedClone, waitForSettings, writeEditorSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { DRIVER_URL, Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const BRANCH = "translations/de";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const TAB = "\uE004";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A clone on the translation branch holding `files`, with a bare origin, managed and configured. */
function seed(files) {
  const seeded = seedClone({ owner: OWNER, name: NAME, files, branch: BRANCH });
  const config = { projects: [{ name: PROJECT, localesDir: "locales", sourceLanguage: "en", branchPrefix: "translations/" }] };
  writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder: seeded.folder, config });
  return seeded;
}

async function open(folder) {
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(BRANCH)}/project/${PROJECT}`);
  await session.editorCounts();
}

const scope = (folder) => `${folder}::${BRANCH}::${PROJECT}`;
const storedDrafts = (folder) => readSettings()?.root.editorDrafts[scope(folder)] ?? {};
const cellBox = (cellKey) => `document.querySelector('[data-cell-key=${J(cellKey)}] textarea')`;
const cellValue = (cellKey) => session.execute(`return ${cellBox(cellKey)}?.value ?? null;`);
const rowShown = (rowId) => session.execute(`return document.querySelector('[data-row-id=${J(rowId)}]') !== null;`);
const waitForDialogText = (text) =>
  session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes(${J(text)});`, 20000);

/** Types `text` into a cell's text box (the driver focuses it first; nothing blurs it after). */
async function typeInCell(cellKey, text) {
  const el = await session.waitFor(`return ${cellBox(cellKey)};`);
  await page.type(Object.values(el)[0], text);
}

const gridScrollTop = () => session.execute("return document.querySelector('[data-testid=translation-grid]').scrollTop;");

/** Moves the pointer over the grid and turns the mouse wheel by `deltaY` pixels, as a user scrolls
 *  (the window scrolls what is under the pointer, and applies a turn a moment later); turns again
 *  until the grid has moved. */
async function wheelOverGrid(deltaY) {
  const grid = await session.execute("return document.querySelector('[data-testid=translation-grid]');");
  const before = await gridScrollTop();
  for (let turn = 0; turn < 5; turn++) {
    const res = await fetch(DRIVER_URL + session.path("/actions"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: J({
        actions: [
          { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", x: 0, y: 0, origin: grid }, { type: "pause", duration: 0 }] },
          { type: "wheel", id: "wheel", actions: [{ type: "pause", duration: 0 }, { type: "scroll", x: 0, y: 0, deltaX: 0, deltaY, origin: grid }] },
        ],
      }),
    });
    assert.ok(res.ok, `wheel: ${res.status} ${await res.text()}`);
    const moved = await session.waitFor(`return document.querySelector('[data-testid=translation-grid]').scrollTop !== ${before};`, 3000).catch(() => false);
    if (moved) return;
  }
  assert.fail("the grid did not scroll");
}

describe("where typing in the grid lands", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("a folded plural row's cells take no typing; a form's edit is saved as that form alone", async () => {
    const de = { hello: "Hallo", item_one: "ein Ding", item_other: "{{count}} Dinge" };
    const { folder, origin } = seed({
      "locales/en/common.json": json({ hello: "Hello", item_one: "one thing", item_other: "{{count}} things" }),
      "locales/de/common.json": json(de),
    });
    await open(folder);

    // The folded row shows the group's first form and keeps it whatever is typed.
    await typeInCell("de::common:item", "X" + TAB);
    assert.equal(await cellValue("de::common:item"), "ein Ding");

    await page.click("button", "Expand plural variants");
    await typeInCell("de::common:item::_one", "!" + TAB);
    await waitForSettings((s) => s.root.editorDrafts[scope(folder)]?.["de::common:item::_one"] === "ein Ding!");
    assert.deepEqual(storedDrafts(folder), { "de::common:item::_one": "ein Ding!" });

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText(`Update ${BRANCH} — push to remote.`);
    await page.click("dialogButton", "Save");
    await waitForDialogText(`Saved and pushed to ${BRANCH}.`);
    assert.equal(git(origin, "show", `${BRANCH}:locales/de/common.json`), json({ ...de, item_one: "ein Ding!" }));
  });

  test("text typed without leaving the cell becomes a draft when its row is scrolled out of the page", async () => {
    const en = {};
    const de = {};
    for (let i = 0; i < 300; i++) {
      const k = `k${String(i).padStart(3, "0")}`;
      en[k] = `English ${i}`;
      de[k] = `Deutsch ${i}`;
    }
    const { folder } = seed({ "locales/en/common.json": json(en), "locales/de/common.json": json(de) });
    await open(folder);
    const cell = "de::common:k001";

    await typeInCell(cell, " geändert");
    await wheelOverGrid(6000);
    await session.waitFor(`return document.querySelector('[data-row-id="common:k001"]') === null;`);
    await waitForSettings((s) => s.root.editorDrafts[scope(folder)]?.[cell] === "Deutsch 1 geändert");

    await wheelOverGrid(-6000);
    await session.waitFor(`return ${cellBox(cell)}?.value === "Deutsch 1 geändert";`);
    assert.ok(await rowShown("common:k001"));
    assert.ok(await session.execute(`return !!document.querySelector('[data-cell-key=${J(cell)}] [aria-label="Modified"]');`));
    assert.deepEqual(storedDrafts(folder), { [cell]: "Deutsch 1 geändert" });
  });
});
