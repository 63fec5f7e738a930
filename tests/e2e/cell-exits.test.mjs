// What a cell shows is what Save writes, through the real window: text typed into a cell that holds
// a draft (the user's, the chat's or bulk AI's), with the pointer left over the cell so that its
// "Revert to saved value" button shows, reaches origin whichever way the focus leaves the cell:
// Tab (onto that button), Shift+Tab, a click on a button, a route change, closing the window. Only
// a deliberate press of "Revert to saved value" drops it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { after, describe } from "node:test";

import { aiSessionPerCase, AI_KEY, removeAiFileState } from "./lib/ai-editor.mjs";
import { editorView, git, readSettings, seedClone, waitForSettings, writeEditorSettings } from "./lib/clones.mjs";
import { cellBox, editorPath, windowLooks } from "./lib/editor-window.mjs";
import { Page } from "./lib/elements.mjs";
import { requestMark, scriptGemini } from "./lib/gemini.mjs";
import { APP, DRIVER_URL, Session, appProcesses, processEnded, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "exits";
const PROJECT = "web";
const BRANCH = "translations/fr";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const TAB = "\uE004";
const ENTER = "\uE007";
const SHIFT = "\uE008";
const TYPED = " plus";

let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));
const { cellValue, waitForDialogText } = windowLooks(() => session);

const X_WINDOW = join(dirname(APP), "x_window");
const scope = (folder) => `${folder}::${BRANCH}::${PROJECT}`;
const storedDrafts = (folder) => readSettings()?.root.editorDrafts?.[scope(folder)] ?? {};
const keyOf = (n) => `k${String(n).padStart(2, "0")}`;
const cellOf = (key) => `fr::common:${key}`;
const cellQuery = (cell) => `document.querySelector('[data-cell-key=${J(cell)}]')`;
const revertQuery = (cell) => `${cellQuery(cell)}?.querySelector('button[aria-label="Revert to saved value"]')`;

/** A clone on the translation branch whose English file has `count` keys and whose French file is
 *  empty, opening on French with automatic suggestions off. */
function seed(count) {
  const en = Object.fromEntries(Array.from({ length: count }, (_, i) => [keyOf(i + 1), `Key ${i + 1}`]));
  const files = { "locales/en/common.json": json(en), "locales/fr/common.json": "{}\n" };
  const seeded = seedClone({ owner: OWNER, name: NAME, files, branch: BRANCH });
  const config = { projects: [{ name: PROJECT, localesDir: "locales", sourceLanguage: "en", branchPrefix: "translations/" }] };
  const view = editorView({ targetLanguage: "fr" });
  writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder: seeded.folder, config, view, root: { aiAutoSuggestEmpty: false } });
  return seeded;
}

/** Starts the app 1280 px wide with the AI key stored and opens the French editor. */
async function start(folder) {
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.setWindowRect({ width: 1280, height: 800 });
  await session.waitPastStart();
  const stored = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: args[0] });", AI_KEY);
  if (stored.thrown) throw new Error(`set_ai_key: ${J(stored.thrown)}`);
  await session.navigate(`app://localhost${editorPath(folder, PROJECT, BRANCH)}`);
  await session.editorCounts();
}

async function actions(list) {
  const res = await fetch(DRIVER_URL + session.path("/actions"), { method: "POST", headers: { "Content-Type": "application/json" }, body: J({ actions: list }) });
  assert.ok(res.ok, `actions: ${res.status} ${await res.text()}`);
}

/** Moves the pointer onto `element` (a driver element) and clicks it there; the pointer stays. */
const clickAt = (element) =>
  actions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", x: 0, y: 0, origin: element }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
    },
  ]);

/** A pointer click on the leftmost point of `element` (a driver element) at its middle height that
 *  the element itself receives: the grid's scroll bar lies over the right edge of its rows, where
 *  these buttons sit. */
async function clickNearLeft(element, { scroll = true } = {}) {
  const point = await session.execute(
    `const b = arguments[0]; if (arguments[1]) b.scrollIntoView({ block: 'center' }); const r = b.getBoundingClientRect(); const y = Math.round(r.top + r.height / 2);
     for (let x = Math.ceil(r.left); x < r.right; x++) if (b.contains(document.elementFromPoint(x, y))) return [x, y];
     return null;`,
    [element, scroll],
  );
  assert.ok(point, "no point of the element takes a pointer press");
  const [x, y] = point;
  await actions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", x, y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
    },
  ]);
}

/** Presses keys on whatever has the focus; SHIFT is held for the key after it. */
async function press(keys) {
  const steps = [];
  let shifted = false;
  for (const key of keys) {
    if (key === SHIFT) {
      steps.push({ type: "keyDown", value: SHIFT });
      shifted = true;
      continue;
    }
    steps.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    if (shifted) {
      steps.push({ type: "keyUp", value: SHIFT });
      shifted = false;
    }
  }
  await actions([{ type: "key", id: "keyboard", actions: steps }]);
}

/** Clicks into the cell with the pointer, which stays over it, and types `text` at the end of its text. */
async function clickAndType(cell, text) {
  const box = await session.waitFor(`return ${cellBox(cell)};`);
  await session.execute("arguments[0].scrollIntoView({ block: 'center' });", [box]);
  await clickAt(box);
  await session.waitFor(`return document.activeElement === ${cellBox(cell)};`);
  await session.execute(`const el = ${cellBox(cell)}; el.setSelectionRange(el.value.length, el.value.length);`);
  await press([...text]);
}

/** Filters the grid to the rows matching `text` (all rows for ""), in the sidebar's filter mode. */
async function showOnly(text) {
  await clickAt(await session.waitFor("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Filter ('));"));
  await page.replaceText("input", ["Filter translations"], text);
  await session.waitFor(`return document.querySelector('[data-testid="counts-line"]')?.textContent === ${J(text ? "1 of 12 keys" : "12 keys")};`);
}

// Who writes the draft that the cell holds before the user types into it; each returns its text.
const AUTHORS = {
  async user(key) {
    const text = `Mon ${key}`;
    await clickAndType(cellOf(key), text);
    await press([TAB]);
    return text;
  },
  async chat(key) {
    const text = `Chat ${key}`;
    scriptGemini(
      { stream: [{ functionCall: { name: "set_translations", args: { items: [{ key: `common:${key}`, language: "fr", value: text }] } } }] },
      { stream: [{ text: `Wrote common:${key}.` }] },
      { stream: [{ text: "" }] },
    );
    const input = await session.waitFor("return document.querySelector('textarea[aria-label=\"Message\"]');");
    await page.type(Object.values(input)[0], `Translate ${key}${ENTER}`);
    await session.waitFor(`return document.body.innerText.includes(${J(`Wrote common:${key}.`)});`, 20000);
    await session.waitFor("return !document.body.innerText.includes('Working…');", 20000);
    return text;
  },
  async bulk(key) {
    // Only this key's row is shown, so only its cell is translated.
    await clickAt(await session.waitFor("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Filter ('));"));
    await page.replaceText("input", ["Filter translations"], key);
    await session.waitFor(`return document.querySelector('[data-testid="counts-line"]')?.textContent === "1 of 12 keys";`);
    await page.click("button", "Bulk actions");
    await session.waitFor("return document.querySelector('[data-testid=bulk-count]')?.textContent === 'Will translate: 1 cell.';");
    await page.click("button", "Start");
    await session.waitFor("return document.querySelector('[data-testid=bulk-status]')?.textContent === 'Done. 1 done · 0 failed.';", 20000);
    await page.click("button", "Done");
    return `fake: Key ${Number(key.slice(1))}`;
  },
};

const AUTHOR_SETUP = {
  user: async () => {},
  chat: async () => {
    await page.click("button", "Chat");
    await session.waitFor("return (() => { const a = document.querySelector('aside[aria-label=\"AI chat\"]'); return !!a && a.offsetWidth > 0; })();");
  },
  bulk: async () => {},
};

// Every way out of the cell after typing. `kept`: the typed text is the cell's draft afterwards
// (false: the draft is gone, the cell shows its saved value). `saveOpen`: the way opened the Save dialog.
const WAYS = [
  {
    name: "Tab, which lands on the cell's Revert button",
    kept: true,
    async leave(cell) {
      await press([TAB]);
      await session.waitFor(`return document.activeElement === ${revertQuery(cell)};`);
    },
  },
  {
    name: "Tab onto the Revert button, then Tab again",
    kept: true,
    leave: () => press([TAB, TAB]),
  },
  { name: "Shift+Tab", kept: true, leave: () => press([SHIFT, TAB]) },
  {
    name: "a click on the Save button",
    kept: true,
    saveOpen: true,
    leave: () => page.click("button", "Save (1 unsaved)"),
  },
  {
    name: "a click on another button (the details panel's)",
    kept: true,
    async leave() {
      await page.click("button", "Open details panel");
      await page.click("button", "Collapse details panel");
    },
  },
  {
    name: "a click on the row's Delete key button, then Cancel",
    kept: true,
    async leave(cell) {
      const trash = await session.waitFor(`return ${cellQuery(cell)}.closest('[data-row-id]').querySelector('button[aria-label="Delete key"]');`);
      await clickNearLeft(trash);
      await waitForDialogText("Delete key?");
      await page.click("dialogButton", "Cancel");
    },
  },
  {
    name: "a route change (the settings screen, then back)",
    kept: true,
    async leave() {
      await page.click("button", "Settings");
      await session.waitFor("return location.pathname === '/settings';", 20000);
      await fetch(DRIVER_URL + session.path("/back"), { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
      await session.editorCounts();
    },
  },
  {
    name: "Tab onto the Revert button, then Enter on it",
    kept: false,
    leave: () => press([TAB, ENTER]),
  },
  {
    name: "a pointer press on the Revert button",
    kept: false,
    // The grid's scroll bar lies over the button where the rows scroll: only this row is shown.
    alone: true,
    async leave(cell) {
      // Not scrolled: the button shows only while the pointer rests on the cell.
      await clickNearLeft(await session.waitFor(`return ${revertQuery(cell)};`), { scroll: false });
    },
  },
  {
    name: "closing the window (Ctrl+Q), then a new start",
    kept: true,
    async leave(cell, folder) {
      const [pid] = appProcesses();
      assert.ok(pid, "the application runs");
      execFileSync(X_WINDOW, ["tolvane", "ctrl-q"], { stdio: ["ignore", "ignore", "pipe"] });
      assert.ok(await processEnded(pid), `the application (${pid}) did not close`);
      await session.close();
      await start(folder);
      await session.waitFor(`return ${cellBox(cell)}?.value !== undefined;`);
    },
  },
];

describe("every way out of a drafted cell keeps what it shows", () => {
  after(() => removeAiFileState(fileMark));

  for (const author of Object.keys(AUTHORS)) {
    test(`drafts by ${author === "user" ? "the user" : author === "chat" ? "the chat" : "bulk AI"}: each way out, then Save, puts the typed text on origin`, async () => {
      const { folder, origin } = seed(12);
      await start(folder);
      await AUTHOR_SETUP[author]();
      const onOrigin = {};
      for (const [i, way] of WAYS.entries()) {
        const key = keyOf(i + 1);
        const cell = cellOf(key);
        if (way.alone && author !== "bulk") await showOnly(key);
        const drafted = await AUTHORS[author](key);
        await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.[cell] === drafted);
        await session.waitFor(`return ${cellBox(cell)}?.value === ${J(drafted)};`);

        await clickAndType(cell, TYPED);
        // The pointer rests on the cell, so its Revert button shows.
        await session.waitFor(`const b = ${revertQuery(cell)}; return !!b && b.getClientRects().length > 0;`);
        await way.leave(cell, folder);

        const shown = way.kept ? drafted + TYPED : "";
        await session.waitFor(`return ${cellBox(cell)}?.value === ${J(shown)};`);
        if (!way.kept) {
          await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.[cell] === undefined);
          await page.find("button", "No unsaved changes");
          assert.equal(git(origin, "show", `${BRANCH}:locales/fr/common.json`), Object.keys(onOrigin).length ? json(onOrigin) : "{}\n", way.name);
          if (way.alone) await showOnly("");
          continue;
        }
        // The draft is written a moment after the commit; a lost commit never writes it.
        await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)]?.[cell] === shown, 5000).catch(() => {});
        assert.deepEqual(storedDrafts(folder), { [cell]: shown }, way.name);
        if (!way.saveOpen) await page.click("button", "Save (1 unsaved)");
        await waitForDialogText(`Update ${BRANCH} — push to remote.`);
        await page.click("dialogButton", "Save");
        await waitForDialogText(`Saved and pushed to ${BRANCH}.`, 30000);
        await page.click("dialogButton", "Close");
        onOrigin[key] = shown;
        assert.equal(git(origin, "show", `${BRANCH}:locales/fr/common.json`), json(onOrigin), way.name);
        await waitForSettings((s) => s.root.editorDrafts?.[scope(folder)] === undefined);
        assert.equal(await cellValue(cell), shown, way.name);
      }
    });
  }
});
