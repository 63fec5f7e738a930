// Where the grid's typing lands, through the real window: a folded plural row takes no edits (a
// form does, and only the form reaches origin), and text typed without leaving the cell survives
// its row being scrolled out of the page.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { git, readSettings, waitForSettings } from "./lib/clones.mjs";
import { cellBox, openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { DRIVER_URL, ownSessionPerCase } from "./lib/webdriver.mjs";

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
const { typeInCell, cellValue, rowShown, waitForDialogText } = windowLooks(() => session);

/** A clone on the translation branch holding `files`, with a bare origin, managed and configured. */
const seed = (files) =>
  seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch: BRANCH, projectExtra: { branchPrefix: "translations/" } });

const open = (folder) => openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));

const scope = (folder) => `${folder}::${BRANCH}::${PROJECT}`;
const storedDrafts = (folder) => readSettings()?.root.editorDrafts[scope(folder)] ?? {};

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
  after(removeEditorState);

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
