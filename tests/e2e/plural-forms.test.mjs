// Plural forms per language and text direction through the real window: the web view's own plural
// rules give each language its forms, so an i18next app whose English, German, Japanese, Russian
// and Arabic files each hold exactly their forms counts nothing untranslated in any language; a
// plain key named like a plural group keeps its cell; right-to-left languages edit right to left.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { MODEL_GLOBAL, modelBundle } from "./lib/model-bundle.mjs";
import { cellBox, editorPath, openEditor, removeEditorState, windowLooks } from "./lib/editor-window.mjs";
import { editorView, git, seedClone, writeEditorSettings } from "./lib/clones.mjs";
import { Session, ownSessionPerCase, startDriver, useGhScenario, withScreenshot } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "shop";
const PROJECT = "app";
const BRANCH = "translations/ru";
const TAB = "\uE004";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";

// CLDR's plural categories, cardinal and ordinal.
const RULES = {
  en: [["one", "other"], ["one", "two", "few", "other"]],
  de: [["one", "other"], ["other"]],
  ja: [["other"], ["other"]],
  ru: [["one", "few", "many", "other"], ["other"]],
  ar: [["zero", "one", "two", "few", "many", "other"], ["other"]],
};

// An i18next app as shipped: each language holds exactly its forms, a context key "friend_male"
// beside its plural forms, and two ordinary keys that end like plural categories.
const FILES = {
  "locales/en/common.json": json({
    cart_one: "{{count}} item",
    cart_other: "{{count}} items",
    friend_male: "A boyfriend",
    friend_male_one: "{{count}} boyfriend",
    friend_male_other: "{{count}} boyfriends",
    place_ordinal_one: "{{count}}st place",
    place_ordinal_two: "{{count}}nd place",
    place_ordinal_few: "{{count}}rd place",
    place_ordinal_other: "{{count}}th place",
    step_one: "Choose a size",
    step_two: "Pay",
  }),
  "locales/de/common.json": json({
    cart_one: "{{count}} Artikel",
    cart_other: "{{count}} Artikel",
    friend_male: "Ein Freund",
    friend_male_one: "{{count}} Freund",
    friend_male_other: "{{count}} Freunde",
    place_ordinal_other: "{{count}}. Platz",
    step_one: "Größe wählen",
    step_two: "Bezahlen",
  }),
  "locales/ja/common.json": json({
    cart_other: "{{count}} 個",
    friend_male: "彼氏",
    friend_male_other: "彼氏 {{count}} 人",
    place_ordinal_other: "{{count}} 位",
    step_one: "サイズを選ぶ",
    step_two: "支払う",
  }),
  "locales/ru/common.json": json({
    cart_one: "{{count}} товар",
    cart_few: "{{count}} товара",
    cart_many: "{{count}} товаров",
    cart_other: "{{count}} товара",
    friend_male: "Парень",
    friend_male_one: "{{count}} парень",
    friend_male_few: "{{count}} парня",
    friend_male_many: "{{count}} парней",
    friend_male_other: "{{count}} парня",
    place_ordinal_other: "{{count}}-е место",
    step_one: "Выберите размер",
    step_two: "Оплатите",
  }),
  "locales/ar/common.json": json({
    cart_zero: "لا عناصر",
    cart_one: "عنصر واحد",
    cart_two: "عنصران",
    cart_few: "{{count}} عناصر",
    cart_many: "{{count}} عنصرًا",
    cart_other: "{{count}} عنصر",
    friend_male: "صديق",
    friend_male_zero: "لا أصدقاء",
    friend_male_one: "صديق واحد",
    friend_male_two: "صديقان",
    friend_male_few: "{{count}} أصدقاء",
    friend_male_many: "{{count}} صديقًا",
    friend_male_other: "{{count}} صديق",
    place_ordinal_other: "المركز {{count}}",
    step_one: "اختر المقاس",
    step_two: "ادفع",
  }),
};

describe("plural rules of the web view's engine", () => {
  let session;
  const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));
  before(async () => {
    session = await Session.start();
    await session.execute(`${await modelBundle()}\nreturn true;`);
  });
  after(async () => {
    await session?.close();
  });

  test("gives each language its CLDR categories, and right to left for Arabic and Hebrew", async () => {
    const seen = await session.execute(
      `const m = ${MODEL_GLOBAL};
       const out = {};
       for (const tag of arguments[0]) out[tag] = [m.pluralCategories(tag, "cardinal"), m.pluralCategories(tag, "ordinal")];
       return { rules: out, dir: ["ar", "he", "fa", "ur", "en", "ja"].map((t) => m.textDirection(t)) };`,
      [Object.keys(RULES)],
    );
    assert.deepEqual(seen.rules, RULES);
    assert.deepEqual(seen.dir, ["rtl", "rtl", "rtl", "rtl", "auto", "auto"]);
  });
});

describe("plural forms per language in the editor", () => {
  let session;
  let page;
  const test = ownSessionPerCase(() => session, () => (session = undefined));
  const { typeInCell, waitForDialogText } = windowLooks(() => session);
  after(removeEditorState);

  const cellKeysOfRow = (rowId) =>
    session.execute(`return [...document.querySelectorAll('[data-row-id=${J(rowId)}] [data-cell-key]')].map((c) => c.getAttribute('data-cell-key')).sort();`);
  const untranslatedCount = () =>
    session.execute(`return [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Untranslated'))?.textContent.replace('Untranslated', '') ?? null;`);

  /** Chooses a target language in the sidebar, as a user does. */
  async function chooseTarget(label) {
    await session.execute(`document.querySelector('button[aria-label="Target language"]').scrollIntoView({ block: "start" });`);
    await page.click("button", "Target language");
    await page.find("option", label);
    await session.execute(`[...document.querySelectorAll('[role=option]')].find((o) => o.title === ${J(label)}).click();`);
  }

  test("en, de, ja, ru and ar each show exactly their forms and count nothing untranslated", async () => {
    const { folder } = seedClone({ owner: OWNER, name: NAME, files: FILES });
    writeEditorSettings({
      owner: OWNER,
      name: NAME,
      project: PROJECT,
      folder,
      view: editorView({ showAllLanguages: true, expandedPluralRowIds: ["common:cart", "common:place"] }),
    });
    await openEditor(folder, PROJECT, "main", (s, p) => ((session = s), (page = p)));
    assert.equal(await session.editorCounts(), "5 keys");

    const forms = (language, rowId, suffixes) => suffixes.map((s) => `${language}::${rowId}::${s}`);
    assert.deepEqual(
      await cellKeysOfRow("common:cart"),
      [
        ...forms("ar", "common:cart", ["_few", "_many", "_one", "_other", "_two", "_zero"]),
        ...forms("de", "common:cart", ["_one", "_other"]),
        ...forms("en", "common:cart", ["_one", "_other"]),
        ...forms("ja", "common:cart", ["_other"]),
        ...forms("ru", "common:cart", ["_few", "_many", "_one", "_other"]),
      ].sort(),
    );
    assert.deepEqual(
      await cellKeysOfRow("common:place"),
      [
        ...forms("ar", "common:place", ["_ordinal_other"]),
        ...forms("de", "common:place", ["_ordinal_other"]),
        ...forms("en", "common:place", ["_ordinal_few", "_ordinal_one", "_ordinal_other", "_ordinal_two"]),
        ...forms("ja", "common:place", ["_ordinal_other"]),
        ...forms("ru", "common:place", ["_ordinal_other"]),
      ].sort(),
    );
    // The context key is a cell of its own; the keys ending like categories are rows of their own.
    assert.deepEqual(await cellKeysOfRow("common:friend_male"), ["ar", "de", "en", "ja", "ru"].map((l) => `${l}::common:friend_male`));
    assert.deepEqual(await cellKeysOfRow("common:step_two"), ["ar", "de", "en", "ja", "ru"].map((l) => `${l}::common:step_two`));

    assert.equal(await untranslatedCount(), "0");
    for (const label of ["DE", "JA", "RU", "AR"]) {
      await chooseTarget(label);
      await session.waitFor(`return document.querySelector('[role=region][aria-label^="Translations"]')?.getAttribute('aria-label') === ${J(`Translations: en → ${label.toLowerCase()}`)};`);
      assert.equal(await untranslatedCount(), "0", `untranslated in ${label}`);
    }

    // Arabic is edited right to left, from its tag; the others follow their text.
    const dirOf = (cellKey) => session.execute(`return ${cellBox(cellKey)}?.getAttribute('dir') ?? null;`);
    assert.equal(await dirOf("ar::common:step_one"), "rtl");
    assert.equal(await dirOf("en::common:step_one"), "auto");

  });

  test("Russian without its few and many forms counts them untranslated; filling the offered forms and the context key saves them", async () => {
    const ru = { cart_one: "{{count}} товар", cart_other: "{{count}} товара", friend_male: "Парень", friend_male_one: "{{count}} парень", friend_male_few: "{{count}} парня", friend_male_many: "{{count}} парней", friend_male_other: "{{count}} парня", place_ordinal_other: "{{count}}-е место", step_one: "Выберите размер", step_two: "Оплатите" };
    const { folder, origin } = seedClone({ owner: OWNER, name: NAME, files: { ...FILES, "locales/ru/common.json": json(ru) }, branch: BRANCH });
    writeEditorSettings({
      owner: OWNER,
      name: NAME,
      project: PROJECT,
      folder,
      view: editorView({ targetLanguage: "ru", expandedPluralRowIds: ["common:cart"] }),
      config: { projects: [{ name: PROJECT, localesDir: "locales", sourceLanguage: "en", branchPrefix: "translations/" }] },
    });
    await openEditor(folder, PROJECT, BRANCH, (s, p) => ((session = s), (page = p)));
    assert.equal(await untranslatedCount(), "1");
    assert.equal(await session.execute(`return ${cellBox("ru::common:cart::_few")}?.value ?? null;`), "");

    await typeInCell("ru::common:cart::_few", "{{count}} товара" + TAB);
    await typeInCell("ru::common:cart::_many", "{{count}} товаров" + TAB);
    await typeInCell("ru::common:friend_male", "!" + TAB);
    await page.click("button", "Save (3 unsaved)");
    await waitForDialogText(`Update ${BRANCH} — push to remote.`);
    await page.click("dialogButton", "Save");
    await waitForDialogText(`Saved and pushed to ${BRANCH}.`);
    assert.deepEqual(JSON.parse(git(origin, "show", `${BRANCH}:locales/ru/common.json`)), {
      ...ru,
      cart_few: "{{count}} товара",
      cart_many: "{{count}} товаров",
      friend_male: "Парень!",
    });
    await page.click("dialogButton", "Close");
    await session.waitFor(`return [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Untranslated'))?.textContent === 'Untranslated0';`);
  });
});

// The engine's plural rules take a tag they do not know as the desktop's language. A project whose
// Tagalog, Klingon and unassigned-tag files hold complete one and other forms counts nothing
// untranslated, whatever language the desktop runs in.
describe("plural forms of tags the engine does not know, on desktops of two languages", () => {
  const LOCALES = join(process.env.TOLVANE_E2E_TMP, "glibc-locales");
  let session;
  let driver;
  const test = ownSessionPerCase(() => session, () => {
    session = undefined;
    driver?.stop();
    driver = undefined;
  });
  before(() => {
    // The Russian locale is compiled here, so the test does not hang on what the machine has installed.
    mkdirSync(LOCALES, { recursive: true });
    execFileSync("localedef", ["-i", "ru_RU", "-f", "UTF-8", join(LOCALES, "ru_RU.UTF-8")]);
  });
  after(() => {
    rmSync(LOCALES, { recursive: true, force: true });
    removeEditorState();
  });

  const UNKNOWN = ["tl", "tlh", "xx"];
  const files = {
    "locales/en/common.json": json({ cart_one: "{{count}} item", cart_other: "{{count}} items", title: "Shop" }),
    ...Object.fromEntries(UNKNOWN.map((l) => [`locales/${l}/common.json`, json({ cart_one: `${l} one`, cart_other: `${l} other`, title: `${l} shop` })])),
  };

  for (const [locale, language] of [["C.UTF-8", "en"], ["ru_RU.UTF-8", "ru"]]) {
    test(`under ${locale} each unknown tag counts 0 untranslated`, async () => {
      driver = await startDriver({ LANG: locale, LC_ALL: locale, LANGUAGE: undefined, LOCPATH: LOCALES });
      const { folder } = seedClone({ owner: OWNER, name: NAME, files });
      writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder, view: editorView({ showAllLanguages: true, expandedPluralRowIds: ["common:cart"] }) });
      useGhScenario("signed-in");
      session = await Session.start([], { driver: driver.url });
      // The web process runs in the desktop's language, as the user's would.
      const seen = await session.execute("return [navigator.language, new Intl.PluralRules().resolvedOptions().locale, new Intl.PluralRules().resolvedOptions().pluralCategories.length];");
      assert.equal(seen[1].split("-")[0], language, `default locale ${JSON.stringify(seen)}`);
      assert.equal(seen[2], language === "ru" ? 4 : 2);
      await session.waitPastStart();
      await session.navigate(`app://localhost${editorPath(folder, PROJECT, "main")}`);
      assert.equal(await session.editorCounts(), "2 keys");

      const cellKeys = await session.execute(`return [...document.querySelectorAll('[data-row-id="common:cart"] [data-cell-key]')].map((c) => c.getAttribute('data-cell-key')).sort();`);
      assert.deepEqual(cellKeys, ["en", ...UNKNOWN].flatMap((l) => [`${l}::common:cart::_one`, `${l}::common:cart::_other`]).sort());
      const untranslated = await session.waitFor(
        `return [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Untranslated'))?.textContent.replace('Untranslated', '');`,
      );
      assert.equal(untranslated, "0");
    });
  }
});
