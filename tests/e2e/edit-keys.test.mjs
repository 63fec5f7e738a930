// The usual editing keys in the window's text fields, pressed on the keyboard through the X
// server (the driver's own key presses reach the page without passing GTK): Ctrl+Z undoes what
// was typed, Ctrl+Shift+Z and Ctrl+Y bring it back, in a grid cell and in the search box.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { after, describe } from "node:test";

import { cellBox, openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { APP, ownSessionPerCase } from "./lib/webdriver.mjs";

const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const X_WINDOW = join(dirname(APP), "x_window");
const xWindow = (...args) => execFileSync(X_WINDOW, ["tolvane", ...args], { stdio: ["ignore", "ignore", "pipe"] });

let session;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { cellValue } = windowLooks(() => session);

const SEARCH = "document.querySelector('input[aria-label=\"Filter translations\"]')";

/** Focuses the field with the caret at its end, then waits until the page has it. */
async function focusAtEnd(field) {
  await session.execute(`const el = ${field}; el.focus(); el.setSelectionRange(el.value.length, el.value.length);`);
  await session.waitFor(`return document.activeElement === ${field};`);
}

const valueIs = (field, text) => session.waitFor(`return ${field}?.value === ${J(text)};`, 5000);

describe("undo and redo keys", () => {
  after(removeEditorState);

  const fields = [
    { name: "a grid cell", field: cellBox("de::common:hello"), before: "Hallo", typed: " zusammen" },
    { name: "the search box", field: SEARCH, before: "", typed: "hello" },
  ];
  for (const { name, field, before, typed } of fields) {
    test(`in ${name}: Ctrl+Z undoes typing, Ctrl+Shift+Z and Ctrl+Y redo it`, async () => {
      const { folder } = seedProject({
        owner: "octo",
        name: "keys",
        project: "web",
        files: { "locales/en/common.json": json({ hello: "Hello", bye: "Bye" }), "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss" }) },
      });
      await openEditor(folder, "web", "main", (s) => (session = s));
      await session.waitFor(`return ${field};`);
      await focusAtEnd(field);
      xWindow("type", typed);
      await valueIs(field, before + typed);
      xWindow("key", "ctrl+z");
      await valueIs(field, before);
      xWindow("key", "ctrl+shift+z");
      await valueIs(field, before + typed);
      xWindow("key", "ctrl+z");
      await valueIs(field, before);
      xWindow("key", "ctrl+y");
      await valueIs(field, before + typed);
      if (field === SEARCH) {
        // The screen follows the field: the filter holds what the keys left.
        await session.waitFor(`return document.querySelector('[data-testid="counts-line"]')?.textContent === "1 of 2 keys";`, 5000);
        xWindow("key", "ctrl+z");
        await session.waitFor(`return document.querySelector('[data-testid="counts-line"]')?.textContent === "2 keys";`, 5000);
      } else {
        // What the undo left is what the cell keeps when it is left.
        xWindow("key", "ctrl+z");
        await valueIs(field, before);
        xWindow("key", "Tab");
        assert.equal(await cellValue("de::common:hello"), "Hallo");
        assert.equal(await session.execute(`return !!document.querySelector('[data-cell-key="de::common:hello"] [aria-label="Modified"]');`), false);
      }
    });
  }
});
