// The editor screen through the real window: opening a project of a seeded clone, editing cells as
// drafts that reach settings.json and come back after a restart, the filter sidebar, and a large
// project that renders only a window of its rows.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, describe } from "node:test";

import {
  REPOS,
  SETTINGS,
  cloneRecord,
  editorView,
  freshRepository,
  readSettings,
  repoIdOf,
  settingsRoot,
  waitForSettings,
  writeSettings,
} from "./lib/clones.mjs";
import { SELECT_ALL_AND_DELETE } from "./lib/elements.mjs";
import { cellBox, startApp, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const J = JSON.stringify;

const LOCALES = {
  "locales/en/common.json": J({ hello: "Hello", bye: "Goodbye", "a::b": "Colons" }, null, 2) + "\n",
  "locales/de/common.json": J({ hello: "Hallo", bye: "", "a::b": "Doppelpunkte" }, null, 2) + "\n",
  "locales/fr/common.json": J({ hello: "Bonjour" }, null, 2) + "\n",
  "locales/en/errors.json": J({ notFound: "Not found" }, null, 2) + "\n",
  "locales/de/errors.json": J({ notFound: "Nicht gefunden" }, null, 2) + "\n",
};

const projectConfig = (extra = {}) => ({ projects: [{ name: PROJECT, localesDir: "locales", sourceLanguage: "en", ...extra }] });

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, cellValue } = windowLooks(() => session);

/** A fresh clone holding `files`; returns its canonical folder (the key of its configuration). */
function seedClone(files = LOCALES) {
  return freshRepository({ owner: OWNER, name: NAME, files });
}

/** Writes the settings (the clone managed and configured, plus `root` extras) before the app starts. */
function writeState(folder, { config = projectConfig(), root = {} } = {}) {
  writeSettings(settingsRoot([cloneRecord(OWNER, NAME)], root), config ? { translationsConfigs: { [folder]: config } } : {});
}

const editorPath = (folder, { branch = "main", project = PROJECT, repoId = repoIdOf(folder) } = {}) =>
  `/repo/${repoId}/branch/${branch}/project/${project}`;

/** Starts the application and opens `path` once its start screen has settled. */
const start = (path) => startApp(path, (s, p) => ((session = s), (page = p)));

/** The counts line once the editor is up and the loading overlay has gone. */
const countsText = () =>
  session.editorCounts();

/** Brings a sidebar control to the top of the sidebar (which scrolls on its own; a popup then has room below it) and clicks it. */
async function clickControl(label) {
  await session.execute(`document.querySelector('button[aria-label=${J(label)}]').scrollIntoView({ block: "start" });`);
  await page.click("button", label);
}

/** Chooses an entry of the open list box. At the foot of an 800 × 600 window the list reaches below
 * the window (it keeps 160 px), where the driver cannot point, so the entry is clicked by script. */
async function chooseOption(title) {
  await page.find("option", title);
  await session.execute(`[...document.querySelectorAll('[role=option]')].find((o) => o.title === ${J(title)}).click();`);
}

const waitForText = (text, timeoutMs = 10000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const focusedCell = () => session.execute("return document.activeElement?.closest('[data-cell-key]')?.getAttribute('data-cell-key') ?? null;");
const modified = (cellKey) => session.execute(`return !!document.querySelector('[data-cell-key=${J(cellKey)}] [aria-label="Modified"]');`);

// Key codes of the driver's key input; Control toggles, so CTRL_ENTER presses and releases it.
const KEY = { tab: "\uE004", escape: "\uE00C", ctrlEnter: "\uE009\uE007\uE009" };

/** Empties the text field labelled `label` and types `text`, key by key. */
async function replaceInField(label, text) {
  const el = await session.waitFor(`return document.querySelector('input[aria-label=${J(label)}]');`);
  await page.type(Object.values(el)[0], SELECT_ALL_AND_DELETE + text);
}

const scopeKey = (folder) => `${folder}::main::${PROJECT}`;

describe("the editor screen", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("a link whose repository id does not decode shows the way back to the repositories", async () => {
    const folder = seedClone();
    writeState(folder);
    await start(editorPath(folder, { repoId: "not*base64" }));
    await waitForText("Invalid repository link");
    await page.click("button", "Back to repositories");
    await session.waitFor("return location.pathname === '/repos';");
  });

  test("an unknown project gives way to the branch screen and a missing configuration to the overview, replacing the entry", async () => {
    const folder = seedClone();
    writeState(folder);
    await start(editorPath(folder, { project: "nope" }));
    await session.waitFor(`return location.pathname === ${J(`/repo/${repoIdOf(folder)}/branch/main`)};`, 20000);
    const stored = readSettings();
    assert.equal(Object.keys(stored.root.editorViewState).length, 0, "no editor state for an unknown project");
    await session.close();

    writeState(folder, { config: null });
    await start(editorPath(folder));
    await session.waitFor(`return location.pathname === ${J(`/repo/${repoIdOf(folder)}`)};`, 20000);
    await waitForText("Save");
    // The editor's entry was replaced: going back leaves the repository's screens.
    await session.execute("history.back();");
    await session.waitFor(`return !location.pathname.includes('/project/');`);
  });

  test("counts, region label and a broken file listed with its position", async () => {
    const folder = seedClone({ ...LOCALES, "locales/fr/broken.json": '{\n  "a": 1,\n}\n' });
    writeState(folder);
    await start(editorPath(folder));
    assert.equal(await countsText(), "4 keys");
    const label = await session.execute("return document.querySelector('[role=region][aria-label^=\"Translations\"]').getAttribute('aria-label');");
    assert.equal(label, "Translations: en → de, fr");
    const banner = await session.waitFor("return [...document.querySelectorAll('[role=alert]')].map((e) => e.innerText).join('\\n');");
    assert.match(banner, /1 file failed to parse:/);
    assert.match(banner, /locales\/fr\/broken\.json:3:1 — /);
  });

  test("a file nested 100,000 levels deep is that file's parse error, and the other files' keys show", async () => {
    const deep = '{"a":'.repeat(100_000) + '"x"' + "}".repeat(100_000);
    const folder = seedClone({ ...LOCALES, "locales/de/deep.json": deep });
    writeState(folder);
    await start(editorPath(folder));
    assert.equal(await countsText(), "4 keys");
    const banner = await session.waitFor("return [...document.querySelectorAll('[role=alert]')].map((e) => e.innerText).join('\\n');");
    assert.match(banner, /1 file failed to parse:/);
    // The 513th "{" opens at offset 512 × 5.
    assert.match(banner, /locales\/de\/deep\.json:1:2561 — JSON nested deeper than 512 levels/);
    await session.waitFor(`return ${cellBox("de::common:hello")}?.value === "Hallo";`);
    await session.waitFor(`return ${cellBox("de::errors:notFound")}?.value === "Nicht gefunden";`);
    assert.equal(await session.execute("return document.body.innerText.includes('Something went wrong!');"), false);
  });

  test("a cell edit becomes a stored draft that survives a restart; Ctrl+Enter, Escape and revert", async () => {
    const folder = seedClone();
    writeState(folder, { root: { editorViewState: { [`${folder}::${PROJECT}`]: editorView() } } });
    await start(editorPath(folder));
    await countsText();
    const cell = "de::common:hello";
    await typeInCell(cell, "!" + KEY.tab);
    await session.waitFor(`return !!document.querySelector('[data-cell-key=${J(cell)}] [aria-label="Modified"]');`);
    const stored = await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "Hallo!");
    assert.deepEqual(stored.root.editorDrafts[scopeKey(folder)], { [cell]: "Hallo!" });
    await session.close();

    await start(editorPath(folder));
    await countsText();
    await session.waitFor(`return ${cellBox(cell)}?.value === "Hallo!";`);
    assert.ok(await modified(cell));

    // Ctrl+Enter commits and keeps the focus in the cell.
    await typeInCell(cell, "?" + KEY.ctrlEnter);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "Hallo!?");
    await session.waitFor(`return document.activeElement === ${cellBox(cell)};`);
    assert.equal(await focusedCell(), cell);

    // Escape drops what was typed and not committed; the focus stays.
    await typeInCell(cell, "xyz" + KEY.escape);
    assert.equal(await cellValue(cell), "Hallo!?");
    assert.equal(await focusedCell(), cell);

    // Revert removes the draft and the scope's entry.
    await session.execute(`document.querySelector('[data-cell-key=${J(cell)}] button[aria-label="Revert to saved value"]').click();`);
    await session.waitFor(`return ${cellBox(cell)}?.value === "Hallo";`);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)] === undefined);
    assert.equal(await modified(cell), false);
  });

  test("a key holding :: keeps its draft; an invalid view entry still shows the scope's drafts", async () => {
    const folder = seedClone();
    const cell = "de::common:a::b";
    writeState(folder, {
      root: {
        editorViewState: { [`${folder}::${PROJECT}`]: { ...editorView(), targetLanguage: "" } },
        editorDrafts: { [scopeKey(folder)]: { "de::common:bye": "Tschüss" } },
      },
    });
    await start(editorPath(folder));
    await countsText();
    // The view fell back to its defaults (all languages), the stored draft is shown.
    await session.waitFor(`return ${cellBox("de::common:bye")}?.value === "Tschüss";`);
    assert.ok(await modified("de::common:bye"));
    await typeInCell(cell, "!" + KEY.tab);
    const stored = await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder)]?.[cell] === "Doppelpunkte!");
    assert.equal(stored.root.editorDrafts[scopeKey(folder)]["de::common:bye"], "Tschüss");
    assert.ok(await modified(cell));
    const header = await session.execute(`return document.querySelector('[data-row-id="common:a::b"] [aria-label="Row has unsaved drafts"]') !== null;`);
    assert.ok(header, "the row of a::b shows its drafts");
  });

  test("search finds a draft-only term; no match shows the empty state with the drafts line", async () => {
    const folder = seedClone();
    writeState(folder, {
      root: {
        editorViewState: { [`${folder}::${PROJECT}`]: editorView() },
        editorDrafts: { [scopeKey(folder)]: { "de::common:bye": "Auf Wiedersehen" } },
      },
    });
    await start(editorPath(folder));
    await countsText();
    await replaceInField("Filter translations", "wiederseh");
    await session.waitFor(`return document.querySelector('[data-testid="counts-line"]').textContent === "1 of 4 keys";`);
    assert.ok(await session.execute(`return !!${cellBox("de::common:bye")};`));
    await replaceInField("Filter translations", "zzz-nothing");
    await waitForText("No keys match the current filters");
    await waitForText("Your 1 unsaved draft is untouched — nothing here deletes them.");
  });

  test("namespace, language and view controls", async () => {
    const folder = seedClone();
    writeState(folder, { root: { editorViewState: { [`${folder}::${PROJECT}`]: editorView({ showAllLanguages: true }) } } });
    await start(editorPath(folder));
    assert.equal(await countsText(), "4 keys");
    const label = () => session.execute("return document.querySelector('[role=region][aria-label^=\"Translations\"]')?.getAttribute('aria-label');");
    assert.equal(await label(), "Translations: en → de, fr");

    await clickControl("Namespace");
    await chooseOption("errors");
    await session.waitFor(`return document.querySelector('[data-testid="counts-line"]').textContent === "1 of 4 keys";`);

    await clickControl("Target language");
    await chooseOption("FR");
    await session.waitFor(`return ${J("Translations: en → fr")} === document.querySelector('[role=region][aria-label^="Translations"]')?.getAttribute('aria-label');`);

    await clickControl("Two view");
    await session.waitFor("return document.querySelector('[aria-label=\"Two view\"]').getAttribute('aria-pressed') === 'true';");
    const stored = await waitForSettings((s) => s.root.editorViewState[`${folder}::${PROJECT}`]?.viewMode === "two");
    assert.deepEqual(
      { ...stored.root.editorViewState[`${folder}::${PROJECT}`], lastUpdatedAt: undefined },
      { ...editorView({ targetLanguage: "fr", viewMode: "two", namespaces: ["errors"] }), lastUpdatedAt: undefined },
    );
  });

  test("a 20,000-key project in two languages renders a window of rows and reaches its last row", async () => {
    const en = {};
    const de = {};
    for (let i = 0; i < 20000; i++) {
      const k = `key${String(i).padStart(5, "0")}`;
      en[k] = `English text ${i}`;
      de[k] = `Deutscher Text ${i}`;
    }
    const folder = seedClone({ "locales/en/big.json": J(en), "locales/de/big.json": J(de) });
    writeState(folder, { root: { editorViewState: { [`${folder}::${PROJECT}`]: editorView({ viewMode: "responsive" }) } } });
    await start(editorPath(folder));
    assert.equal(await countsText(), "20000 keys");
    const rendered = await session.waitFor("return document.querySelectorAll('[data-row-id]').length;");
    assert.ok(rendered > 0 && rendered < 200, `rendered ${rendered} rows`);
    // Scroll to the end; the measured heights grow the list, so scroll again until the last row shows.
    const lastVisible = `const g = document.querySelector('[data-testid=translation-grid]');
      const last = document.querySelector('[data-row-id="big:key19999"]');
      if (!last) return false;
      const r = last.getBoundingClientRect(), v = g.getBoundingClientRect();
      return r.top < v.bottom && r.bottom > v.top;`;
    let seen = false;
    for (let i = 0; i < 20 && !seen; i++) {
      await session.execute("const g = document.querySelector('[data-testid=translation-grid]'); g.scrollTop = g.scrollHeight;");
      await new Promise((r) => setTimeout(r, 500));
      seen = await session.execute(lastVisible);
    }
    if (!seen) console.log(await session.execute(`const g = document.querySelector('[data-testid=translation-grid]'); const rows = [...document.querySelectorAll('[data-row-id]')];
      const l = document.querySelector('[data-row-id="big:key19999"]'); const r = l?.getBoundingClientRect(); const v = g.getBoundingClientRect();
      return JSON.stringify({ ch: g.clientHeight, sh: g.scrollHeight, st: g.scrollTop, n: rows.length, first: rows[0]?.getAttribute('data-row-id'), last: rows.at(-1)?.getAttribute('data-row-id'), r: r && [r.top, r.bottom], v: [v.top, v.bottom], wt: l?.parentElement.style.top });`));
    assert.ok(seen, "the last row is reachable");
    assert.ok(await session.execute("return document.querySelectorAll('[data-row-id]').length < 200;"));
  });
});
