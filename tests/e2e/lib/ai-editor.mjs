// An editor on a seeded clone with an English source and an empty French file, the AI key stored:
// what the cell-suggestion and bulk-translation tests start from.
import { rmSync } from "node:fs";

import { ORIGINS, REPOS, SETTINGS, editorView, freshRepository, repoIdOf, seedClone, writeEditorSettings } from "./clones.mjs";
import { Page } from "./elements.mjs";
import { requestMark, resetGemini } from "./gemini.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./webdriver.mjs";

export const OWNER = "octo";
export const NAME = "ai-site";
export const PROJECT = "web";
export const AI_KEY = `ai-editor-key-${process.pid}`;

/** A fresh clone whose en/common.json has `count` keys k01… ("Key 1"…) and the keys of `moreSource`,
 *  and whose fr file is empty; with `origin`, pushed to a bare origin (see `seedClone`); `root`
 *  adds members to the settings root. */
export function seedAiClone(count, moreSource = {}, { origin = false, root = {} } = {}) {
  const keys = Object.fromEntries(Array.from({ length: count }, (_, i) => [`k${String(i + 1).padStart(2, "0")}`, `Key ${i + 1}`]));
  const en = { ...keys, ...moreSource };
  const files = {
    "locales/en/common.json": JSON.stringify(en, null, 2) + "\n",
    "locales/fr/common.json": "{}\n",
  };
  const folder = origin ? seedClone({ owner: OWNER, name: NAME, files }).folder : freshRepository({ owner: OWNER, name: NAME, files });
  const view = editorView({ targetLanguage: "fr", detailsCollapsed: false });
  writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder, view, root });
  return folder;
}

export const scopeKey = (folder) => `${folder}::main::${PROJECT}`;

/** Starts the app, stores the AI key and opens the project's editor; waits for its rows. */
export async function startEditor(folder) {
  useGhScenario("signed-in");
  const session = await Session.start();
  await session.waitPastStart();
  const stored = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: args[0] });", AI_KEY);
  if (stored.thrown) throw new Error(`set_ai_key: ${JSON.stringify(stored.thrown)}`);
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/main/project/${PROJECT}`);
  await session.editorCounts();
  return { session, page: new Page(session) };
}

/** Opens the bulk panel of the editor on `session` and starts a run over its `count` cells; the
 *  fake's request log marked just before Start. */
export async function startBulkRun(session, page, count) {
  await page.click("button", "Bulk actions");
  await session.waitFor(`return document.body.innerText.includes(${JSON.stringify(`Will translate: ${count} cells.`)});`);
  await session.waitFor("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Start' && !b.disabled);");
  const mark = requestMark();
  await page.click("button", "Start");
  return mark;
}

/** Removes the stored key again, so later test files start without one. */
async function clearAiKey(session) {
  await session?.run("return await window.__TOLVANE_IPC__.invoke('clear_ai_key', { provider: 'gemini' });");
}

/** `ownSessionPerCase` whose cases also remove the stored key before their session closes, so each
 *  case leaves no key behind for the test files after it. */
export function aiSessionPerCase(current, forget) {
  const sessionCase = ownSessionPerCase(current, forget);
  return (name, fn) =>
    sessionCase(name, async (t) => {
      try {
        await fn(t);
      } finally {
        await clearAiKey(current());
      }
    });
}

/** Puts back what an AI test file changed: the fake's script and its log as at `fileMark`, and no
 *  settings, clones or gh scenario. */
export function removeAiFileState(fileMark) {
  resetGemini();
  fileMark.restore();
  rmSync(SETTINGS, { force: true });
  rmSync(REPOS, { recursive: true, force: true });
  rmSync(ORIGINS, { recursive: true, force: true });
  useGhScenario(null);
}
