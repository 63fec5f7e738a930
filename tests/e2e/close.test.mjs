// Closing the window keeps what was typed: text typed into a cell and not yet left becomes a
// draft before the window goes, whether the user presses Ctrl+Q, clicks the close button, or the
// session ends (the process is told to terminate); the next start shows it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { after, describe } from "node:test";

import { readSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { APP, appProcesses, ownSessionPerCase, processEnded } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "closing";
const PROJECT = "web";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
// The keyboard and the window manager, through the X server (the driver's own key presses reach
// the page without passing GTK's shortcuts).
const X_WINDOW = join(dirname(APP), "x_window");
const xWindow = (action) => execFileSync(X_WINDOW, ["tolvane", action], { stdio: ["ignore", "ignore", "pipe"] });

let session;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, cellValue } = windowLooks(() => session);

const closings = [
  ["pressing Ctrl+Q", () => xWindow("ctrl-q")],
  ["its close button", () => xWindow("close")],
  ["the session ending", (pid) => process.kill(pid, "SIGTERM")],
];

describe("closing the window", () => {
  after(removeEditorState);

  for (const [how, close] of closings) {
    test(`by ${how} keeps the text typed into the open cell as a draft for the next start`, async () => {
      const { folder } = seedProject({
        owner: OWNER,
        name: NAME,
        project: PROJECT,
        files: { "locales/en/common.json": json({ hello: "Hello" }), "locales/de/common.json": json({ hello: "Hallo" }) },
      });
      await openEditor(folder, PROJECT, "main", (s) => (session = s));
      await typeInCell("de::common:hello", " zusammen");
      const running = appProcesses();
      assert.equal(running.length, 1, `one application runs: ${running}`);

      const scope = `${folder}::main::${PROJECT}`;
      await close(running[0]);
      assert.ok(await processEnded(running[0]), `the application (${running[0]}) is still running 20000 ms after it was told to close`);
      await session.close();
      session = undefined;
      assert.deepEqual(readSettings()?.root.editorDrafts[scope], { "de::common:hello": "Hallo zusammen" });

      await openEditor(folder, PROJECT, "main", (s) => (session = s));
      assert.equal(await cellValue("de::common:hello"), "Hallo zusammen");
      assert.ok(await session.execute(`return !!document.querySelector('[data-cell-key="de::common:hello"] [aria-label="Modified"]');`));
    });
  }
});
