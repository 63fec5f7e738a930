// The editor's frame through the real window: the row's trash button asks "Delete key?", the row
// is marked in every language and can be brought back until a save removes the key from every
// language's file on origin; and the editor fits its window, so nothing scrolls sideways.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { git, waitForSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const J = JSON.stringify;

const json = (data) => J(data, null, 2) + "\n";
const LOCALES = {
  "locales/en/common.json": json({ hello: "Hello", bye: "Goodbye" }),
  "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss" }),
  "locales/fr/common.json": json({ bye: "Au revoir", hello: "Bonjour" }),
};

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { dialogText, waitForDialogText } = windowLooks(() => session);

const scopeKey = (folder) => `${folder}::main::${PROJECT}`;

const seed = () => seedProject({ owner: OWNER, name: NAME, project: PROJECT, files: LOCALES });

/** Starts the application, opens the editor of main and waits until its rows are shown. */
const open = (folder) => openEditor(folder, PROJECT, "main", (s, p) => ((session = s), (page = p)));

/** A button of the grid row `rowId`, by its accessible name, or null. */
const rowButton = (rowId, label) => `document.querySelector('[data-row-id=${J(rowId)}] button[aria-label=${J(label)}]')`;

const originFile = (origin, path) => git(origin, "show", `translations/main:${path}`);

describe("deleting a key", () => {
  after(removeEditorState);

  test("trash, confirm, undo, delete again and save: the key is gone from every language's file on origin", async () => {
    const { folder, origin } = seed();
    const scope = scopeKey(folder);
    await open(folder);
    // A draft in the row, which the deletion drops.
    const box = await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea');`);
    await page.type(Object.values(box)[0], "!\uE004");
    await waitForSettings((s) => s.root.editorDrafts?.[scope]?.["de::common:bye"] === "Tschüss!");

    // The first row (keys in order: bye, hello) holds the first trash button.
    await page.click("button", "Delete key");
    await waitForDialogText("Delete key?");
    assert.match(await dialogText(), /Delete bye from common\? It will be removed from every language when you save\. You can undo this before saving\./);
    await page.click("dialogButton", "Delete");
    const marked = await waitForSettings((s) => (s.root.editorDeletions?.[scope]?.length ?? 0) === 3);
    assert.deepEqual([...marked.root.editorDeletions[scope]].sort(), ["de::common:bye", "en::common:bye", "fr::common:bye"]);
    assert.equal(marked.root.editorDrafts?.[scope], undefined);

    await session.waitFor(`return !!${rowButton("common:bye", "Undo delete")};`);
    await page.click("button", "Undo delete");
    await waitForSettings((s) => s.root.editorDeletions?.[scope] === undefined);
    await session.waitFor(`return !!${rowButton("common:bye", "Delete key")};`);

    await page.click("button", "Delete key");
    await waitForDialogText("Delete bye from common?");
    await page.click("dialogButton", "Delete");
    await waitForSettings((s) => (s.root.editorDeletions?.[scope]?.length ?? 0) === 3);

    await page.click("button", "Save (3 unsaved)");
    await waitForDialogText("Commit message");
    await page.click("dialogButton", "Save");
    // Saved on a new translation branch beside main.
    await waitForDialogText("Saved and pushed to translations/main.");

    assert.equal(originFile(origin, "locales/en/common.json"), json({ hello: "Hello" }));
    assert.equal(originFile(origin, "locales/de/common.json"), json({ hello: "Hallo" }));
    assert.equal(originFile(origin, "locales/fr/common.json"), json({ hello: "Bonjour" }));
    await waitForSettings((s) => s.root.editorDeletions?.[scope] === undefined);
    await page.click("dialogButton", "Close");
    await session.waitFor(`return document.querySelector('[data-testid="counts-line"]')?.textContent === "1 key";`, 20000);
  });
});

describe("the editor's width", () => {
  after(removeEditorState);

  test("at 800 and 1280 px the editor fits its window, with the details panel and the chat closed and open", async () => {
    const { folder } = seed();
    await open(folder);
    // How far the page and its main area reach past their widths, and the elements that do.
    const overflow = () =>
      session.execute(`const main = document.querySelector('main');
        const el = document.documentElement;
        const past = [...main.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > main.clientWidth + 0.5);
        return { page: el.scrollWidth - el.clientWidth, main: main.scrollWidth - main.clientWidth, width: window.innerWidth,
          past: past.map((e) => e.tagName + (e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' : '')) };`);
    for (const width of [800, 1280]) {
      await session.setWindowRect({ width, height: 700 });
      await session.waitFor(`return window.innerWidth === ${width};`);
      // Each side panel opened and closed in turn, the chat beside the open details panel too; at
      // 800 px the two don't fit together, and the one opened earlier closes.
      const details = "!!document.querySelector('button[aria-label=\"Collapse details panel\"]')";
      const chat = "!!document.querySelector('aside[aria-label=\"AI chat\"]:not([hidden])')";
      const steps =
        width === 800
          ? [
              ["Open details panel", details],
              ["Chat", `${chat} && !${details}`],
              ["Open details panel", `${details} && !${chat}`],
              ["Collapse details panel", `!${details} && !${chat}`],
            ]
          : [
              ["Open details panel", details],
              ["Chat", `${chat} && ${details}`],
              ["Collapse details panel", `!${details}`],
              ["Chat", `!${chat}`],
            ];
      for (const [control, done] of steps) {
        assert.deepEqual(await overflow(), { page: 0, main: 0, width, past: [] }, `${width} px before ${control}`);
        await page.click("button", control);
        await session.waitFor(`return ${done};`);
      }
      assert.deepEqual(await overflow(), { page: 0, main: 0, width, past: [] }, `${width} px`);
    }
  });

  test("with the details panel and the chat both open, the grid keeps 240 px seen and clickable; the panel opened earlier yields", async () => {
    const { folder } = seed();
    await open(folder);
    const detailsOpen = "!!document.querySelector('button[aria-label=\"Collapse details panel\"]')";
    const chatOpen = "!!document.querySelector('aside[aria-label=\"AI chat\"]:not([hidden])')";
    const OPEN = { details: ["Open details panel", detailsOpen], chat: ["Chat", chatOpen] };
    // The width of the grid that a pointer reaches along the window's middle line, and what is open.
    const looks = () =>
      session.execute(`const grid = document.querySelector('[data-testid=translation-grid]');
        const y = Math.round(window.innerHeight / 2);
        let reached = 0;
        for (let x = 0; x < window.innerWidth; x++) if (grid.contains(document.elementFromPoint(x + 0.5, y))) reached++;
        const el = document.documentElement;
        return { reached, sideways: el.scrollWidth - el.clientWidth, details: ${detailsOpen}, chat: ${chatOpen} };`);
    // Per window size, what stays open when the details panel, then the chat, is opened; and the other way round.
    const cases = [
      [{ width: 800, height: 600 }, { "details, chat": { details: false, chat: true }, "chat, details": { details: true, chat: false } }],
      [{ width: 1024, height: 768 }, { "details, chat": { details: false, chat: true }, "chat, details": { details: true, chat: true } }],
      [{ width: 1280, height: 800 }, { "details, chat": { details: true, chat: true }, "chat, details": { details: true, chat: true } }],
    ];
    for (const [size, orders] of cases) {
      await session.setWindowRect(size);
      await session.waitFor(`return window.innerWidth === ${size.width} && window.innerHeight === ${size.height};`);
      for (const [order, expected] of Object.entries(orders)) {
        const [first, second] = order.split(", ");
        for (const panel of [first, second]) {
          await page.click("button", OPEN[panel][0]);
          await session.waitFor(`return ${OPEN[panel][1]};`);
        }
        // Settled: what yields has yielded.
        await session.waitFor(`return ${expected.details ? "" : "!"}${detailsOpen} && ${expected.chat ? "" : "!"}${chatOpen};`);
        await new Promise((r) => setTimeout(r, 300));
        const seen = await looks();
        await session.screenshot(`panels-${size.width}-${order.replace(", ", "-then-")}`);
        assert.ok(seen.reached >= 240, `${size.width} px, ${order}: ${J(seen)}`);
        assert.deepEqual({ ...seen, reached: 0 }, { reached: 0, sideways: 0, ...expected }, `${size.width} px, ${order}`);
        // Both closed again for the next order.
        if (seen.details) await page.click("button", "Collapse details panel");
        if (seen.chat) await page.click("button", "Chat");
        await session.waitFor(`return !${detailsOpen} && !${chatOpen};`);
      }
    }
  });
});
