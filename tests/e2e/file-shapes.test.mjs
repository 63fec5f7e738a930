// Saving into locale files shaped as real projects keep them, through the real window: a new
// message in a Docusaurus code.json lands under the source's dotted member name, and a number
// typed into the grid is saved as a number in a file whose non-ASCII text is escaped.
import assert from "node:assert/strict";
import { after, describe } from "node:test";

import { git } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "docs";
const PROJECT = "site";
const BRANCH = "translations/de";
const json = (value) => JSON.stringify(value, null, 2) + "\n";
const TAB = "\uE004";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, waitForDialogText } = windowLooks(() => session);

const seed = (files) =>
  seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch: BRANCH, projectExtra: { branchPrefix: "translations/" } });

const open = (folder) => openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));

async function saveOne() {
  await page.click("button", "Save (1 unsaved)");
  await waitForDialogText(`Update ${BRANCH} — push to remote.`);
  await page.click("dialogButton", "Save");
  await waitForDialogText(`Saved and pushed to ${BRANCH}.`);
}

describe("saving into files shaped as real projects keep them", () => {
  after(removeEditorState);

  test("a German message created in a code.json of dotted members lands under the source's member name", async () => {
    const en = {
      "theme.NotFound.title": { message: "Page Not Found", description: "The title of the 404 page" },
      "theme.ErrorPageContent.title": { message: "This page crashed.", description: "The title of the fallback page" },
    };
    const de = { "theme.NotFound.title": { message: "Seite nicht gefunden", description: "The title of the 404 page" } };
    const { folder, origin } = seed({ "locales/en/code.json": json(en), "locales/de/code.json": json(de) });
    await open(folder);

    await typeInCell("de::code:theme.ErrorPageContent.title.message", "Diese Seite ist abgestürzt." + TAB);
    await saveOne();

    const saved = git(origin, "show", `${BRANCH}:locales/de/code.json`);
    assert.deepEqual(JSON.parse(saved), {
      ...de,
      "theme.ErrorPageContent.title": { message: "Diese Seite ist abgestürzt." },
    });
    assert.equal(git(origin, "diff", "--numstat", `${BRANCH}~1`, BRANCH).trim(), "3\t0\tlocales/de/code.json");
  });

  test("a new German language whose code.json is {} and whose common file holds plain strings gets new keys spelled as the source spells them", async () => {
    const en = {
      code: {
        "theme.NotFound.title": { message: "Page Not Found", description: "The title of the 404 page" },
        "theme.ErrorPageContent.title": { message: "This page crashed.", description: "The title of the fallback page" },
      },
      common: { title: "Shop", menu: { open: "Open", close: "Close" } },
    };
    const { folder, origin } = seed({
      "locales/en/code.json": json(en.code),
      "locales/en/common.json": json(en.common),
      "locales/de/code.json": "{}\n",
      "locales/de/common.json": json({ title: "Laden" }),
    });
    await open(folder);

    await typeInCell("de::code:theme.ErrorPageContent.title.message", "Diese Seite ist abgestürzt." + TAB);
    await typeInCell("de::common:menu.open", "Öffnen" + TAB);
    await page.click("button", "Save (2 unsaved)");
    await waitForDialogText(`Update ${BRANCH} — push to remote.`);
    await page.click("dialogButton", "Save");
    await waitForDialogText(`Saved and pushed to ${BRANCH}.`);

    assert.deepEqual(JSON.parse(git(origin, "show", `${BRANCH}:locales/de/code.json`)), {
      "theme.ErrorPageContent.title": { message: "Diese Seite ist abgestürzt." },
    });
    assert.deepEqual(JSON.parse(git(origin, "show", `${BRANCH}:locales/de/common.json`)), { title: "Laden", menu: { open: "Öffnen" } });
    // Read back, the saved texts sit in the cells they were typed into.
    await page.click("dialogButton", "Close");
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:menu.open"] textarea')?.value === "Öffnen";`);
  });

  test("saving one cell of a file that mixes raw and escaped characters changes one line", async () => {
    const deText = [
      "{",
      '  "nbsp": "10\\u00a0km",',
      '  "zwsp": "Donau\\u200bdampfschiff",',
      '  "html": "\\u003cb\\u003eFett\\u003c/b\\u003e \\u0026 mehr",',
      '  "raw": "Café über alles",',
      '  "url": "http:\\/\\/example.com",',
      '  "price": 9.90,',
      '  "ratio": 1.0,',
      '  "big": 1e3,',
      '  "title": "Alt"',
      "}",
      "",
    ].join("\n");
    const en = { nbsp: "10 km", zwsp: "x", html: "<b>Bold</b> & more", raw: "Café above all", url: "http://example.com", price: 9.9, ratio: 1, big: 1000, title: "Old" };
    const { folder, origin } = seed({ "locales/en/common.json": json(en), "locales/de/common.json": deText });
    await open(folder);
    // Numbers are shown as they are spelled.
    assert.equal(await session.execute(`return document.querySelector('[data-cell-key="de::common:price"] textarea')?.value;`), "9.90");

    await typeInCell("de::common:title", "Neu" + TAB);
    await saveOne();

    assert.equal(git(origin, "show", `${BRANCH}:locales/de/common.json`), deText.replace('"Alt"', '"AltNeu"'));
    assert.equal(git(origin, "diff", "--numstat", `${BRANCH}~1`, BRANCH).trim(), "1\t1\tlocales/de/common.json");
  });

  test("a number typed into the grid is saved as a number, and the file keeps its escaped text", async () => {
    const deText = '{\n  "title": "Caf\\u00e9 \\u00fcber alles"\n}\n';
    const { folder, origin } = seed({
      "locales/en/common.json": json({ title: "Café above all", maxItems: 10 }),
      "locales/de/common.json": deText,
    });
    await open(folder);

    await typeInCell("de::common:maxItems", "12" + TAB);
    await saveOne();

    assert.equal(
      git(origin, "show", `${BRANCH}:locales/de/common.json`),
      '{\n  "title": "Caf\\u00e9 \\u00fcber alles",\n  "maxItems": 12\n}\n',
    );
  });

  // Country-name lists as a widely used package keeps them: inline arrays written without spaces.
  const countries = (lines) => ["{", ...lines, "}", ""].join("\n");
  const EN_COUNTRIES = countries([
    '  "locale": "en",',
    '  "countries": {',
    '    "AE": ["United Arab Emirates","UAE"],',
    '    "CN": ["China","People\'s Republic of China"],',
    '    "DE": "Germany",',
    '    "GB": ["United Kingdom","UK","Great Britain"],',
    '    "IL": "Israel"',
    "  }",
  ]);

  test("one cell saved in a file of inline country-name arrays changes that line alone on origin", async () => {
    const heText = countries([
      '  "locale": "he",',
      '  "countries": {',
      '    "AE": ["איחוד האמירויות הערביות","האמירויות"],',
      '    "CN": ["סין","הרפובליקה העממית של סין"],',
      '    "DE": "גרמניה",',
      '    "GB": ["הממלכה המאוחדת","בריטניה","בריטניה הגדולה"],',
      '    "IL": ""',
      "  }",
    ]);
    const { folder, origin } = seed({ "locales/en/countries.json": EN_COUNTRIES, "locales/he/countries.json": heText });
    await open(folder);

    await typeInCell("he::countries:countries.IL", "ישראל" + TAB);
    await saveOne();

    assert.equal(git(origin, "show", `${BRANCH}:locales/he/countries.json`), heText.replace('"IL": ""', '"IL": "ישראל"'));
    assert.equal(git(origin, "diff", "--numstat", `${BRANCH}~1`, BRANCH).trim(), "1\t1\tlocales/he/countries.json");
  });

  test("a key held as a list in English and as one text in Arabic shows read-only with the reason and is not counted untranslated", async () => {
    const arText = countries([
      '  "locale": "ar",',
      '  "countries": {',
      '    "AE": ["الإمارات العربية المتحدة","الإمارات"],',
      '    "CN": "الصين",',
      '    "DE": "",',
      '    "GB": ["المملكة المتحدة","بريطانيا","بريطانيا العظمى"],',
      '    "IL": "إسرائيل"',
      "  }",
    ]);
    const { folder, origin } = seed({ "locales/en/countries.json": EN_COUNTRIES, "locales/ar/countries.json": arText });
    await open(folder);

    const cell = (key) => `document.querySelector('[data-cell-key=${JSON.stringify(key)}]')`;
    await session.waitFor(`return ${cell("ar::countries:countries.CN.0")} !== null;`);
    // No text box to type into: a note that says why, with the file and the key's path.
    assert.equal(await session.execute(`return ${cell("ar::countries:countries.CN.0")}.querySelector('textarea');`), null);
    const note = await session.execute(`return ${cell("ar::countries:countries.CN.0")}.innerText;`);
    assert.ok(note.includes("locales/ar/countries.json holds countries.CN as a single text, so it has no place for countries.CN.0."), note);
    const enNote = await session.execute(`return ${cell("en::countries:countries.CN")}?.innerText ?? "";`);
    assert.ok(enNote.includes("locales/en/countries.json holds countries.CN as a list"), enNote);
    // Only the empty German name counts as untranslated in Arabic.
    const chip = await session.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Untranslated'))?.textContent;");
    assert.equal(chip, "Untranslated1");

    // The one cell that can be saved still saves, and nothing else of the file changes.
    await typeInCell("ar::countries:countries.DE", "ألمانيا" + TAB);
    await saveOne();
    assert.equal(git(origin, "show", `${BRANCH}:locales/ar/countries.json`), arText.replace('"DE": ""', '"DE": "ألمانيا"'));
  });
});
