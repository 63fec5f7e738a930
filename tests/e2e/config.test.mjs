// A repository's configuration through the real window: the wizard that a clone without one gets,
// its Save, Export, Overwrite and Import against the real store file and working tree, the screen
// of an invalid saved configuration with its reset, and the edit route keeping what it does not show.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import {
  REPOS,
  SETTINGS,
  cloneFolder,
  cloneRecord,
  repoIdOf,
  seedRepository,
  settingsRoot,
  waitForSettings,
  writeSettings,
} from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "Octo";
const NAME = "Site";
const LINKED = join(process.env.TOLVANE_E2E_TMP, "linked-repos");
const SCHEMA = /^https:\/\/[^/]+\/schemas\/translations-v1\.json$/;

const LOCALES = {
  "locales/en/common.json": '{\n  "hello": "Hello"\n}\n',
  "locales/de/common.json": '{\n  "hello": "Hallo"\n}\n',
  "locales/en/errors.json": '{\n  "notFound": "Not found"\n}\n',
  "locales/de/errors.json": '{\n  "notFound": "Nicht gefunden"\n}\n',
};

let session;
let page;
// Every case starts its own application on the state it seeded, and closes it afterwards.
const test = ownSessionPerCase(() => session, () => (session = undefined));

/** A fresh clone holding `files` (the locale files by default), managed and with no configuration. */
function seedClone(files = LOCALES) {
  rmSync(REPOS, { recursive: true, force: true });
  return seedRepository({ owner: OWNER, name: NAME, files });
}

/**
 * Writes the settings (the clone as a managed clone, `configs` as the saved local configurations,
 * `root` extras), starts the application, lets it settle on its start screen and opens `route` of `repoPath`.
 */
async function open(repoPath, { configs, route = "", root = {} } = {}) {
  writeSettings(settingsRoot([cloneRecord(OWNER, NAME)], root), configs ? { translationsConfigs: configs } : {});
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitFor("return location.pathname === '/repos' && document.body.innerText.includes('Add a repository');", 20000);
  await session.navigate(`app://localhost/repo/${repoIdOf(repoPath)}${route}`);
}

/** Waits for the wizard's form (the scan, or the loading of the edit route, has finished). */
async function wizardForm(title) {
  await session.waitFor(
    `return document.querySelector('h1')?.textContent === ${JSON.stringify(title)} &&
       [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Save');`,
    20000,
  );
}

const bodyText = () => session.execute("return document.body.innerText;");
const waitForText = (text, timeoutMs = 10000) =>
  session.waitFor(`return document.body.innerText.includes(${JSON.stringify(text)});`, timeoutMs);
const buttonEnabled = (text) => page.read("button", [text], "!el.disabled");

/** The repository file's text once it exists and `predicate` holds for its JSON. */
async function waitForRepoFile(folder, predicate) {
  const file = join(folder, ".translations.json");
  const end = Date.now() + 10000;
  while (Date.now() < end) {
    if (existsSync(file)) {
      const text = readFileSync(file, "utf8");
      try {
        if (predicate(JSON.parse(text))) return text;
      } catch {
        // Still being written.
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${file} never matched; now: ${existsSync(file) ? readFileSync(file, "utf8") : "missing"}`);
}

describe("the configuration wizard", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(LINKED, { recursive: true, force: true });
    useGhScenario(null);
  });

  const openedThrough = [
    ["the clone's own path", () => cloneFolder(OWNER, NAME)],
    [
      "a path through a linked folder",
      () => {
        rmSync(LINKED, { recursive: true, force: true });
        mkdirSync(LINKED);
        symlinkSync(REPOS, join(LINKED, "repos"));
        return join(LINKED, "repos", OWNER.toLowerCase(), NAME.toLowerCase());
      },
    ],
  ];

  for (const [how, pathOf] of openedThrough) {
    test(`saves the proposed project under the clone's canonical path when opened through ${how}`, async () => {
      const canonical = realpathSync(seedClone());
      const repoPath = pathOf();
      await open(repoPath);
      await wizardForm("Set up project config");

      // The scan proposes the locales folder with its languages and English as the source.
      assert.equal(await page.read("field", ["Locales directory"], "el.value"), "locales");
      assert.deepEqual(
        await page.read("field", ["Source language"], "[el.tagName, el.value, [...el.options].map((o) => o.value).sort()]"),
        ["SELECT", "en", ["de", "en"]],
      );

      await page.replaceText("field", ["Name"], "web");
      await page.type(await page.find("field", "AI system prompt (optional)"), "Formal tone.");
      await page.click("button", "Save");

      const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical] !== undefined);
      const config = stored.translationsConfigs[canonical];
      assert.match(config.$schema, SCHEMA);
      assert.deepEqual(
        { ...config, $schema: undefined },
        {
          $schema: undefined,
          projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }],
          aiSystemPrompt: "Formal tone.",
        },
      );
      assert.deepEqual(Object.keys(stored.translationsConfigs), [canonical], "one entry, under the canonical path only");
      // The interface's own settings are still beside it.
      assert.deepEqual(stored.root.managedClones.map((c) => c.name), [NAME]);

      // The wizard hands over to the repository's next screen.
      await session.waitFor("return !document.body.innerText.includes('Set up project config');", 20000);
      assert.match(await bodyText(), /Configuration saved/);
    });
  }

  test("reads pt_BR and zh_CN folders as languages, and names the folders and nested files it does not read", async () => {
    const canonical = realpathSync(
      seedClone({
        "i18n/en/common.json": '{\n  "hello": "Hello"\n}\n',
        "i18n/pt_BR/common.json": '{\n  "hello": "Olá"\n}\n',
        "i18n/zh_CN/common.json": '{\n  "hello": "你好"\n}\n',
        "i18n/base/common.json": '{\n  "hello": "Base"\n}\n',
        "i18n/en/docusaurus-theme-classic/navbar.json": '{\n  "title": "Docs"\n}\n',
      }),
    );
    // The editor that the wizard hands over to shows every language side by side.
    const view = { targetLanguage: "pt_BR", showAllLanguages: true, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
    await open(canonical, { root: { editorViewState: { [`${canonical}::site`]: view } } });
    await wizardForm("Set up project config");

    assert.equal(await page.read("field", ["Locales directory"], "el.value"), "i18n");
    // A folder the tag rule leaves out can still be picked as the source.
    assert.deepEqual(
      await page.read("field", ["Source language"], "[...el.options].map((o) => o.value)"),
      ["en", "pt_BR", "zh_CN", "base"],
    );
    const wizardNote = await session.execute("return document.querySelector('[role=note][aria-label=\"Not read\"]')?.innerText ?? '';");
    assert.match(wizardNote, /Not read as languages: base\./);
    assert.match(wizardNote, /en\/docusaurus-theme-classic \(1 file\)/);

    await page.click("button", "Save");
    await session.waitFor("return location.pathname.endsWith('/project/site');", 20000);
    assert.equal(await session.editorCounts(), "1 key");
    for (const [cell, value] of [["pt_BR::common:hello", "Olá"], ["zh_CN::common:hello", "你好"]]) {
      await session.waitFor(`return document.querySelector('[data-cell-key=${JSON.stringify(cell)}] textarea')?.value === ${JSON.stringify(value)};`);
    }
    const editorNote = await session.waitFor("return document.querySelector('[role=note][aria-label=\"Not read\"]')?.innerText;");
    assert.match(editorNote, /Not read as languages: base\./);
    assert.match(editorNote, /en\/docusaurus-theme-classic\/navbar\.json/);
  });

  test("a Docusaurus site whose English source is base/: the wizard picks base, the editor reads it and shows every key", async () => {
    const code = (entries) =>
      JSON.stringify(Object.fromEntries(entries.map(([id, message]) => [id, { message, description: `The ${id}` }])), null, 2) + "\n";
    const ids = ["theme.NotFound.title", "theme.ErrorPageContent.title", "theme.blog.title", "theme.docs.next"];
    const canonical = realpathSync(
      seedClone({
        "i18n/base/code.json": code(ids.map((id) => [id, `English ${id}`])),
        "i18n/ar/code.json": code([[ids[0], "الصفحة غير موجودة"]]),
        "i18n/de/code.json": code([[ids[0], "Seite nicht gefunden"], [ids[1], "Diese Seite ist abgestürzt."]]),
      }),
    );
    const view = { targetLanguage: "de", showAllLanguages: true, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
    await open(canonical, { root: { editorViewState: { [`${canonical}::site`]: view } } });
    await wizardForm("Set up project config");
    assert.deepEqual(await page.read("field", ["Source language"], "[...el.options].map((o) => o.value)"), ["ar", "de", "base"]);
    await page.click("fieldOption", "Source language", "base");
    assert.equal(await page.read("field", ["Source language"], "el.value"), "base");
    // Named as the source, base is read: the notice no longer asks to rename it.
    assert.equal(await session.execute("return document.querySelector('[role=note][aria-label=\"Not read\"]')?.innerText ?? '';"), "");

    await page.click("button", "Save");
    const saved = await waitForSettings((s) => s.translationsConfigs?.[canonical] !== undefined);
    assert.equal(saved.translationsConfigs[canonical].projects[0].sourceLanguage, "base");
    await session.waitFor("return location.pathname.endsWith('/project/site');", 20000);
    // Each message and description of the four entries is a key.
    assert.equal(await session.editorCounts(), "8 keys");
    for (const [cell, value] of [
      ["base::code:theme.docs.next.message", "English theme.docs.next"],
      ["de::code:theme.ErrorPageContent.title.message", "Diese Seite ist abgestürzt."],
    ]) {
      await session.waitFor(`return document.querySelector('[data-cell-key=${JSON.stringify(cell)}] textarea')?.value === ${JSON.stringify(value)};`);
    }
    assert.equal(await session.execute("return document.querySelector('[role=note][aria-label=\"Not read\"]')?.innerText ?? '';"), "");

    // The edit route reads base as a language too, and keeps it as the source.
    await session.navigate(`app://localhost/repo/${repoIdOf(canonical)}/config`);
    await wizardForm("Edit project config");
    assert.equal(await page.read("field", ["Source language"], "el.value"), "base");
    assert.deepEqual(await page.read("field", ["Source language"], "[...el.options].map((o) => o.value)"), ["ar", "base", "de"]);
  });

  test("a clone with one file per language gets a wizard that says why nothing is proposed, and the typed folder is saved", async () => {
    const canonical = realpathSync(
      seedClone({
        "locales/en.json": '{\n  "hello": "Hello"\n}\n',
        "locales/de.json": '{\n  "hello": "Hallo"\n}\n',
      }),
    );
    await open(canonical);
    await wizardForm("Set up project config");
    const notice = await session.execute("return document.querySelector('[role=note][aria-label=\"Nothing found to propose\"]')?.innerText ?? '';");
    assert.match(notice, /No translation project found/);
    assert.match(notice, /locales holds one JSON file per language \(such as locales\/en\.json\), a layout the editor does not read/);
    assert.match(notice, /one folder per language with one JSON file per namespace, such as locales\/en\/common\.json/);
    assert.match(notice, /under Locales directory below/);
    assert.equal(await buttonEnabled("Save"), false);

    // The user lays the files out as the notice says and names the folder in the field it points to.
    for (const language of ["en", "de"]) {
      const folder = join(canonical, "locales", language);
      mkdirSync(folder);
      writeFileSync(join(folder, "common.json"), readFileSync(join(canonical, "locales", `${language}.json`)));
    }
    await page.replaceText("field", ["Name"], "web");
    await page.replaceText("field", ["Locales directory"], "locales");
    await page.click("button", "Save");
    const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical] !== undefined);
    assert.deepEqual(stored.translationsConfigs[canonical].projects, [{ name: "web", localesDir: "locales", sourceLanguage: "en" }]);
    await session.waitFor("return location.pathname.endsWith('/project/web');", 20000);
    assert.equal(await session.editorCounts(), "1 key");
  });

  test("the editor of a configured folder that does not exist says so", async () => {
    const canonical = realpathSync(seedClone());
    await open(canonical, {
      configs: { [canonical]: { projects: [{ name: "web", localesDir: "src/locales", sourceLanguage: "en" }] } },
      route: "/branch/main/project/web",
    });
    await waitForText("The locales folder src/locales does not exist on this branch.", 20000);
    assert.doesNotMatch(await bodyText(), /This project has no translation keys yet/);
  });

  test("proposes two folders of one derived name under names of their own, refuses a shared name, and opens both projects", async () => {
    const canonical = realpathSync(
      seedClone({
        "apps/web/locales/en/common.json": '{\n  "hello": "Hello"\n}\n',
        "apps/web/locales/de/common.json": '{\n  "hello": "Hallo"\n}\n',
        "packages/web/src/locales/en/common.json": '{\n  "title": "Docs",\n  "intro": "Hi"\n}\n',
      }),
    );
    await open(canonical);
    await wizardForm("Set up project config");
    const names = () =>
      session.execute(`return [...document.querySelectorAll('label')].filter((l) => l.textContent.trim() === 'Name')
        .map((l) => document.getElementById(l.htmlFor).value);`);
    assert.deepEqual(await names(), ["web", "web-2"]);

    const shared = 'Projects 1 and 2 share the name "web". Give each project a name of its own';
    await page.replaceText("field", ["Name", 1], "web");
    await waitForText(shared);
    assert.equal(await buttonEnabled("Save"), false);
    assert.equal(await buttonEnabled("Export to repo"), false);

    await page.replaceText("field", ["Name", 1], "docs");
    await session.waitFor(`return !document.body.innerText.includes(${JSON.stringify(shared)});`);
    await page.click("button", "Save");
    const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical] !== undefined);
    assert.deepEqual(
      stored.translationsConfigs[canonical].projects.map((p) => [p.name, p.localesDir]),
      [
        ["web", "apps/web/locales"],
        ["docs", "packages/web/src/locales"],
      ],
    );
    await session.waitFor("return !document.body.innerText.includes('Set up project config');", 20000);
    // The wizard's hand-over lands on the first project's editor after its own checks: wait for it,
    // so it can't follow the navigations below.
    await session.waitFor("return location.pathname.endsWith('/project/web');", 20000);
    assert.equal(await session.editorCounts(), "1 key");

    // Each project opens in the editor on its own files.
    for (const [project, counts] of [["docs", "2 keys"], ["web", "1 key"]]) {
      await session.navigate(`app://localhost/repo/${repoIdOf(canonical)}/branch/main/project/${project}`);
      assert.equal(await session.editorCounts(), counts);
    }
  });

  test("exports the configuration and asks before overwriting it, then writes the text of that export", async () => {
    const folder = seedClone();
    await open(folder);
    await wizardForm("Set up project config");
    await page.replaceText("field", ["Name"], "web");

    await page.click("button", "Export to repo");
    const first = await waitForRepoFile(folder, (c) => c.projects?.[0]?.name === "web");
    // Two-space JSON, no line break at the end, the same members a Save stores.
    const written = JSON.parse(first);
    assert.equal(first, JSON.stringify(written, null, 2));
    assert.match(written.$schema, SCHEMA);
    assert.deepEqual(written.projects, [{ name: "web", localesDir: "locales", sourceLanguage: "en" }]);
    await waitForText("Exported");
    // The toast sits over the footer's buttons in a window this small; a user closes it first.
    await page.dismissToasts();
    await session.waitFor("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Export to repo' && !b.disabled);");

    await page.replaceText("field", ["Name"], "site");
    await page.click("button", "Export to repo");
    await waitForText(".translations.json already exists in this repo. Overwrite?");
    assert.equal(readFileSync(join(folder, ".translations.json"), "utf8"), first, "the refused export left the file alone");
    assert.equal(await buttonEnabled("Export to repo"), false);
    assert.equal(await buttonEnabled("Import prompts from repo"), false);
    assert.equal(await buttonEnabled("Save"), true);

    // Overwrite writes what was built when Export was pressed, not the form as it is now.
    await page.replaceText("field", ["Name"], "later");
    await page.click("button", "Overwrite");
    await waitForRepoFile(folder, (c) => c.projects?.[0]?.name === "site");
    await session.waitFor("return !document.body.innerText.includes('already exists in this repo');");
    assert.equal(await buttonEnabled("Export to repo"), true);
    assert.equal(JSON.parse(readFileSync(SETTINGS, "utf8")).translationsConfigs, undefined, "exporting saves nothing locally");
  });

  test("imports the prompts of the committed file into the form, and Save stores them", async () => {
    const committed = {
      projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }],
      aiSystemPrompt: "Keep it short.",
      aiLanguagePrompts: { de: "Use the formal Sie." },
    };
    const canonical = realpathSync(seedClone({ ...LOCALES, ".translations.json": JSON.stringify(committed, null, 2) }));
    await open(canonical);
    await wizardForm("Set up project config");
    assert.equal(await page.read("field", ["AI system prompt (optional)"], "el.value"), "");

    await page.click("button", "Import prompts from repo");
    await session.waitFor(
      `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'AI system prompt (optional)');
       return document.getElementById(label.htmlFor).value === 'Keep it short.';`,
    );
    // The per-language section opened on the imported prompt.
    assert.equal(await page.read("codeField", ["de"], "el.value"), "Use the formal Sie.");
    await waitForText("Loaded the system prompt and 1 language from the repo. Save to keep them.");
    assert.match(await bodyText(), /Per-language prompts \(optional\)\s+— 1 set/);

    // Imported prompts live in the form until Save.
    assert.equal(JSON.parse(readFileSync(SETTINGS, "utf8")).translationsConfigs, undefined);
    await page.dismissToasts();
    await page.click("button", "Save");
    const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical] !== undefined);
    assert.equal(stored.translationsConfigs[canonical].aiSystemPrompt, "Keep it short.");
    assert.deepEqual(stored.translationsConfigs[canonical].aiLanguagePrompts, { de: "Use the formal Sie." });
  });
});

describe("the configuration screens", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("an invalid saved configuration lists its issues, and Reset deletes it and returns to the wizard", async () => {
    const canonical = realpathSync(seedClone());
    const invalid = {
      projects: [
        { name: "web", localesDir: "", sourceLanguage: "en" },
        { name: "docs", localesDir: "docs", sourceLanguage: 5 },
      ],
    };
    await open(canonical, { configs: { [canonical]: invalid } });
    await waitForText("Fix saved configuration to continue", 20000);

    const shown = await session.execute(`
      const items = [...document.querySelectorAll('li')].map((li) => li.innerText.split('\\n').map((l) => l.trim()).filter(Boolean));
      const summary = [...document.querySelectorAll('p')].find((p) => p.textContent.includes('validation issue'));
      return { items, summary: summary && summary.textContent };`);
    assert.equal(
      shown.summary,
      "2 validation issues need to be addressed in this repo's saved configuration. Click Recheck after fixing it externally, or reset and re-run the wizard.",
    );
    assert.deepEqual(
      shown.items.map((lines) => lines[0]),
      ["projects[0].localesDir", "projects[1].sourceLanguage"],
    );
    assert.equal(shown.items[1].at(-1), "expected: string • received: number");

    await page.click("button", "Reset to wizard");
    await wizardForm("Set up project config");
    const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical] === undefined);
    assert.deepEqual(stored.root.managedClones.map((c) => c.name), [NAME]);
  });

  test("editing keeps the members the form does not show", async () => {
    const canonical = realpathSync(seedClone());
    const plurals = { enabled: false, suffixes: ["_one", "_few", "_other"] };
    const saved = {
      projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", plurals }],
      aiLanguagePrompts: { de: "Use the formal Sie." },
    };
    const repoId = repoIdOf(canonical);
    await open(canonical, { configs: { [canonical]: saved }, route: "/config" });
    await wizardForm("Edit project config");
    assert.equal(await page.read("field", ["Name"], "el.value"), "web");

    await page.replaceText("field", ["Name"], "site");
    await page.click("button", "Save");

    // Without a place to return to, the route goes back to the repository.
    await session.waitFor(`return location.pathname === ${JSON.stringify(`/repo/${repoId}`)};`, 20000);
    const stored = await waitForSettings((s) => s.translationsConfigs?.[canonical]?.projects?.[0]?.name === "site");
    const config = stored.translationsConfigs[canonical];
    assert.match(config.$schema, SCHEMA);
    assert.deepEqual(config.projects, [{ name: "site", localesDir: "locales", sourceLanguage: "en", plurals }]);
    assert.deepEqual(config.aiLanguagePrompts, saved.aiLanguagePrompts);
  });
});
