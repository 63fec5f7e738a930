// A settings file that cannot be written: the window says so, with the reason, for as long as it
// lasts; once the file can be written again the warning goes by itself and nothing typed is lost.
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { after, describe } from "node:test";

import { SETTINGS, waitForSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const PROJECT = "web";
const json = (value) => JSON.stringify(value, null, 2) + "\n";
const TAB = "\uE004";
const WARNING = "Settings are not being saved: ";

let session;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell } = windowLooks(() => session);
const warning = () => session.execute(`return [...document.querySelectorAll('[role=alert]')].map((a) => a.innerText).find((t) => t.startsWith(${JSON.stringify(WARNING)})) ?? null;`);

describe("a settings file that cannot be written", () => {
  after(() => {
    rmSync(SETTINGS, { recursive: true, force: true });
    removeEditorState();
  });

  test("shows a lasting warning naming the reason, and once writing works again the warning goes and the draft is in the file", async () => {
    const { folder } = seedProject({
      owner: "octo",
      name: "unwritable",
      project: PROJECT,
      files: { "locales/en/common.json": json({ hello: "Hello" }), "locales/de/common.json": json({ hello: "Hallo" }) },
    });
    await openEditor(folder, PROJECT, "main", (s) => (session = s));
    assert.equal(await warning(), null);

    // A folder where the file goes: every replace of the file fails, for root as well.
    rmSync(SETTINGS);
    mkdirSync(SETTINGS);
    await typeInCell("de::common:hello", "!" + TAB);
    const shown = await session.waitFor(`return [...document.querySelectorAll('[role=alert]')].map((a) => a.innerText).find((t) => t.startsWith(${JSON.stringify(WARNING)}));`, 10000);
    assert.ok(shown.includes(`${SETTINGS}: not a regular file`), shown);
    // It stays through the retries while the cause lasts.
    await new Promise((r) => setTimeout(r, 4000));
    assert.ok((await warning())?.includes("not a regular file"));

    rmSync(SETTINGS, { recursive: true });
    await session.waitFor(`return ![...document.querySelectorAll('[role=alert]')].some((a) => a.innerText.startsWith(${JSON.stringify(WARNING)}));`, 45000);
    const written = await waitForSettings((s) => s.root.editorDrafts[`${folder}::main::${PROJECT}`] !== undefined, 5000);
    assert.deepEqual(written.root.editorDrafts[`${folder}::main::${PROJECT}`], { "de::common:hello": "Hallo!" });
  });
});
