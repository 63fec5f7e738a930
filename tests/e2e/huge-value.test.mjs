// A cell holding a huge value, through the real window: the grid shows the value's head until the
// cell is entered; a click enters it where it was pressed, Tab enters it at the start, and the box
// holds the whole value with its own scroll bar. What is typed there is saved with the whole value.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { git, waitForSettings } from "./lib/clones.mjs";
import { cellBox, openEditor, removeEditorState, seedProject } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "huge";
const PROJECT = "web";
const BRANCH = "translations/de";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const TAB = "\uE004";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));

// Values past the size from which a cell shows its head only, ending in what a translator must keep.
const long = (sentence, end) => sentence.repeat(Math.ceil(40000 / sentence.length)) + end;
const EN = { hello: "Hello", story: long("Once upon a time there was a long text.\n", "The end, {{name}}.") };
const DE = { hello: "Hallo", story: long("Es war einmal ein langer Text.\n", "Ende, {{name}}.") };

const seed = () =>
  seedProject({
    owner: OWNER,
    name: NAME,
    project: PROJECT,
    branch: BRANCH,
    projectExtra: { branchPrefix: "translations/" },
    files: { "locales/en/common.json": json(EN), "locales/de/common.json": json(DE) },
  });

const preview = (cellKey) => `document.querySelector('[data-cell-key=${J(cellKey)}] [role=button]')`;

/** The cell's box once it has the focus: its value's length, caret, and whether it is capped with its own scroll bar. */
const focusedBox = (cellKey) =>
  session.waitFor(`const box = ${cellBox(cellKey)};
    if (!box || document.activeElement !== box) return null;
    return { length: box.value.length, caret: box.selectionStart, capped: box.clientHeight < box.scrollHeight && box.clientHeight <= window.innerHeight * 0.6 + 1,
      overflow: getComputedStyle(box).overflowY };`);

describe("a cell with a huge value", () => {
  after(removeEditorState);

  test("shows its head; a click edits the whole value where it was pressed, and Save writes it with what was typed", async () => {
    const { folder, origin } = seed();
    await openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));

    const shown = await session.waitFor(`const p = ${preview("de::common:story")}; return p && { text: p.textContent, box: !!${cellBox("de::common:story")},
      row: document.querySelector('[data-row-id="common:story"]').getBoundingClientRect().height };`);
    assert.ok(shown.text.startsWith("Es war einmal ein langer Text."), shown.text.slice(0, 80));
    assert.ok(!shown.text.includes("Ende, {{name}}."));
    assert.ok(shown.text.includes(`Shown in part (${DE.story.length.toLocaleString("en-US")} characters)`));
    assert.equal(shown.box, false);
    assert.ok(shown.row < 1000, `the row stays short: ${shown.row} px`);

    await page.click("button", "DE value, shown in part");
    const entered = await focusedBox("de::common:story");
    assert.equal(entered.length, DE.story.length, "the box holds the whole value");
    assert.ok(entered.caret > 0 && entered.caret < 600, `the caret where the head was pressed: ${entered.caret}`);
    assert.equal(entered.capped, true);
    assert.equal(entered.overflow, "auto");
    // The end of the value can be scrolled to inside the box.
    const end = await session.execute(`const box = ${cellBox("de::common:story")}; box.scrollTop = box.scrollHeight;
      return box.scrollTop + box.clientHeight >= box.scrollHeight - 1;`);
    assert.equal(end, true);

    const el = await session.waitFor(`return ${cellBox("de::common:story")};`);
    await page.type(Object.values(el)[0], "NEU" + TAB);
    const edited = DE.story.slice(0, entered.caret) + "NEU" + DE.story.slice(entered.caret);
    await waitForSettings((s) => s.root.editorDrafts?.[`${folder}::${BRANCH}::${PROJECT}`]?.["de::common:story"] === edited);
    // Left, the cell shows the draft's head again, marked.
    await session.waitFor(`const p = ${preview("de::common:story")}; return p && p.textContent.includes("NEU") && !${cellBox("de::common:story")}
      && !!document.querySelector('[data-cell-key="de::common:story"] [aria-label="Modified"]');`);

    await page.click("button", "Save (1 unsaved)");
    await page.click("dialogButton", "Save");
    await session.waitFor(`return (document.querySelector('dialog[open]')?.innerText ?? '').includes(${J(`Saved and pushed to ${BRANCH}.`)});`, 20000);
    assert.equal(git(origin, "show", `${BRANCH}:locales/de/common.json`), json({ ...DE, story: edited }));
    assert.equal(git(origin, "show", `${BRANCH}:locales/en/common.json`), json(EN));
  });

  test("Tab from the cell before enters it at the start", async () => {
    const { folder } = seed();
    await openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));
    await session.waitFor(`return ${preview("en::common:story")};`);
    // The row's last header control comes just before its cells, the source's first.
    const el = await session.waitFor(`return document.querySelector('[data-row-id="common:story"] button[aria-label="Delete key"]');`);
    await page.type(Object.values(el)[0], TAB);
    const entered = await focusedBox("en::common:story");
    assert.deepEqual({ length: entered.length, caret: entered.caret }, { length: EN.story.length, caret: 0 });
  });
});
