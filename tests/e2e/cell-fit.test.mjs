// The grid's text boxes fit their text at the column's current width: after the window is
// resized, after a panel beside the grid opens, and at a start with both panels open in a small
// window; and at 800×600 the sidebar's lists open inside the window.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { editorView, writeEditorSettings } from "./lib/clones.mjs";
import { editorPath, openEditor, removeEditorState, seedProject, startApp } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "fit";
const PROJECT = "web";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

// Texts of one to a few lines, ending in what a translator must see (a placeholder, markup).
const EN = {
  order: "Your order has been received and is being prepared for shipping from <b>{{name}}</b>.",
  intro: "Welcome back! We kept everything just as you left it, including the drafts you had not yet sent to {{team}}.",
  short: "Save",
  long: "This text runs over several lines at any width the window allows, so that a box which keeps its first height hides its end: {{count}} items, {{size}} MB, {{when}}.",
};
const DE = {
  order: "Ihre Bestellung ist eingegangen und wird für den Versand vorbereitet, von <b>{{name}}</b>.",
  intro: "Willkommen zurück! Wir haben alles so gelassen, wie Sie es verlassen haben, auch die Entwürfe für {{team}}.",
  short: "Speichern",
  long: "Dieser Text läuft bei jeder Fensterbreite über mehrere Zeilen, damit ein Feld, das seine erste Höhe behält, sein Ende verbirgt: {{count}} Elemente, {{size}} MB, {{when}}.",
};

const seed = () =>
  seedProject({
    owner: OWNER,
    name: NAME,
    project: PROJECT,
    files: {
      "locales/en/common.json": json(EN),
      "locales/de/common.json": json(DE),
      "locales/fr/common.json": json({ short: "Enregistrer" }),
      "locales/ja/common.json": json({ short: "保存" }),
    },
  }).folder;

/** Every grid text box whose height is not its text's (clipped or padded), with both heights; and the narrowest box. */
const misfits = () =>
  session.execute(`const boxes = [...document.querySelectorAll('[data-testid=translation-grid] textarea')];
    const out = boxes.map((box) => {
      const held = box.style.height;
      box.style.height = '';
      const need = box.scrollHeight;
      box.style.height = held;
      return { cell: box.closest('[data-cell-key]').getAttribute('data-cell-key'), height: box.clientHeight, need, width: box.clientWidth };
    });
    return { count: out.length, wrong: out.filter((b) => Math.abs(b.height - b.need) > 1), narrowest: Math.min(...out.map((b) => b.width)) };`);

/** Waits (a few frames) until every box fits, then returns the last look. */
async function settledFit() {
  let look;
  for (let i = 0; i < 20; i++) {
    look = await misfits();
    if (look.wrong.length === 0) return look;
    await new Promise((r) => setTimeout(r, 100));
  }
  return look;
}

async function resize(width, height) {
  await session.setWindowRect({ width, height });
  await session.waitFor(`return window.innerWidth === ${width} && window.innerHeight <= ${height};`);
}

describe("a cell's text box fits its text", () => {
  after(removeEditorState);

  test("after the window is resized, narrower and wider again, in the Two view", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, "main", (s, p) => ((session = s), (page = p)));
    await resize(1280, 800);
    await page.click("button", "Two view");
    for (const [width, height] of [
      [1280, 800],
      [900, 700],
      [1280, 800],
      [800, 600],
    ]) {
      await resize(width, height);
      const look = await settledFit();
      assert.ok(look.count >= 8, `boxes shown at ${width}×${height}: ${look.count}`);
      assert.deepEqual(look.wrong, [], `at ${width}×${height}`);
    }
  });

  test("after the details panel opens at 800×600, and after it closes", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, "main", (s, p) => ((session = s), (page = p)));
    await resize(800, 600);
    assert.deepEqual((await settledFit()).wrong, []);
    await page.click("button", "Open details panel");
    await session.waitFor("return !!document.querySelector('button[aria-label=\"Collapse details panel\"]');");
    assert.deepEqual((await settledFit()).wrong, [], "details open");
    // The two don't fit beside the grid at this width: the details panel, opened earlier, closes.
    await page.click("button", "Chat");
    await session.waitFor("return !!document.querySelector('aside[aria-label=\"AI chat\"]:not([hidden])') && !!document.querySelector('button[aria-label=\"Open details panel\"]');");
    const chat = await settledFit();
    assert.deepEqual(chat.wrong, [], "the chat open");
    assert.ok(chat.narrowest >= 100, `cells keep a usable width beside the chat: ${chat.narrowest} px`);
    await page.click("button", "Chat");
    await session.waitFor("return !!document.querySelector('button[aria-label=\"Open details panel\"]');");
    assert.deepEqual((await settledFit()).wrong, [], "both closed again");
  });
});

describe("a start in a small window with both panels open", () => {
  after(removeEditorState);

  test("lays the cells out at a usable width, fitted", async () => {
    const { folder } = seedProject({
      owner: OWNER,
      name: NAME,
      project: PROJECT,
      files: { "locales/en/common.json": json(EN), "locales/de/common.json": json(DE) },
      root: { aiChatOpen: true },
    });
    writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder, view: editorView({ detailsCollapsed: false, viewMode: "two" }), root: { aiChatOpen: true } });
    // The page starts afresh in a window already at 800×600, with the stored panels open.
    await startApp("/repos", (s, p) => ((session = s), (page = p)));
    await resize(800, 600);
    await session.navigate(`app://localhost${editorPath(folder, PROJECT)}`);
    await session.editorCounts();
    // Both don't fit beside the grid at this width: the details panel yields to the chat.
    await session.waitFor("return !!document.querySelector('aside[aria-label=\"AI chat\"]:not([hidden])') && !!document.querySelector('button[aria-label=\"Open details panel\"]');");
    const look = await settledFit();
    assert.deepEqual(look.wrong, []);
    const grid = await session.execute("return document.querySelector('[data-testid=translation-grid]').clientWidth;");
    assert.ok(grid >= 240, `the grid keeps a usable width: ${grid} px`);
    // The Two view splits those 240 px into two columns, each with its 64 px language label.
    assert.ok(look.narrowest >= 40, `cells keep a usable width: ${look.narrowest} px`);
  });
});

describe("at 800×600", () => {
  after(removeEditorState);

  test("the target-language list opens inside the window and its entries can be clicked", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, "main", (s, p) => ((session = s), (page = p)));
    await resize(800, 600);
    for (const language of ["JA", "FR", "DE"]) {
      await page.click("button", "Target language");
      const inside = await session.waitFor(`const list = document.querySelector('[role=listbox]')?.parentElement;
        if (!list) return null; const r = list.getBoundingClientRect();
        return { inside: r.top >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth };`);
      assert.deepEqual(inside, { inside: true }, `the list for ${language}`);
      await page.click("option", language);
      await session.waitFor(`return document.querySelector('button[aria-label="Target language"]')?.title === ${J(language)};`);
    }
  });
});
