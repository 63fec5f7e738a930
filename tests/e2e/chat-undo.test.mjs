// Undo of two chat answers that wrote the same cell, through the real window with the Gemini fake
// scripting both turns: in both orders, with and without a Save between them. Each case checks
// the cell, the labels under each answer, the view the answers steered, and origin's file after
// a final Save; the draft's writer is stored beside it.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { aiSessionPerCase, AI_KEY, removeAiFileState } from "./lib/ai-editor.mjs";
import { APP_DATA, git, readSettings, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { cellBox, editorPath, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { Page } from "./lib/elements.mjs";
import { requestMark, resetGemini, scriptGemini } from "./lib/gemini.mjs";
import { Session, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "undo";
const PROJECT = "web";
const BRANCH = "translations/de";
const CELL = "de::common:bye";
const MINE = "Tschau (mine)";
const ONE = "Ciao (eins)";
const TWO = "Servus (zwei)";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));
const { waitForDialogText } = windowLooks(() => session);

/** A clone on the translation branch with a bare origin; the user's draft stored the way older builds stored it (no writer). */
function seed() {
  // Each case starts with no answers queued and no thread stored for the scope.
  resetGemini();
  rmSync(join(APP_DATA, "ai-chat"), { recursive: true, force: true });
  const files = {
    "locales/en/common.json": json({ hello: "Hello", bye: "Goodbye" }),
    "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss" }),
  };
  const seeded = seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch: BRANCH, projectExtra: { branchPrefix: "translations/" } });
  const scope = `${seeded.folder}::${BRANCH}::${PROJECT}`;
  const { root, ...keys } = readSettings();
  writeSettings({ ...root, aiAutoSuggestEmpty: false, editorDrafts: { [scope]: { [CELL]: MINE } } }, keys);
  return { ...seeded, scope };
}

async function start(folder) {
  // The panel opens as it was left: open after a restart.
  const panelWasOpen = readSettings()?.root?.aiChatOpen === true;
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  const stored = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: args[0] });", AI_KEY);
  if (stored.thrown) throw new Error(`set_ai_key: ${J(stored.thrown)}`);
  await session.navigate(`app://localhost${editorPath(folder, PROJECT, BRANCH)}`);
  await session.editorCounts();
  const panelShown = "return (() => { const a = document.querySelector('aside[aria-label=\"AI chat\"]'); return !!a && a.offsetWidth > 0; })();";
  if (!panelWasOpen) await page.click("button", "Chat");
  await session.waitFor(panelShown);
}

const idle = () => session.waitFor("return !document.body.innerText.includes('Working…');", 20000);
const answers = () => session.execute("return document.querySelectorAll('[data-testid=assistant-message]').length;");

/** One answer: the model writes the cell and steers the search (and the chip), then answers. */
async function turn(prompt, value, view, reply) {
  const count = await answers();
  scriptGemini(
    {
      stream: [
        { functionCall: { name: "set_translations", args: { items: [{ key: "common:bye", language: "de", value }] } } },
        { functionCall: { name: "set_editor_view", args: view } },
      ],
    },
    { stream: [{ text: reply }] },
    { stream: [{ text: "" }] },
  );
  const input = await session.waitFor("return document.querySelector('textarea[aria-label=\"Message\"]');");
  await page.type(Object.values(input)[0], prompt + "\uE007");
  await session.waitFor(`return document.querySelectorAll('[data-testid=assistant-message]').length === ${count + 1} && document.body.innerText.includes(${J(reply)});`, 20000);
  await idle();
}

const box = (answer) =>
  session.execute(`return document.querySelectorAll('[data-testid=assistant-message]')[${answer}]?.querySelector('[data-testid=answer-changes]')?.innerText ?? '';`);
const searchText = () => session.execute("return document.querySelector('input[placeholder=\"Search keys and values…\"]')?.value ?? null;");

async function undo(answer) {
  // The user scrolls the conversation back to the earlier answer first.
  await session.execute(
    `document.querySelectorAll('[data-testid=assistant-message]')[${answer}].querySelector('[data-testid=answer-changes]').scrollIntoView({ block: "center" });`,
  );
  await page.click("answerUndo", answer);
  await session.waitFor(`return (document.querySelectorAll('[data-testid=assistant-message]')[${answer}]?.querySelector('[data-testid=answer-changes] [role=status]')?.innerText ?? '').startsWith('Undone');`);
  return box(answer);
}

async function save(unsaved) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await waitForDialogText("Commit message");
  await page.click("dialogButton", "Save");
  await waitForDialogText(`Saved and pushed to ${BRANCH}.`, 30000);
  await page.click("dialogButton", "Close");
  await session.waitFor("return !document.querySelector('dialog[open]');");
}

const originBye = (origin) => JSON.parse(git(origin, "show", `${BRANCH}:locales/de/common.json`)).bye;

const cases = [
  { order: [0, 1], saveBetween: false },
  { order: [1, 0], saveBetween: false },
  { order: [0, 1], saveBetween: true },
  { order: [1, 0], saveBetween: true },
];

describe("Undo of two chat answers", () => {
  after(() => removeAiFileState(fileMark));

  for (const { order, saveBetween } of cases) {
    const name = `Undo of answer ${order[0] + 1} then ${order[1] + 1}, ${saveBetween ? "with" : "without"} a Save between the answers`;
    test(name, async () => {
      const { folder, origin, scope } = seed();
      await start(folder);
      await session.waitFor(`return ${cellBox(CELL)}?.value === ${J(MINE)};`);

      await turn("Write bye in German", ONE, { search: "bye", filter: "modified" }, "Wrote bye.");
      await waitForSettings((s) => s.root.editorDrafts?.[scope]?.[CELL] === ONE);
      const first = await box(0);
      assert.ok(first.includes("This answer replaced or reverted these drafts of yours:"), first);
      assert.ok(first.includes(`common:bye · DE: “${MINE}”`), first);

      if (saveBetween) {
        await save(1);
        assert.equal(originBye(origin), ONE);
        await waitForSettings((s) => s.root.editorDrafts?.[scope] === undefined);
      }

      await turn("Write it again", TWO, { search: "zwei" }, "Wrote it again.");
      await waitForSettings((s) => s.root.editorDrafts?.[scope]?.[CELL] === TWO);
      const second = await box(1);
      if (saveBetween) assert.ok(!second.includes("replaced or reverted"), second);
      else {
        // The draft the second answer replaced is the first answer's, and it says so.
        assert.ok(second.includes("This answer replaced or reverted these drafts of an earlier answer:"), second);
        assert.ok(second.includes(`common:bye · DE: “${ONE}”`), second);
        assert.ok(!second.includes("of yours"), second);
      }

      const outcomes = [];
      outcomes[order[0]] = await undo(order[0]);
      if (!saveBetween && order[0] === 1) {
        // Between the two Undos the cell holds the first answer's text again, stored as the chat's.
        await session.waitFor(`return ${cellBox(CELL)}?.value === ${J(ONE)};`);
        await waitForSettings((s) => s.root.editorDrafts?.[scope]?.[CELL] === ONE && s.root.editorDraftAuthors?.[scope]?.[CELL] === "chat");
      }
      outcomes[order[1]] = await undo(order[1]);

      // What each Undo said about the cell.
      const [one, two] = outcomes;
      if (!saveBetween) {
        if (order[0] === 0) {
          assert.ok(one.includes("1 cell was left as it is: a later answer wrote over it."), one);
          assert.ok(two.includes("Undone: 1 cell is back as it was."), two);
        } else {
          assert.ok(two.includes("Undone: 1 cell is back as it was."), two);
          assert.ok(one.includes("Undone: 1 cell is back as it was."), one);
        }
      } else {
        assert.ok(one.includes("1 cell was left as it is: it has been saved since."), one);
        assert.ok(!one.includes("cell was left as it is: it changed after the answer"), one);
        assert.ok(two.includes("Undone: 1 cell is back as it was."), two);
      }
      assert.ok(one.includes("It had replaced or reverted these drafts of yours:"), one);

      // The view the answers steered is back: no search, every row listed.
      assert.equal(await searchText(), "");
      await session.waitFor(`return !!${cellBox(CELL)} && !!${cellBox("de::common:hello")};`);
      const expected = saveBetween ? ONE : MINE;
      await session.waitFor(`return ${cellBox(CELL)}?.value === ${J(expected)};`);
      const stored = readSettings().root;
      if (saveBetween) {
        assert.equal(stored.editorDrafts?.[scope], undefined);
        await session.waitFor(`return document.querySelector('[aria-label="No unsaved changes"]') !== null;`);
      } else {
        // The user's draft is back as theirs, and a final Save pushes it.
        assert.deepEqual(stored.editorDrafts?.[scope], { [CELL]: MINE });
        assert.equal(stored.editorDraftAuthors?.[scope], undefined);
        await save(1);
      }
      assert.equal(originBye(origin), expected);
      assert.equal(git(origin, "show", `${BRANCH}:locales/de/common.json`), json({ hello: "Hallo", bye: expected }));
    });
  }

  test("the chat's draft is still the chat's after a restart: the next answer names it so, and its Undo brings it back as the chat's", async () => {
    const { folder, origin, scope } = seed();
    await start(folder);
    await turn("Write bye in German", ONE, { search: "bye" }, "Wrote bye.");
    await waitForSettings((s) => s.root.editorDrafts?.[scope]?.[CELL] === ONE && s.root.editorDraftAuthors?.[scope]?.[CELL] === "chat");
    await session.close();

    await start(folder);
    await session.waitFor(`return ${cellBox(CELL)}?.value === ${J(ONE)};`);
    // The stored conversation comes back first, as the user sees it, before the next question.
    await session.waitFor(`return document.querySelectorAll('[data-testid=assistant-message]').length === 1 && document.body.innerText.includes("Wrote bye.");`);
    await turn("Write it again", TWO, { search: "zwei" }, "Wrote it again.");
    const second = await box(1);
    assert.ok(second.includes("This answer replaced or reverted these drafts of an earlier answer:"), second);
    assert.ok(!second.includes("of yours"), second);
    const undone = await undo(1);
    assert.ok(undone.includes("Undone: 1 cell is back as it was. The table's view is back as it was."), undone);
    await session.waitFor(`return ${cellBox(CELL)}?.value === ${J(ONE)};`);
    await waitForSettings((s) => s.root.editorDrafts?.[scope]?.[CELL] === ONE && s.root.editorDraftAuthors?.[scope]?.[CELL] === "chat");
    // The search is not kept across a restart: the answer steered it from empty, and it is empty again.
    assert.equal(await searchText(), "");
    await save(1);
    assert.equal(git(origin, "show", `${BRANCH}:locales/de/common.json`), json({ hello: "Hallo", bye: ONE }));
  });
});
