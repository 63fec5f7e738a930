// The repositories screen: adding clones through the fake gh (a real git clone of a local bare
// origin), opening a listed clone, a refused clone, and removing clones with everything stored
// about them so that a restart shows neither.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import {
  ORIGINS,
  REPOS,
  SETTINGS,
  cloneFolder,
  cloneRecord,
  git,
  seedRepository,
  settingsRoot,
  waitForSettings,
  writeSettings,
} from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { addRepository, makeOrigin, onRepos, wizardOf } from "./lib/repos-screen.mjs";
import { GH_ANSWERS, Session, ghCalls, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";


let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = page = undefined));

/// The fake gh answers `gh repo clone owner/name …` with a clone of `origin`, or with a refusal.
function answerClone(ownerName, { origin, refuse } = {}) {
  const dir = join(GH_ANSWERS, "repo", "clone", ...ownerName.split("/"));
  mkdirSync(dir, { recursive: true });
  if (origin) writeFileSync(join(dir, "clone-from"), origin);
  if (refuse) {
    writeFileSync(join(dir, "make-folder"), "");
    writeFileSync(join(dir, "stderr"), `${refuse}\n`);
    writeFileSync(join(dir, "code"), "1\n");
  }
}

async function start(root, keys = {}) {
  writeSettings(root, keys);
  session = await Session.start();
  page = new Page(session);
  await onRepos(session);
}

const add = (text) => addRepository(page, text);

const listed = () =>
  session.execute(
    "return [...document.querySelectorAll('li button:first-child span:first-child')].map((s) => s.textContent);",
  );

const wizard = (folder) => wizardOf(session, folder);

describe("the repositories screen", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("adds repositories, opens a listed one, reports a refused clone", async () => {
    rmSync(REPOS, { recursive: true, force: true });
    useGhScenario("signed-in");
    answerClone("acme/widgets", { origin: makeOrigin("acme", "widgets") });
    answerClone("acme/gadgets", { origin: makeOrigin("acme", "gadgets") });
    answerClone("acme/broken", { refuse: "GraphQL: Could not resolve to a Repository with the name 'acme/broken'." });
    await start(settingsRoot([]));

    await add("acme/widgets");
    await wizard(cloneFolder("acme", "widgets"));
    assert.equal(git(cloneFolder("acme", "widgets"), "remote", "get-url", "origin").trim(), "git@github.com:acme/widgets.git");
    // Fetching goes through the fake ssh to the local origin.
    git(cloneFolder("acme", "widgets"), "fetch", "--quiet", "origin");

    await session.navigate("app://localhost/repos");
    await onRepos(session);
    await add("https://github.com/acme/gadgets.git");
    await wizard(cloneFolder("acme", "gadgets"));

    await session.navigate("app://localhost/repos");
    await onRepos(session);
    assert.deepEqual(await listed(), ["acme/gadgets", "acme/widgets"]);

    await add("ACME/WIDGETS");
    await wizard(cloneFolder("acme", "widgets"));
    const clones = ghCalls().filter((call) => call[0] === "repo" && call[1] === "clone");
    assert.deepEqual(
      clones.map((call) => call.slice(0, 3)),
      [
        ["repo", "clone", "acme/widgets"],
        ["repo", "clone", "acme/gadgets"],
      ],
    );

    await session.navigate("app://localhost/repos");
    await onRepos(session);
    assert.deepEqual(await listed(), ["acme/widgets", "acme/gadgets"]);
    await add("acme/broken");
    const shown = await session.waitFor(
      "const a = [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent).join('|'); return a.includes('gh CLI failed') && a;",
      20000,
    );
    assert.equal(shown, "gh CLI failed: GraphQL: Could not resolve to a Repository with the name 'acme/broken'.");
    assert.equal(existsSync(cloneFolder("acme", "broken")), false);
    assert.equal(existsSync(cloneFolder("acme", "widgets")), true);
  });

  test("removes clones with their drafts, marks, view state and configuration, for good", async () => {
    rmSync(REPOS, { recursive: true, force: true });
    useGhScenario("signed-in");
    const seeded = seedRepository({ owner: "octo", name: "site", files: { "locales/en/common.json": '{"a":"A"}\n' } });
    const added = seedRepository({ owner: "acme", name: "widgets", files: { "README.md": "x\n" } });
    seedRepository({ owner: "octo", name: "keep", files: { "README.md": "keep\n" } });
    const scope = `${seeded}::main::web`;
    const root = settingsRoot(
      [
        cloneRecord("octo", "site", "2024-06-03T10:00:00.000Z"),
        cloneRecord("acme", "widgets", "2024-06-02T10:00:00.000Z"),
        cloneRecord("octo", "keep", "2024-06-01T10:00:00.000Z"),
      ],
      {
        editorDrafts: { [scope]: { "de::common:a": "Ah" } },
        editorDeletions: { [scope]: ["de::common:b"] },
        editorViewState: { [`${seeded}::web`]: { targetLanguage: "de" } },
        prViewedStore: { version: 1, scopes: { [`${seeded}::web::main::abc`]: { "common:a": "fp" } } },
      },
    );
    const config = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] };
    await start(root, { translationsConfigs: { [seeded]: config, [added]: config } });

    for (const [displayName, marks] of [
      ["octo/site", "1 draft, 1 pending deletion, 1 viewed mark"],
      ["acme/widgets", "0 drafts, 0 pending deletions, 0 viewed marks"],
    ]) {
      await page.click("button", `Remove ${displayName} from list`);
      const text = await session.waitFor(
        `const d = document.querySelector('dialog[open]'); return d && !d.innerText.includes('(…)') && !d.innerText.includes('Counting drafts') && d.innerText;`,
      );
      assert.match(text, new RegExp(`Remove ${displayName}\\?`));
      assert.match(text, /This will delete the local clone \(\d+(\.\d)? (B|KB|MB)\)/);
      assert.match(text, new RegExp(marks));
      await session.screenshot(`repos-remove-${displayName}`);
      await page.click("button", "Remove");
      await session.waitFor(
        `return !document.querySelector('dialog') && ![...document.querySelectorAll('li')].some((li) => li.innerText.includes(${JSON.stringify(displayName)}));`,
      );
    }
    assert.equal(existsSync(seeded), false);
    assert.equal(existsSync(added), false);

    // Opening another clone saves the whole settings object; it must not bring the others back.
    const before = readFileSync(SETTINGS, "utf8");
    await page.click("row", "octo/keep");
    await session.waitFor("return location.pathname.startsWith('/repo/');", 20000);
    await waitForSettings((s) => JSON.stringify(s) !== before && s.root.managedClones[0]?.lastOpenedAt !== "2024-06-01T10:00:00.000Z");
    await session.close();

    session = await Session.start();
    page = new Page(session);
    await onRepos(session);
    assert.deepEqual(await listed(), ["octo/keep"]);
    const stored = readFileSync(SETTINGS, "utf8");
    for (const gone of [seeded, added]) assert.equal(stored.includes(gone), false, `${gone} still in settings.json`);
    assert.deepEqual(Object.keys(JSON.parse(stored).translationsConfigs ?? {}), []);
  });
});
