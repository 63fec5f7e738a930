// Where the application lands at start: seeded settings and real clones decide between the last
// editor, a repository overview and the repositories screen; a missing or signed-out gh, or one
// that never answers, keeps the user on the environment screen; unreadable settings stop at the
// failure, untouched, naming the file and the logs, until the user keeps it aside for fresh settings;
// a log file that cannot be opened leaves the start going on the console
// log.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import {
  APP_DATA,
  REPOS,
  SETTINGS,
  cloneFolder,
  cloneRecord,
  git,
  repoIdOf,
  seedRepository,
  settingsRoot,
  writeSettings,
} from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { DATA_HOME, GH_ANSWERS, Session, ghCalls, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const ORIGINS = join(process.env.TOLVANE_E2E_TMP, "git-origins");
const LOGS = join(DATA_HOME, "tolvane", "logs");
const FAILURE_TEXT = "Failed to initialize the application: the settings could not be loaded.";

let session;
// Every case starts its own application on the state it seeded, and closes it afterwards.
const test = ownSessionPerCase(() => session, () => (session = undefined));

const repoId = (owner, name) => repoIdOf(cloneFolder(owner, name));

/// A managed clone as the back end would have left it: a working tree with one commit, pushed to a
/// local bare origin, on `branch` or on a detached HEAD.
function seedClone({ owner, name, branch = "main", detached = false }) {
  const folder = seedRepository({ owner, name, files: { "locales/en/common.json": '{\n  "hello": "Hello"\n}\n' } });
  const origin = join(ORIGINS, owner.toLowerCase(), `${name.toLowerCase()}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  if (branch !== "main") git(folder, "checkout", "--quiet", "-b", branch);
  if (detached) git(folder, "checkout", "--quiet", "--detach");
}

const record = (owner, name, lastOpenedAt, extra = {}) => ({ ...cloneRecord(owner, name, lastOpenedAt), ...extra });

function viewState() {
  return {
    targetLanguage: "de",
    showAllLanguages: false,
    viewMode: "two",
    namespaces: ["common"],
    expandedPluralRowIds: [],
    detailsCollapsed: true,
  };
}

/// Replaces the store file and the clones folder with the given state; `configured` clones get a
/// saved translations configuration (keyed by their canonical folder, as the back end keys it).
function seed(root, clones = [], configured = []) {
  rmSync(REPOS, { recursive: true, force: true });
  rmSync(ORIGINS, { recursive: true, force: true });
  for (const clone of clones) seedClone(clone);
  const configs = Object.fromEntries(
    configured.map(({ owner, name }) => [
      realpathSync(cloneFolder(owner, name)),
      { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] },
    ]),
  );
  writeSettings(root, configured.length > 0 ? { translationsConfigs: configs } : {});
}

/// Waits until the start has settled on a screen; its location (path and search) and the texts of
/// the main area and the whole window.
async function landing() {
  return session.waitFor(
    `const root = document.getElementById('root');
     const text = root ? root.innerText : '';
     const editor = !!document.querySelector('[data-testid="counts-line"]');
     const settled = editor || ['Edit project config', 'Add a repository', 'Environment check', ${JSON.stringify(FAILURE_TEXT)}].some((t) => text.includes(t));
     const main = document.querySelector('main');
     return settled && { location: location.pathname + location.search, text, editor, main: main ? main.innerText.trim() : null };`,
    20000,
  );
}

const webView = (owner, name, project) => ({ [`${cloneFolder(owner, name)}::${project}`]: viewState() });

describe("the start destination", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  const cases = [
    {
      name: "the editor of the most recently opened clone that remembers a project",
      clones: [{ owner: "Octo-Org", name: "Web-App" }, { owner: "octo", name: "docs" }],
      // Configured, so the editor opens its project rather than sending the user to the wizard.
      configured: [{ owner: "Octo-Org", name: "Web-App" }],
      editor: true,
      root: settingsRoot(
        [
          record("octo", "docs", "2024-06-01T10:00:00.000Z", { lastProject: "handbook" }),
          // Remembers a pull request of another branch: the editor opens without one.
          record("Octo-Org", "Web-App", "2024-06-03T10:00:00.000Z", {
            lastProject: "web",
            lastPr: { number: 7, headRefName: "other" },
          }),
          // Opened last but without a project, so it is not where the start goes.
          record("octo", "fresh", "2024-06-05T10:00:00.000Z"),
        ],
        { editorViewState: { ...webView("Octo-Org", "Web-App", "web"), ...webView("octo", "docs", "handbook") } },
      ),
      location: () => `/repo/${repoId("Octo-Org", "Web-App")}/branch/main/project/web`,
    },
    {
      name: "the editor comparing against the remembered pull request when its branch is checked out",
      clones: [{ owner: "octo", name: "site", branch: "translations" }],
      configured: [{ owner: "octo", name: "site" }],
      editor: true,
      root: settingsRoot(
        [record("octo", "site", "2024-06-03T10:00:00.000Z", { lastProject: "web", lastPr: { number: 12, headRefName: "translations" } })],
        { editorViewState: webView("octo", "site", "web") },
      ),
      location: () => `/repo/${repoId("octo", "site")}/branch/translations/project/web?pr=12`,
    },
    {
      name: "the repository overview when the clone's HEAD is detached",
      clones: [{ owner: "octo", name: "site", detached: true }],
      // Configured, so the repository route shows its overview rather than the set-up wizard.
      configured: [{ owner: "octo", name: "site" }],
      root: settingsRoot([record("octo", "site", "2024-06-03T10:00:00.000Z", { lastProject: "web" })], {
        editorViewState: webView("octo", "site", "web"),
      }),
      location: () => `/repo/${repoId("octo", "site")}`,
    },
    {
      name: "the repositories screen when there are no clones",
      clones: [],
      root: settingsRoot([]),
      location: () => "/repos",
    },
    {
      name: "the repositories screen when no clone remembers a project",
      clones: [{ owner: "octo", name: "site" }],
      root: settingsRoot([record("octo", "site", "2024-06-03T10:00:00.000Z")]),
      location: () => "/repos",
    },
    {
      name: "the repositories screen when the remembered clone's working tree is gone",
      clones: [],
      root: settingsRoot([record("octo", "gone", "2024-06-03T10:00:00.000Z", { lastProject: "web" })]),
      location: () => "/repos",
    },
  ];

  for (const c of cases) {
    test(`lands on ${c.name}`, async () => {
      seed(c.root, c.clones, c.configured);
      useGhScenario("signed-in");
      session = await Session.start();
      const landed = await landing();
      assert.equal(landed.location, c.location(), landed.text);
      if (c.editor) assert.ok(landed.editor, landed.text);
      else if (c.location() === "/repos") assert.match(landed.main, /^Add a repository/);
      // The repository overview: its header and its branch list.
      else assert.match(landed.main, /Edit project config[\s\S]*Branches/);
      // The header shows the signed-in user once the environment check has answered.
      assert.match(landed.text, /@octo\b/);
    });
  }
});

describe("the environment screen", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    useGhScenario(null);
  });

  // The rows as the screen shows them (label and state) and the items under "Action required".
  const screenState = () =>
    session.execute(`
      const rows = [...document.querySelectorAll('li[data-ok]')].map((li) => {
        const lines = li.innerText.split('\\n').map((l) => l.trim()).filter(Boolean);
        return [lines[0], lines[lines.length - 1]];
      });
      const heading = [...document.querySelectorAll('h2')].find((h) => h.textContent === 'Action required');
      const actions = heading ? [...heading.parentElement.querySelectorAll('li')].map((li) => li.innerText.trim()) : [];
      return { rows: Object.fromEntries(rows), actions, location: location.pathname };`);

  // The screen checks again as it mounts; the button reads "Recheck" once that has finished.
  const recheckReady = "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Recheck' && !b.disabled);";

  const ghHint =
    /^GitHub CLI not found on the app's PATH\. If you installed gh via [^,]+, click Recheck — the bundled app should pick it up automatically\. Otherwise install it with `sudo apt install gh` and Recheck, or run the app from a terminal via `[^`]+` to inherit your shell PATH\.$/;

  const cases = [
    {
      name: "gh missing",
      scenario: null,
      rows: { Git: "OK", "Git author identity": "OK", "GitHub CLI (gh)": "Missing", "GitHub authentication": "Missing" },
      errors: [["gh", ghHint]],
      // Without a version answer, the sign-in is never asked about.
      calls: [["--version"]],
    },
    {
      name: "gh signed out",
      scenario: "signed-out",
      rows: { Git: "OK", "Git author identity": "OK", "GitHub CLI (gh)": "OK", "GitHub authentication": "Missing" },
      errors: [["gh-auth", /^Run `gh auth login` in your terminal, then click Recheck\.$/]],
      calls: [["--version"], ["auth", "status", "--hostname", "github.com", "--active"]],
    },
  ];

  for (const c of cases) {
    test(`with ${c.name} stays on the check and shows the back end's hint`, async () => {
      seed(settingsRoot([]));
      useGhScenario(c.scenario);
      session = await Session.start();
      await session.waitFor(recheckReady, 20000);
      const shown = await screenState();
      assert.equal(shown.location, "/env-check");
      assert.deepEqual(shown.rows, c.rows);

      const status = await session.run("return await window.__TOLVANE_IPC__.invoke('check_environment', {});");
      const errors = status.value.errors;
      assert.deepEqual(
        errors.map((e) => e.tool),
        c.errors.map(([tool]) => tool),
      );
      c.errors.forEach(([, hint], i) => assert.match(errors[i].hint, hint));
      assert.deepEqual(
        shown.actions,
        errors.map((e) => `${e.tool}: ${e.hint}`),
      );

      const distinct = [...new Set(ghCalls().map((call) => JSON.stringify(call)))].map((call) => JSON.parse(call));
      assert.deepEqual(distinct, c.calls);
    });
  }

  test("at 800×600 Recheck is in view without scrolling and takes a click", async () => {
    seed(settingsRoot([]));
    useGhScenario(null);
    session = await Session.start();
    await session.setWindowRect({ width: 800, height: 600 });
    await session.waitFor("return window.innerWidth === 800;");
    await session.waitFor(recheckReady, 20000);
    const reach = await session.execute(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Recheck');
      const r = b.getBoundingClientRect();
      return { inView: r.top >= 0 && r.bottom <= window.innerHeight, onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('button') === b };`);
    assert.deepEqual(reach, { inView: true, onTop: true });
  });

  const clickRecheck = "const b = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Recheck' && !b.disabled); if (b) b.click(); return !!b;";

  /// Waits until Recheck has sent the user on to the repositories screen; the window's text.
  const landedOnRepos = () =>
    session.waitFor("const text = document.body.innerText; return location.pathname === '/repos' && text.includes('Add a repository') && text;", 20000);

  test("Recheck after signing in moves on without a further click", async () => {
    seed(settingsRoot([]));
    useGhScenario("signed-out");
    session = await Session.start();
    await session.waitFor(recheckReady, 20000);
    useGhScenario("signed-in");
    await session.waitFor(clickRecheck, 20000);
    const landed = await landedOnRepos();
    assert.match(landed, /@octo\b/);
    assert.doesNotMatch(landed, /Environment check/);
  });

  test("with a sign-in check that never answers reaches the check after gh's time limit, and Recheck moves on once gh answers", async () => {
    seed(settingsRoot([]));
    useGhScenario("signed-in");
    const delay = join(GH_ANSWERS, "auth", "status", "delay");
    writeFileSync(delay, "3600");
    session = await Session.start();
    // gh is stopped after 30 s and counts as not signed in.
    await session.waitFor("return location.pathname === '/env-check' && !!document.querySelector('li[data-ok]');", 60000);
    const shown = await screenState();
    assert.deepEqual(shown.rows, { Git: "OK", "Git author identity": "OK", "GitHub CLI (gh)": "OK", "GitHub authentication": "Missing" });
    assert.deepEqual(shown.actions, ["gh-auth: Run `gh auth login` in your terminal, then click Recheck."]);

    rmSync(delay);
    // The screen's own check as it mounted may still be waiting for the gh that hangs.
    await session.waitFor(clickRecheck, 60000);
    const landed = await landedOnRepos();
    assert.match(landed, /@octo\b/);
  });
});

describe("unreadable settings", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    for (const f of readdirSync(APP_DATA).filter((f) => f.startsWith("settings.json.unreadable-"))) rmSync(join(APP_DATA, f));
    useGhScenario(null);
  });

  // How many start failures the day's log files record so far.
  const loggedFailures = () =>
    existsSync(LOGS)
      ? readdirSync(LOGS)
          .map((f) => readFileSync(join(LOGS, f), "utf8"))
          .join("")
          .split("\n")
          .filter((line) => line.includes("settings.init_failed")).length
      : 0;

  const strayCopies = () => readdirSync(APP_DATA).filter((f) => f.startsWith(".settings.json"));
  const keptCopies = () => readdirSync(APP_DATA).filter((f) => f.startsWith("settings.json.unreadable-"));

  const cases = [
    ["a file cut off in the middle", '{"root": {"schemaVersion": 3, "managedClones": ['],
    ["a file whose top level is a list", '[{"root": {"schemaVersion": 3}}]\n'],
    [
      "settings written by a newer version of the app",
      JSON.stringify({ root: { schemaVersion: 4, managedClones: [], laterField: { kept: true } } }, null, 2),
    ],
  ];

  for (const [name, bytes] of cases) {
    test(`${name} names the file and the logs, is left byte for byte, and on confirmation is kept aside for fresh settings`, async () => {
      mkdirSync(APP_DATA, { recursive: true });
      // An earlier application closed in the middle of a write may have left its temporary file.
      for (const f of strayCopies()) rmSync(join(APP_DATA, f));
      for (const f of keptCopies()) rmSync(join(APP_DATA, f));
      writeFileSync(SETTINGS, bytes);
      useGhScenario("signed-in");
      const before = loggedFailures();
      session = await Session.start();
      const page = new Page(session);
      const landed = await landing();
      // The failure alone: no header, no screen; it says why and where to look.
      assert.equal(landed.location, "/");
      assert.ok(landed.text.startsWith(FAILURE_TEXT), landed.text);
      await session.waitFor(`return document.getElementById('root').innerText.includes(${JSON.stringify(LOGS)});`);
      const text = await session.execute("return document.getElementById('root').innerText;");
      assert.ok(text.includes(`Settings file: ${SETTINGS}`), text);
      assert.ok(text.includes(`Log files: ${LOGS}`), text);
      assert.match(text, /Reason: .+/);

      const end = Date.now() + 10000;
      while (loggedFailures() <= before && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
      assert.equal(loggedFailures(), before + 1);
      // Past the store's own write delay, the file is still what was there.
      await new Promise((r) => setTimeout(r, 500));
      assert.deepEqual(readFileSync(SETTINGS), Buffer.from(bytes));
      assert.deepEqual(strayCopies(), [], "no half-written copy beside it");

      await page.click("button", "Start with fresh settings…");
      await page.click("dialogButton", "Keep it aside and start fresh");
      // The page starts again and lands where a first start does.
      await session.waitFor("return location.pathname === '/repos' && document.querySelector('main')?.innerText.includes('Add a repository');", 20000);
      const kept = keptCopies();
      assert.equal(kept.length, 1, `kept beside it: ${kept}`);
      assert.match(kept[0], /^settings\.json\.unreadable-\d{8}-\d{6}$/);
      assert.deepEqual(readFileSync(join(APP_DATA, kept[0])), Buffer.from(bytes));
      const written = JSON.parse(readFileSync(SETTINGS, "utf8"));
      assert.equal(written.root.schemaVersion, 3);
      assert.deepEqual(written.root.managedClones, []);
    });
  }
});

describe("an unusable log file", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    useGhScenario(null);
  });

  test("a folder in the place of the day's log file still opens the window, logging to the console", async () => {
    const today = join(LOGS, `app.log.${new Date().toISOString().slice(0, 10)}`);
    const aside = `${today}.aside`;
    if (existsSync(today)) renameSync(today, aside);
    mkdirSync(join(today, "in-the-way"), { recursive: true });
    try {
      seed(settingsRoot([]));
      useGhScenario("signed-in");
      session = await Session.start();
      const landed = await landing();
      assert.equal(landed.location, "/repos", landed.text);
      assert.match(landed.main, /^Add a repository/);
      // The application's standard error reaches the driver's log.
      const driverLog = readFileSync(join(process.env.TOLVANE_E2E_ARTIFACTS, "webdriver.log"), "utf8");
      assert.ok(driverLog.includes(`log file unavailable, logging to the console only: could not open ${today}: Is a directory`));
    } finally {
      rmSync(today, { recursive: true, force: true });
      if (existsSync(aside)) renameSync(aside, today);
    }
  });
});
