// Bulk translation through the real window against the Gemini fake: batch sizes and parallelism
// in the fake's log, the summary, the drafts in settings.json; a rate-limited batch resent after
// its wait and a short answer split into halves.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { waitForSettings } from "./lib/clones.mjs";
import { aiSessionPerCase, removeAiFileState, seedAiClone, scopeKey, startBulkRun, startEditor } from "./lib/ai-editor.mjs";
import { requestMark, scriptGemini, setGeminiLatency } from "./lib/gemini.mjs";

const J = JSON.stringify;
let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));
const waitForText = (text, timeoutMs = 10000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const batches = (requests) => requests.filter((r) => r.items !== undefined);

/** Opens the bulk panel on a fresh clone of `count` empty French cells and starts the run. */
async function startRun(count) {
  const folder = seedAiClone(count);
  ({ session, page } = await startEditor(folder));
  const mark = await startBulkRun(session, page, count);
  return { folder, mark };
}

async function expectDrafts(folder, count) {
  const stored = await waitForSettings((s) => Object.keys(s.root.editorDrafts[scopeKey(folder)] ?? {}).length === count);
  for (const [key, value] of Object.entries(stored.root.editorDrafts[scopeKey(folder)])) {
    const n = Number(key.slice("fr::common:k".length));
    assert.equal(value, `fake: Key ${n}`, key);
  }
}

describe("bulk translation", () => {
  after(() => removeAiFileState(fileMark));

  test("10 empty cells go out as 3, 3, 2 and 2 with at most three open, and land as drafts", async () => {
    setGeminiLatency(300);
    try {
      const { folder, mark } = await startRun(10);
      await waitForText("Done. 10 done · 0 failed.", 20000);
      const sent = batches(mark.since());
      assert.deepEqual(sent.map((r) => r.items).slice(0, 3).sort(), [2, 3, 3], J(sent));
      assert.equal(sent[3].items, 2, J(sent));
      assert.equal(sent.length, 4, J(sent));
      assert.ok(Math.max(...sent.map((r) => r.open)) <= 3, J(sent));
      assert.ok(sent[3].atMs - sent[0].atMs >= 250, J(sent));
      await expectDrafts(folder, 10);
    } finally {
      setGeminiLatency(null);
    }
  });

  test("a rate-limited batch is sent again after about a second", async () => {
    scriptGemini({ status: 429, errorMessage: "Resource exhausted" });
    const { folder, mark } = await startRun(3);
    await waitForText("Done. 3 done · 0 failed.", 20000);
    const sent = batches(mark.since());
    assert.deepEqual(sent.map((r) => r.items), [3, 3], J(sent));
    const wait = sent[1].atMs - sent[0].atMs;
    assert.ok(wait >= 950 && wait < 3000, `resent after ${wait} ms`);
    await expectDrafts(folder, 3);
  });

  test("two texts for three cells split the batch into 2 and 1", async () => {
    scriptGemini({ dropTexts: 1 });
    const { folder, mark } = await startRun(3);
    await waitForText("Done. 3 done · 0 failed.", 20000);
    const sent = batches(mark.since());
    // The halves go out together, in either order.
    assert.equal(sent[0].items, 3, J(sent));
    assert.deepEqual(sent.slice(1).map((r) => r.items).sort(), [1, 2], J(sent));
    assert.ok(sent[1].atMs - sent[0].atMs >= 250, J(sent));
    await expectDrafts(folder, 3);
  });
});
