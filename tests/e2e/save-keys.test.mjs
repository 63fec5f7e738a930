// Saving keys and values that the files hold in less usual forms, through the real window: a key
// kept as one member whose name holds the separator, a value written with CRLF line breaks, a
// key whose parent is a text in one language and an object in another, and a namespace whose
// file name holds ":" (edited and added to).
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { cloneFolder, git, waitForSettings } from "./lib/clones.mjs";
import { cellBox, openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { SELECT_ALL_AND_DELETE } from "./lib/elements.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const BRANCH = "translations/de";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, rowShown, dialogText, waitForDialogText } = windowLooks(() => session);

/** A clone on the translation branch holding `files`, with a bare origin, managed and configured. */
const seed = (files) =>
  seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch: BRANCH, projectExtra: { branchPrefix: "translations/" } });

/** Starts the application, opens the editor of the translation branch and waits for its rows. */
const open = (folder) => openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));

const scope = (folder) => `${folder}::${BRANCH}::${PROJECT}`;
const originFile = (origin, path) => git(origin, "show", `${BRANCH}:${path}`);
const originPaths = (origin) => git(origin, "ls-tree", "-r", "--name-only", BRANCH).trim().split("\n");
const TAB = "\uE004";

/** Empties a cell's text box and types `text` into it, then leaves it. */
async function replaceInCell(cellKey, text) {
  const el = await session.waitFor(`return ${cellBox(cellKey)};`);
  await page.type(Object.values(el)[0], SELECT_ALL_AND_DELETE + text + TAB);
}

/** Checks that the first trash button is row `rowId`'s, then deletes that key through "Delete key?". */
async function deleteFirstRowKey(rowId) {
  const row = await session.waitFor(
    `return document.querySelector('button[aria-label="Delete key"]')?.closest('[data-row-id]')?.getAttribute('data-row-id');`,
  );
  assert.equal(row, rowId);
  await page.click("button", "Delete key");
  await waitForDialogText("Delete key?");
  await page.click("dialogButton", "Delete");
}

/**
 * Opens the Save dialog from the header, saves on the current branch and closes the dialog;
 * `beforeSave` and `beforeClose` look at the dialog's idle and done views.
 */
async function saveOnBranch(unsaved, { beforeSave, beforeClose } = {}) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await waitForDialogText(`Update ${BRANCH} — push to remote.`);
  await beforeSave?.();
  await page.click("dialogButton", "Save");
  await waitForDialogText(`Saved and pushed to ${BRANCH}.`);
  await beforeClose?.();
  await page.click("dialogButton", "Close");
}

describe("saving keys and values held in unusual forms", () => {
  after(removeEditorState);

  test("Delete key removes a key held as one member named a.b in a nested file, and it stays gone after the reload", async () => {
    const { folder, origin } = seed({
      "locales/en/common.json": json({ "a.b": "Dotted", menu: { open: "Open" } }),
      "locales/de/common.json": json({ "a.b": "Gepunktet", menu: { open: "Öffnen" } }),
    });
    await open(folder);

    // Rows come in key order, so the first trash button is the dotted key's.
    await deleteFirstRowKey("common:a.b");
    await waitForSettings((s) => (s.root.editorDeletions?.[scope(folder)] ?? []).length === 2);

    await saveOnBranch(2);
    assert.equal(originFile(origin, "locales/en/common.json"), json({ menu: { open: "Open" } }));
    assert.equal(originFile(origin, "locales/de/common.json"), json({ menu: { open: "Öffnen" } }));
    await waitForSettings((s) => s.root.editorDeletions?.[scope(folder)] === undefined);
    // The reloaded files no longer hold the key.
    await session.waitFor(`return document.querySelector('[data-row-id="common:menu.open"]') !== null;`, 20000);
    assert.equal(await rowShown("common:a.b"), false);
  });

  test("a value with CRLF breaks: entering and leaving its cell makes no draft, an edit is saved with its CRLF breaks", async () => {
    const { folder, origin } = seed({
      "locales/en/common.json": json({ hello: "Line 1\r\nLine 2", bye: "Goodbye" }),
      "locales/de/common.json": json({ hello: "Zeile 1\r\nZeile 2", bye: "" }),
    });
    await open(folder);

    // Focus and leave the CRLF cell, then edit another one: only the second edit is a draft.
    await session.execute(`${cellBox("de::common:hello")}.focus();`);
    await typeInCell("de::common:bye", "Tschüss" + TAB);
    const stored = await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["de::common:bye"] === "Tschüss");
    assert.deepEqual(stored.root.editorDrafts[scope(folder)], { "de::common:bye": "Tschüss" });
    assert.equal(await session.execute(`return document.querySelector('[data-cell-key="de::common:hello"] [aria-label="Modified"]') !== null;`), false);

    await typeInCell("de::common:hello", "!" + TAB);
    await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["de::common:hello"] === "Zeile 1\r\nZeile 2!");

    await saveOnBranch(2);
    assert.equal(originFile(origin, "locales/de/common.json"), json({ hello: "Zeile 1\r\nZeile 2!", bye: "Tschüss" }));
    assert.equal(originFile(origin, "locales/en/common.json"), json({ hello: "Line 1\r\nLine 2", bye: "Goodbye" }));
  });

  test("in a nested file that also holds dotted member names, Delete key removes only the key's text and an edit lands where the editor reads it", async () => {
    // The editor reads a.b from the later member: b under a, then the member named "a.b" for x.y.
    const { folder, origin } = seed({
      "locales/en/common.json": json({ "a.b": { c: "Keep" }, a: { b: "Delete" }, x: { y: "Old", z: "Z" }, "x.y": "Shown" }),
      "locales/de/common.json": json({ "a.b": { c: "Behalten" }, a: { b: "Löschen" }, x: { y: "Alt", z: "Z" }, "x.y": "Sichtbar" }),
    });
    await open(folder);

    await deleteFirstRowKey("common:a.b");
    await replaceInCell("de::common:x.y", "Neu");
    await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["de::common:x.y"] === "Neu");

    await saveOnBranch(3);
    assert.equal(originFile(origin, "locales/en/common.json"), json({ "a.b": { c: "Keep" }, a: {}, x: { y: "Old", z: "Z" }, "x.y": "Shown" }));
    assert.equal(originFile(origin, "locales/de/common.json"), json({ "a.b": { c: "Behalten" }, a: {}, x: { y: "Alt", z: "Z" }, "x.y": "Neu" }));
    // After the reload the kept key is still a row and the edit shows as saved, with no draft left.
    await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)] === undefined && s.root.editorDeletions?.[scope(folder)] === undefined);
    await session.waitFor(`return ${cellBox("de::common:x.y")}?.value === "Neu";`, 20000);
    assert.equal(await rowShown("common:a.b.c"), true);
    assert.equal(await rowShown("common:a.b"), false);
  });

  test("a cell whose key is a text in one language and an object in another is read-only; a stored edit there is not placed, stays pending and says why", async () => {
    // de holds menu as an object and nav as a text; en the other way round. Drafts for the two cells
    // that can't hold a text were stored before (an older build offered them).
    const folder = cloneFolder(OWNER, NAME);
    const pending = { "de::common:menu": "Menü", "de::common:nav.home": "Start" };
    const { origin } = seedProject({
      owner: OWNER,
      name: NAME,
      project: PROJECT,
      branch: BRANCH,
      projectExtra: { branchPrefix: "translations/" },
      root: { editorDrafts: { [scope(folder)]: pending } },
      files: {
        "locales/en/common.json": json({ menu: "Menu", nav: { home: "Home" }, title: "Title" }),
        "locales/de/common.json": json({ menu: { open: "Öffnen" }, nav: "Navigation", title: "" }),
      },
    });
    await open(folder);

    for (const key of Object.keys(pending)) {
      const cell = `document.querySelector('[data-cell-key=${J(key)}]')`;
      await session.waitFor(`return ${cell} !== null;`, 20000);
      assert.equal(await session.execute(`return ${cell}.querySelector('textarea');`), null, key);
      assert.match(await session.execute(`return ${cell}.innerText;`), /Read-only: locales\/de\/common\.json holds/, key);
    }
    await replaceInCell("de::common:title", "Titel");
    await waitForSettings((s) => Object.keys(s.root.editorDrafts?.[scope(folder)] ?? {}).length === 3);

    await saveOnBranch(3, {
      beforeClose: async () =>
        assert.match(
          await dialogText(),
          /2 edits could not be placed in their files and stay pending: locales\/de\/common\.json: menu: \S[^;]*; nav\.home: \S/,
        ),
    });
    assert.equal(originFile(origin, "locales/de/common.json"), json({ menu: { open: "Öffnen" }, nav: "Navigation", title: "Titel" }));
    const stored = await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["de::common:title"] === undefined);
    assert.deepEqual(stored.root.editorDrafts[scope(folder)], pending);
    await session.waitFor(`return ${cellBox("de::common:menu.open")}?.value === "Öffnen";`, 20000);
    assert.equal(await session.execute(`return ${cellBox("de::common:nav")}.value;`), "Navigation");
  });

  test("an edit in a namespace whose file name holds a colon is listed and saved in that file", async () => {
    const { folder, origin } = seed({
      "locales/en/app:home.json": json({ title: "Home", "b:k": "Colon" }),
      "locales/de/app:home.json": json({ title: "", "b:k": "" }),
    });
    await open(folder);

    await replaceInCell("de::app:home:title", "Start");
    await replaceInCell("de::app:home:b:k", "Doppelpunkt");
    await waitForSettings((s) => Object.keys(s.root.editorDrafts?.[scope(folder)] ?? {}).length === 2);

    await saveOnBranch(2, {
      beforeSave: async () => assert.match(await dialogText(), /locales\/de\/app:home\.json\s*— 2 updates/),
    });
    assert.equal(originFile(origin, "locales/de/app:home.json"), json({ title: "Start", "b:k": "Doppelpunkt" }));
    assert.deepEqual(originPaths(origin), ["locales/de/app:home.json", "locales/en/app:home.json"]);
  });

  test("Add key in a namespace whose file name holds a colon lists the key under it, the details panel names its file, and the save writes there", async () => {
    const { folder, origin } = seed({
      "locales/en/app:home.json": json({ title: "Home" }),
      "locales/de/app:home.json": json({ title: "" }),
    });
    await open(folder);

    await page.click("button", "+ Add key");
    const key = await session.waitFor(`return document.querySelector('dialog[open] input[placeholder="e.g. hero.title"]');`);
    await page.type(Object.values(key)[0], "greeting");
    const source = await session.waitFor(`return document.querySelector('dialog[open] textarea[placeholder="value"]');`);
    await page.type(Object.values(source)[0], "Hi");
    await page.click("dialogButton", "Add");
    await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["en::app:home:greeting"] === "Hi");
    const rowText = await session.waitFor(`return document.querySelector('[data-row-id="app:home:greeting"]')?.innerText;`);
    assert.match(rowText, /greeting\s*\(app:home\)/);

    await typeInCell("de::app:home:greeting", "Hallo" + TAB);
    await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.["de::app:home:greeting"] === "Hallo");
    await page.click("button", "Open details panel");
    await session.execute(`${cellBox("de::app:home:greeting")}.focus();`);
    await session.waitFor(`return document.querySelector('[data-testid="details-key"]')?.textContent === "greeting (app:home)";`);
    assert.equal(await session.execute("return document.body.innerText.includes('locales/de/app:home.json');"), true);

    await saveOnBranch(2);
    assert.equal(originFile(origin, "locales/en/app:home.json"), json({ title: "Home", greeting: "Hi" }));
    assert.equal(originFile(origin, "locales/de/app:home.json"), json({ title: "", greeting: "Hallo" }));
    assert.deepEqual(originPaths(origin), ["locales/de/app:home.json", "locales/en/app:home.json"]);
  });
});
