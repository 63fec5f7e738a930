// Cell suggestions through the real window: the automatic ghost of an empty cell, accepted with Tab,
// then the AI section's Rephrase and Revert, each as drafts in settings.json; a folded plural row
// gets neither.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { waitForSettings } from "./lib/clones.mjs";
import { aiSessionPerCase, removeAiFileState, seedAiClone, scopeKey, startEditor } from "./lib/ai-editor.mjs";
import { requestMark } from "./lib/gemini.mjs";
import { DRIVER_URL } from "./lib/webdriver.mjs";

const J = JSON.stringify;
let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));
const cellBox = (cellKey) => `document.querySelector('[data-cell-key=${J(cellKey)}] textarea')`;
const waitForText = (text, timeoutMs = 10000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const suggestions = (requests) => requests.filter((r) => r.path.endsWith(":generateContent") && r.items === undefined);

/** A pointer click into a cell's text box. */
async function clickCell(cellKey) {
  const el = await session.waitFor(`return ${cellBox(cellKey)};`);
  const res = await fetch(DRIVER_URL + session.path(`/element/${Object.values(el)[0]}/click`), { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
  assert.ok(res.ok, `click ${cellKey}: ${res.status}`);
}

async function typeInCell(cellKey, text) {
  const el = await session.waitFor(`return ${cellBox(cellKey)};`);
  await page.type(Object.values(el)[0], text);
}

describe("cell suggestions", () => {
  after(() => removeAiFileState(fileMark));

  test("an empty cell gets one request and a ghost, Tab makes it a draft; Rephrase then Revert", async () => {
    const folder = seedAiClone(3);
    ({ session, page } = await startEditor(folder));
    const cell = "fr::common:k02";
    const mark = requestMark();
    await clickCell(cell);
    await waitForText("AI suggestion ready · Tab to accept · Esc to dismiss");
    await session.waitFor(`return document.querySelector('[data-cell-key=${J(cell)}]').innerText.includes("fake: Key 2");`);
    assert.equal(suggestions(mark.since()).length, 1, J(mark.since()));

    await typeInCell(cell, "\uE004");
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "fake: Key 2");

    await clickCell(cell);
    await page.click("button", "Rephrase");
    await waitForText("Replaced with Rephrase");
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "fake reply");
    await page.click("button", "Revert");
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "fake: Key 2");
    await session.waitFor(`return ${cellBox(cell)}.value === "fake: Key 2";`);
  });

  test("a folded plural row gets no suggestion and no AI action; its expanded form does", async () => {
    const folder = seedAiClone(1, { item_one: "one thing", item_other: "{{count}} things" });
    ({ session, page } = await startEditor(folder));
    const mark = requestMark();
    await clickCell("fr::common:item");
    const translate = "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Translate from source')";
    await session.waitFor(`${translate};`);
    // Well past the automatic suggestion's wait and the key query.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await session.execute(`${translate}.disabled;`), true);
    assert.deepEqual(suggestions(mark.since()), []);

    await page.click("button", "Expand plural variants");
    await clickCell("fr::common:item::_one");
    await session.waitFor(`return document.querySelector('[data-cell-key="fr::common:item::_one"]').innerText.includes("fake: one thing");`);
    await session.waitFor(`${translate}?.disabled === false;`);
    assert.equal(suggestions(mark.since()).length, 1, J(mark.since()));
  });
});
