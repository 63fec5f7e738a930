// Edits that must land where the user made them, through the real window: a project renamed in the
// configuration screen keeps its drafts, view, viewed marks and chat threads; text typed before
// leaving for the repository list (which loads the list as a new page) is there on return; Add key
// starts a project whose files hold no keys yet, and refuses a key below a text of the source file.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { APP_DATA, editorView, git, seedClone, waitForSettings, writeEditorSettings } from "./lib/clones.mjs";
import { cellBox, editorPath, removeEditorState, startApp, windowLooks } from "./lib/editor-window.mjs";
import { onRepos } from "./lib/repos-screen.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "kept";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { waitForDialogText, typeInCell, cellValue } = windowLooks(() => session);

/** Starts the application and opens `path` once its start screen has settled. */
const start = (path) => startApp(path, (s, p) => ((session = s), (page = p)));

/** Where the chat thread of a scope key is kept. */
const threadFile = (scopeKey) => join(APP_DATA, "ai-chat", createHash("sha256").update(scopeKey).digest("hex") + ".json");

const addKeyButton = () => session.waitFor(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === '+ Add key'); return b && { disabled: b.disabled, title: b.title };`);

/** Opens Add key and types the key and source text; the dialog's message (or null) and whether Add is enabled. */
async function fillAddKey(key, value) {
  await page.click("button", "+ Add key");
  const keyField = await session.waitFor(`return document.querySelector('dialog[open] input[placeholder="e.g. hero.title"]');`);
  await page.type(Object.values(keyField)[0], key);
  const source = await session.waitFor(`return document.querySelector('dialog[open] textarea[placeholder="value"]');`);
  await page.type(Object.values(source)[0], value);
  return session.execute(`const d = document.querySelector('dialog[open]');
    const add = [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Add');
    return { message: d.querySelector('p.text-red-700')?.textContent ?? null, namespace: d.querySelector('select').value, addEnabled: !add.disabled };`);
}

describe("a renamed project", () => {
  after(removeEditorState);

  test("keeps its drafts, deletions, view, viewed marks and chat threads under the new name; other projects keep theirs", async () => {
    const files = {
      "locales/en/common.json": json({ hello: "Hello", bye: "Goodbye" }),
      "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss" }),
    };
    const { folder } = seedClone({ owner: OWNER, name: NAME, files });
    const config = {
      projects: [
        { name: "web", localesDir: "locales", sourceLanguage: "en" },
        { name: "docs", localesDir: "locales", sourceLanguage: "en" },
      ],
    };
    const marks = { "common:hello": "fp-hello" };
    const view = editorView({ viewMode: "two", detailsCollapsed: false });
    writeEditorSettings({
      owner: OWNER,
      name: NAME,
      project: "web",
      folder,
      view,
      config,
      root: {
        editorViewState: { [`${folder}::web`]: { ...view, lastUpdatedAt: "2024-06-01T10:00:00.000Z" }, [`${folder}::docs`]: { ...editorView(), lastUpdatedAt: "2024-06-01T10:00:00.000Z" } },
        editorDrafts: {
          [`${folder}::main::web`]: { "de::common:hello": "Servus" },
          [`${folder}::dev::web`]: { "de::common:bye": "Ciao" },
          [`${folder}::main::docs`]: { "de::common:bye": "Bis bald" },
        },
        editorDeletions: { [`${folder}::main::web`]: ["de::common:bye"] },
        prViewedStore: { version: 1, scopes: { [`${folder}::web::main::abc123`]: marks, [`${folder}::docs::main::abc123`]: marks } },
      },
    });
    const thread = J({ updatedAt: "2024-06-01T10:00:00.000Z", messages: [] });
    mkdirSync(join(APP_DATA, "ai-chat"), { recursive: true });
    writeFileSync(threadFile(`${folder}::main::web`), thread);
    writeFileSync(threadFile(`${folder}::main::docs`), thread);
    await start(`${editorPath(folder, "web")}`);
    await session.editorCounts();
    // The project switcher's way to the configuration, then a new name and Save.
    await page.click("button", "Switch project");
    await page.click("button", "Edit project config");
    await session.waitFor(`return document.querySelector('h1')?.textContent === "Edit project config" && [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Save');`, 20000);
    await page.replaceText("field", ["Name"], "site");
    await page.click("button", "Save");

    // Back in the editor of the renamed project, with its draft and its deletion.
    await session.waitFor(`return location.pathname === ${J(editorPath(folder, "site"))};`, 20000);
    await session.editorCounts();
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:hello"] textarea')?.value === "Servus";`, 20000);
    await page.find("button", "Save (2 unsaved)");

    const stored = await waitForSettings((s) => s.translationsConfigs?.[folder]?.projects?.[0]?.name === "site");
    const keys = (map) => Object.keys(map).sort();
    assert.deepEqual(keys(stored.root.editorDrafts), [`${folder}::dev::site`, `${folder}::main::docs`, `${folder}::main::site`]);
    assert.deepEqual(stored.root.editorDrafts[`${folder}::main::site`], { "de::common:hello": "Servus" });
    assert.deepEqual(stored.root.editorDrafts[`${folder}::dev::site`], { "de::common:bye": "Ciao" });
    assert.deepEqual(stored.root.editorDeletions, { [`${folder}::main::site`]: ["de::common:bye"] });
    assert.deepEqual(keys(stored.root.editorViewState), [`${folder}::docs`, `${folder}::site`]);
    assert.equal(stored.root.editorViewState[`${folder}::site`].viewMode, "two");
    assert.deepEqual(stored.root.prViewedStore.scopes, { [`${folder}::site::main::abc123`]: marks, [`${folder}::docs::main::abc123`]: marks });
    assert.equal(readFileSync(threadFile(`${folder}::main::site`), "utf8"), thread);
    assert.equal(existsSync(threadFile(`${folder}::main::web`)), false);
    assert.equal(readFileSync(threadFile(`${folder}::main::docs`), "utf8"), thread);
  });
});

describe("leaving for the repository list", () => {
  after(removeEditorState);

  test("loads the list as a new page, and the text typed in a cell that still had the focus is there on return", async () => {
    const files = {
      "locales/en/common.json": json({ hello: "Hello", bye: "Goodbye" }),
      "locales/de/common.json": json({ hello: "Hallo", bye: "Tschüss" }),
    };
    const { folder } = seedClone({ owner: OWNER, name: NAME, files });
    writeEditorSettings({ owner: OWNER, name: NAME, project: "web", folder });
    await start(editorPath(folder, "web"));
    await session.editorCounts();
    await typeInCell("de::common:hello", " Grüezi");
    // Marks this page: a new one doesn't have it.
    await session.execute("window.__beforeLeaving = true; return null;");

    // The header's way to the list: the repository switcher's "Add a repo…".
    await page.click("button", "Switch repository");
    await page.click("button", "Add a repo…");
    await onRepos(session);
    assert.equal(await session.execute("return window.__beforeLeaving ?? null;"), null, "the list is a new page");
    const stored = await waitForSettings((s) => s.root?.editorDrafts?.[`${folder}::main::web`] !== undefined);
    assert.deepEqual(stored.root.editorDrafts[`${folder}::main::web`], { "de::common:hello": "Hallo Grüezi" });

    // Back through the list's entry: the editor shows the draft.
    await page.click("row", `${OWNER}/${NAME}`);
    await session.waitFor(`return location.pathname === ${J(editorPath(folder, "web"))};`, 20000);
    await session.editorCounts();
    await session.waitFor(`return ${cellBox("de::common:hello")}?.value === "Hallo Grüezi";`, 20000);
    assert.equal(await cellValue("de::common:hello"), "Hallo Grüezi");
  });
});

describe("Add key", () => {
  after(removeEditorState);

  test("starts a project whose files hold no keys yet, and a save writes the key to origin", async () => {
    const { folder, origin } = seedClone({
      owner: OWNER,
      name: NAME,
      files: { "locales/en/common.json": "{}\n", "locales/de/common.json": "{}\n" },
    });
    // A namespace filter remembered from another branch, which this one does not have.
    writeEditorSettings({ owner: OWNER, name: NAME, project: "web", folder, view: editorView({ namespaces: ["admin"] }) });
    await start(editorPath(folder, "web"));
    assert.equal(await session.editorCounts(), "0 keys");
    assert.deepEqual(await addKeyButton(), { disabled: false, title: "Add a new translation key" });

    assert.deepEqual(await fillAddKey("hello", "Hello"), { message: null, namespace: "common", addEnabled: true });
    await page.click("dialogButton", "Add");
    const scope = `${folder}::main::web`;
    await waitForSettings((s) => s.root.editorDrafts?.[scope]?.["en::common:hello"] === "Hello");

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/main.");
    assert.equal(git(origin, "show", "translations/main:locales/en/common.json"), json({ hello: "Hello" }));
    // The saved key's draft is dropped once the files are read again.
    await waitForSettings((s) => s.root.editorDrafts?.[scope] === undefined);
  });

  test("refuses a key below a text of the source file, also beside a plural group of the same name", async () => {
    const { folder } = seedClone({
      owner: OWNER,
      name: NAME,
      files: {
        "locales/en/common.json": json({ item: "Item", item_one: "one item", item_other: "{{count}} items", menu: { open: "Open" } }),
        "locales/de/common.json": json({ item_one: "ein Ding", item_other: "{{count}} Dinge" }),
      },
    });
    const config = {
      projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", format: { nested: true, keySeparator: "." }, plurals: { enabled: true, suffixes: ["_one", "_other"] } }],
    };
    writeEditorSettings({ owner: OWNER, name: NAME, project: "web", folder, config });
    await start(editorPath(folder, "web"));
    await session.editorCounts();

    const cases = [
      ["item.x", { message: '"item" already holds a text, so it can\'t have keys below it.', addEnabled: false }],
      ["menu.open.x", { message: '"menu.open" already holds a text, so it can\'t have keys below it.', addEnabled: false }],
      ["menu.close", { message: null, addEnabled: true }],
    ];
    for (const [key, expected] of cases) {
      assert.deepEqual(await fillAddKey(key, "Text"), { ...expected, namespace: "common" }, key);
      await page.click("dialogButton", "Cancel");
      await session.waitFor("return !document.querySelector('dialog[open]');");
    }
  });

  test("is off, saying why, while the project's settings are refused", async () => {
    const { folder } = seedClone({ owner: OWNER, name: NAME, files: { "locales/en/common.json": json({ menu: { open: "Open" } }) } });
    const config = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", format: { nested: true, keySeparator: "" } }] };
    writeEditorSettings({ owner: OWNER, name: NAME, project: "web", folder, config, view: editorView({ targetLanguage: "en" }) });
    await start(editorPath(folder, "web"));
    await session.waitFor(`return document.body.innerText.includes("The project's keys cannot be shown.");`, 20000);
    assert.deepEqual(await addKeyButton(), { disabled: true, title: "Fix the project's config before adding keys" });
  });
});
