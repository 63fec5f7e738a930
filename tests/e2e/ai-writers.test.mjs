// The AI never overwrites the user, through the real window with the Gemini fake answering slowly:
// text typed into a queued cell during a bulk run stays the user's, a value saved during a run
// reaches origin and no AI draft replaces it, and Discard during a run brings no draft back.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { git, originFolder, readSettings, waitForSettings } from "./lib/clones.mjs";
import { aiSessionPerCase, NAME, OWNER, removeAiFileState, seedAiClone, scopeKey, startBulkRun, startEditor } from "./lib/ai-editor.mjs";
import { cellBox, windowLooks } from "./lib/editor-window.mjs";
import { requestMark, setGeminiLatency } from "./lib/gemini.mjs";

const J = JSON.stringify;
const TAB = "\uE004";
let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, waitForDialogText, dialogText } = windowLooks(() => session);
const waitForText = (text, timeoutMs = 20000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const batches = (requests) => requests.filter((r) => r.items !== undefined);
const drafts = (folder) => readSettings().root.editorDrafts[scopeKey(folder)] ?? {};

/** A clone of `count` empty French cells, automatic suggestions off, the fake answering after `latencyMs`;
 *  opens the bulk panel and starts the run. */
async function startSlowRun(count, latencyMs, seedOptions = {}) {
  const folder = seedAiClone(count, {}, { ...seedOptions, root: { aiAutoSuggestEmpty: false } });
  setGeminiLatency(latencyMs);
  ({ session, page } = await startEditor(folder));
  const mark = await startBulkRun(session, page, count);
  await session.waitFor(`return document.querySelector('[data-testid="bulk-status"]')?.innerText.includes("in parallel");`);
  return { folder, mark };
}

describe("background writers and the user", () => {
  after(() => {
    setGeminiLatency(null);
    removeAiFileState(fileMark);
  });

  test("text typed into a queued cell during a run survives its batch; Tab makes it the draft", async () => {
    const { folder, mark } = await startSlowRun(10, 2500);
    // k10 waits for the second round of batches; it is typed into, not left, while they run.
    const cell = "fr::common:k10";
    await typeInCell(cell, "Ma clé");
    await waitForText("Done. 9 done · 1 failed.", 30000);
    assert.ok(batches(mark.since()).length >= 4, J(mark.since()));
    assert.equal(await session.execute(`return ${cellBox(cell)}.value;`), "Ma clé");
    assert.equal(drafts(folder)[cell], undefined);

    await typeInCell(cell, TAB);
    const stored = await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "Ma clé");
    const all = stored.root.editorDrafts[scopeKey(folder)];
    assert.equal(Object.keys(all).length, 10, J(all));
    for (let n = 1; n <= 9; n++) assert.equal(all[`fr::common:k0${n}`], `fake: Key ${n}`);
  });

  test("a value saved during a run reaches origin, and no AI draft replaces it", async () => {
    const { folder } = await startSlowRun(3, 5000, { origin: true });
    const cell = "fr::common:k02";
    await typeInCell(cell, "Deuxième" + TAB);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "Deuxième");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to", 30000);
    const branch = /Saved and pushed to (\S+)\./.exec(await dialogText())[1];
    // The run goes on behind the dialog; closing it would open the new branch and leave the run's scope.
    await waitForText("Done. 2 done · 1 failed.", 30000);
    await waitForText("common:k02 · FR: Not written: the cell was edited during the run.");
    const onOrigin = JSON.parse(git(originFolder(OWNER, NAME), "show", `${branch}:locales/fr/common.json`));
    assert.equal(onOrigin.k02, "Deuxième");
    const stored = await waitForSettings((s) => Object.keys(s.root.editorDrafts[scopeKey(folder)] ?? {}).length === 2);
    assert.deepEqual(stored.root.editorDrafts[scopeKey(folder)], { "fr::common:k01": "fake: Key 1", "fr::common:k03": "fake: Key 3" });
  });

  test("Discard during a run: the batch under way lands nowhere and no draft comes back", async () => {
    const { folder } = await startSlowRun(3, 3000);
    await typeInCell("fr::common:k02", "Deuxième" + TAB);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.["fr::common:k02"] === "Deuxième");
    await page.click("button", "Discard 1 unsaved draft");
    await page.click("dialogButton", "Discard");
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)] === undefined);

    await waitForText("(cancelled).", 30000);
    // Well past the answer: nothing has come back, on screen or stored.
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(drafts(folder), {});
    for (const n of [1, 2, 3]) assert.equal(await session.execute(`return ${cellBox(`fr::common:k0${n}`)}.value;`), "");
  });
});
