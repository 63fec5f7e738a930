// Names that come from outside the app, through the real window: a branch whose name carries a
// right-to-left override is shown in the Save dialog with the override written out and isolated,
// so it cannot pass for another branch or turn the sentence around it.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { waitForSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const PROJECT = "web";
const HOSTILE = "tr-\u202Eniam";
const SHOWN = "tr-\\u202Eniam";
const J = JSON.stringify;

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, dialogText, waitForDialogText } = windowLooks(() => session);

describe("names from outside", () => {
  after(removeEditorState);

  test("the Save dialog shows a branch with a right-to-left override written out, isolated from the sentence", async () => {
    const files = {
      "locales/en/common.json": J({ hello: "Hello" }, null, 2) + "\n",
      "locales/de/common.json": J({ hello: "" }, null, 2) + "\n",
    };
    const { folder } = seedProject({ owner: "octo", name: "bidi", project: PROJECT, files, branch: HOSTILE });
    await openEditor(folder, PROJECT, HOSTILE, (s, p) => ((session = s), (page = p)));
    await typeInCell("de::common:hello", "Hallo\uE004");
    await waitForSettings((s) => s.root.editorDrafts?.[`${folder}::${HOSTILE}::${PROJECT}`]?.["de::common:hello"] === "Hallo");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    const text = await dialogText();
    assert.ok(text.includes(SHOWN), text);
    assert.ok(!text.includes("\u202E"), text);
    const isolated = await session.execute(
      `return [...document.querySelectorAll('dialog[open] bdi')].filter((b) => b.textContent === ${J(SHOWN)}).length;`,
    );
    assert.ok(isolated >= 1, String(isolated));
  });
});
