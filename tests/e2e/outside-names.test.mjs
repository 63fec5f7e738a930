// Names that come from outside the app, through the real window: a file, a branch and a key whose
// names carry a right-to-left override are shown on every screen with the override written out and
// isolated, so none can pass for another name or turn the sentence around it.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { cloneFolder, repoIdOf, waitForSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, startApp, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const PROJECT = "web";
const BRANCH = "tr-\u202Eniam";
const NAMESPACE = "com\u202Emon";
const KEY = "ok\u202Eyek";
const shown = (name) => name.replace("\u202E", "\\u202E");
const J = JSON.stringify;
const CELL = `de::${NAMESPACE}:${KEY}`;

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, dialogText, waitForDialogText } = windowLooks(() => session);
const adopt = (s, p) => ((session = s), (page = p));

let seeded = 0;
/** A clone on the hostile branch whose one namespace file and key carry the override too. */
function seed(root = () => ({})) {
  const name = `bidi-${++seeded}`;
  const files = {
    [`locales/en/${NAMESPACE}.json`]: J({ [KEY]: "Hello" }, null, 2) + "\n",
    [`locales/de/${NAMESPACE}.json`]: J({ [KEY]: "" }, null, 2) + "\n",
  };
  return seedProject({ owner: "octo", name, project: PROJECT, files, branch: BRANCH, root: root(cloneFolder("octo", name)) }).folder;
}

// Every override or isolate control left raw in what the window shows: its texts (a cell's own
// text box aside: that is the translation being edited) and the attributes read out or shown on hover.
const RAW_CONTROLS = `return (() => {
  const raw = /[\\u202A-\\u202E\\u2066-\\u2069]/;
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const node = walker.currentNode;
    if (raw.test(node.data) && !node.parentElement?.closest('textarea, script, style')) found.push(node.data);
  }
  for (const el of document.querySelectorAll('[title], [aria-label], [placeholder], [alt]')) {
    for (const name of ['title', 'aria-label', 'placeholder', 'alt']) {
      const value = el.getAttribute(name);
      if (value && raw.test(value)) found.push(name + '=' + value);
    }
  }
  return found;
})();`;

/** Waits until the window shows `text`, then checks that nothing in it is raw and that `text` stands isolated. */
async function shownIsolated(text) {
  await session.waitFor(`return document.body.innerText.includes(${J(text)});`, 20000);
  assert.deepEqual(await session.execute(RAW_CONTROLS), []);
  const isolated = await session.execute(`return [...document.querySelectorAll('bdi')].some((b) => b.textContent.includes(${J(text)}));`);
  assert.ok(isolated, `${text} is not isolated`);
}

describe("names from outside", () => {
  after(removeEditorState);

  test("the grid's key names and namespace labels, and the Save dialog's file list and branch", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, BRANCH, adopt);
    await shownIsolated(shown(KEY));
    await shownIsolated(shown(NAMESPACE));
    await typeInCell(CELL, "Hallo\uE004");
    await waitForSettings((s) => s.root.editorDrafts?.[`${folder}::${BRANCH}::${PROJECT}`]?.[CELL] === "Hallo");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    const text = await dialogText();
    assert.ok(text.includes(`locales/de/${shown(NAMESPACE)}.json`), text);
    assert.ok(text.includes(shown(BRANCH)), text);
    await shownIsolated(shown(BRANCH));
  });

  test("the namespace list of the filter sidebar", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, BRANCH, adopt);
    // The trigger sits at the foot of the sidebar: scrolled into view for the driver to press.
    await session.execute(`document.querySelector('button[aria-label="Namespace"]').scrollIntoView({ block: "start" });`);
    await page.click("button", "Namespace");
    await session.waitFor(`return !!document.querySelector('[role=listbox][aria-label="Namespace"]');`);
    await shownIsolated(shown(NAMESPACE));
  });

  test("the chat panel's header", async () => {
    const folder = seed();
    await openEditor(folder, PROJECT, BRANCH, adopt);
    await page.click("button", "Chat");
    await session.waitFor(`return (document.querySelector('aside[aria-label="AI chat"]')?.innerText ?? '').includes(${J(shown(BRANCH))});`);
    await shownIsolated(shown(BRANCH));
  });

  test("the overview's Stored drafts list and current-branch label", async () => {
    const folder = seed((f) => ({ editorDrafts: { [`${f}::${BRANCH}::${PROJECT}`]: { [CELL]: "Hallo" } } }));
    await startApp(`/repo/${repoIdOf(folder)}`, adopt);
    await session.waitFor(`return !!document.querySelector('section[aria-label="Stored drafts"]');`, 20000);
    const drafts = await session.execute(`return document.querySelector('section[aria-label="Stored drafts"]').innerText;`);
    assert.ok(drafts.includes(shown(BRANCH)), drafts);
    const current = await session.waitFor(`return document.querySelector('[data-testid="current-branch"]')?.innerText;`);
    assert.equal(current.trim(), shown(BRANCH));
    await shownIsolated(shown(BRANCH));
  });

  test("the toast of a switch to the branch", async () => {
    const name = `bidi-${++seeded}`;
    const files = { "locales/en/common.json": J({ hello: "Hello" }, null, 2) + "\n", "locales/de/common.json": J({ hello: "" }, null, 2) + "\n" };
    const { folder } = seedProject({ owner: "octo", name, project: PROJECT, files, originBranches: [BRANCH] });
    await openEditor(folder, PROJECT, "main", adopt);
    await page.click("button", "Switch context");
    const entry = `[...document.querySelectorAll('[role=dialog][aria-label="Switch context"] button[aria-pressed]')].find((b) => b.querySelector('span[title]')?.title === ${J("origin/" + shown(BRANCH))})`;
    await session.waitFor(`return !!${entry};`, 20000);
    await session.execute(`${entry}.click(); return null;`);
    await session.waitFor(`return document.body.innerText.includes(${J(`Switched to ${shown(BRANCH)}`)});`, 20000);
    await shownIsolated(shown(BRANCH));
  });
});
