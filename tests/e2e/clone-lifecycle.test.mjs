// A newcomer's clones in the real window: the address the browser shows, a clone that takes long
// (listed with git's progress, cancelled), a clone killed with the app, and removals that name the
// work only the clone holds (a commit, a stash) before anything can be deleted.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { execFileSync } from "node:child_process";

import {
  ORIGINS,
  REPOS,
  SETTINGS,
  cloneFolder,
  cloneRecord,
  git,
  seedClone,
  settingsRoot,
  writeSettings,
} from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { Page } from "./lib/elements.mjs";
import { addRepository, makeOrigin, onRepos, wizardOf } from "./lib/repos-screen.mjs";
import { GH_ANSWERS, Session, ghCalls, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const J = JSON.stringify;

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = page = undefined));
const { typeInCell, waitForDialogText } = windowLooks(() => session);

const answerFolder = (ownerName) => join(GH_ANSWERS, "repo", "clone", ...ownerName.split("/"));

/// The fake gh answers `gh repo clone owner/name …` with a clone of `origin`; a slow one then
/// reports `progress` lines on standard error, one a second.
function answerClone(ownerName, origin, progress = null) {
  const dir = answerFolder(ownerName);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "clone-from"), origin);
  rmSync(join(dir, "progress"), { force: true });
  rmSync(join(dir, "pid"), { force: true });
  if (progress) writeFileSync(join(dir, "progress"), progress.join("\n") + "\n");
}

/// The slow fake clone's process id, once it has cloned.
async function slowClonePid(ownerName) {
  const file = join(answerFolder(ownerName), "pid");
  for (let i = 0; i < 200; i++) {
    if (existsSync(file) && readFileSync(file, "utf8").endsWith("\n")) return Number(readFileSync(file, "utf8"));
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the slow clone of ${ownerName} never started`);
}

const running = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

const PROGRESS = Array.from({ length: 120 }, (_, i) => `Receiving objects: ${String(i).padStart(3)}% (${i}/120)`);

async function start() {
  session = await Session.start();
  page = new Page(session);
  await onRepos(session);
}

const add = (text) => addRepository(page, text);
const wizard = (folder) => wizardOf(session, folder);

/** A fresh start of the app with no clones, gh cloning acme/big slowly; Add pressed for it.
 *  Returns the origin and the slow clone's process id. */
async function startSlowClone() {
  rmSync(REPOS, { recursive: true, force: true });
  useGhScenario("signed-in");
  const origin = makeOrigin("acme", "big");
  answerClone("acme/big", origin, PROGRESS);
  writeSettings(settingsRoot([]));
  await start();
  await add("acme/big");
  return { origin, pid: await slowClonePid("acme/big") };
}

/** After a fresh Add of acme/big: its wizard, a clone of origin's one commit, and `calls` clones by gh in all. */
async function clonedAfresh(calls) {
  await add("acme/big");
  await wizard(cloneFolder("acme", "big"));
  assert.equal(git(cloneFolder("acme", "big"), "log", "--format=%s").trim(), "Seed");
  assert.equal(cloneCalls().length, calls);
}

const cloneCalls = () => ghCalls().filter((call) => call[0] === "repo" && call[1] === "clone");
const staging = (owner, name) => `${cloneFolder(owner, name)}+cloning`;

describe("a newcomer's clones", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("the address the browser shows and one without its scheme open the same clone; another host is refused", async () => {
    rmSync(REPOS, { recursive: true, force: true });
    useGhScenario("signed-in");
    answerClone("acme/site", makeOrigin("acme", "site"));
    writeSettings(settingsRoot([]));
    await start();

    await add("https://github.com/acme/site/tree/main/x?tab=readme-ov-file#readme");
    await wizard(cloneFolder("acme", "site"));
    await session.navigate("app://localhost/repos");
    await onRepos(session);
    await add("github.com/acme/site");
    await wizard(cloneFolder("acme", "site"));
    assert.deepEqual(
      cloneCalls().map((call) => call.slice(0, 3)),
      [["repo", "clone", "acme/site"]],
    );

    await session.navigate("app://localhost/repos");
    await onRepos(session);
    await add("gitlab.com/acme/site");
    const refused = await session.waitFor("return document.querySelector('[role=alert]')?.textContent;");
    assert.equal(refused, "GitHub repositories only — paste a github.com URL or `owner/name`.");
  });

  test("a slow clone is listed with git's progress; Cancel stops it and removes its folder; adding it again clones", async () => {
    const { origin, pid } = await startSlowClone();
    await session.waitFor(
      `const li = [...document.querySelectorAll('li')].find((l) => l.innerText.includes('acme/big'));
       return li && /Receiving objects: +\\d+% \\(\\d+\\/120\\)/.test(li.innerText);`,
      20000,
    );
    assert.equal(existsSync(staging("acme", "big")), true);
    await session.screenshot("clone-running");
    await page.click("button", "Cancel cloning acme/big");
    await session.waitFor("return ![...document.querySelectorAll('li')].some((l) => l.innerText.includes('acme/big'));", 20000);
    assert.equal(existsSync(staging("acme", "big")), false);
    assert.equal(existsSync(cloneFolder("acme", "big")), false);
    assert.equal(running(pid), false);
    assert.equal(await session.execute("return document.querySelector('[role=alert]');"), null);

    answerClone("acme/big", origin);
    await clonedAfresh(2);
  });

  test("a clone killed midway with the app is not adopted: the next start removes it and the next Add clones afresh", async () => {
    const { origin, pid } = await startSlowClone();
    // The app dies at once, as on a crash; then the clone it started is killed too.
    const appPid = Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);
    process.kill(appPid, "SIGKILL");
    process.kill(-pid, "SIGKILL");
    await session.close();
    session = undefined;
    assert.equal(existsSync(join(staging("acme", "big"), ".git")), true);

    answerClone("acme/big", origin);
    await start();
    assert.equal(existsSync(staging("acme", "big")), false);
    assert.equal(existsSync(cloneFolder("acme", "big")), false);
    await clonedAfresh(2);
  });
});

describe("removing a clone after a commit-only save", () => {
  after(removeEditorState);

  test("the removal dialog names the commit that origin doesn't have", async () => {
    const { folder } = seedProject({
      owner: "octo",
      name: "site",
      project: "web",
      files: {
        "locales/en/common.json": '{\n  "bye": "Goodbye"\n}\n',
        "locales/de/common.json": '{\n  "bye": ""\n}\n',
      },
    });
    await openEditor(folder, "web", "main", (s, p) => ((session = s), (page = p)));
    await typeInCell("de::common:bye", "Tschüss\uE004");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    await page.click("button", "Change target…");
    await page.click("radio", "Commit only — no push");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Committed to main.");
    const subject = git(folder, "log", "-1", "--format=%s").trim();
    const sha = git(folder, "log", "-1", "--format=%h").trim();
    await page.click("dialogButton", "Close");

    await session.navigate("app://localhost/repos");
    await onRepos(session);
    await page.click("button", "Remove octo/site from list");
    const text = await session.waitFor(
      "const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && d.innerText;",
      20000,
    );
    assert.match(text, /1 commit that origin doesn't have will be lost:/);
    assert.ok(text.includes(`${sha} ${subject} (on main)`), text);
    await session.screenshot("remove-names-commit");
    await page.click("dialogButton", "Cancel");
    assert.equal(existsSync(folder), true);
  });
});

// A git that takes `seconds` for every `status` while the file SLOW exists, as on a slow disk. It
// sits first on the PATH that the app inherits (run.sh puts $TOLVANE_E2E_TMP/bin there).
const BIN = join(process.env.TOLVANE_E2E_TMP ?? "", "bin");
const SLOW = join(process.env.TOLVANE_E2E_TMP ?? "", "slow-status");
function slowStatus(seconds) {
  const real = execFileSync("sh", ["-c", "command -v git"], { encoding: "utf8" }).trim();
  writeFileSync(
    join(BIN, "git"),
    `#!/bin/sh\nfor a in "$@"; do [ "$a" = status ] && [ -f '${SLOW}' ] && sleep ${seconds}; done\nexec '${real}' "$@"\n`,
  );
  chmodSync(join(BIN, "git"), 0o755);
  writeFileSync(SLOW, "");
}

/** The open removal dialog's text. */
const dialogText = () => session.execute("return document.querySelector('dialog[open]')?.innerText ?? null;");

describe("removing a clone that holds work origin lacks", () => {
  after(() => {
    rmSync(join(BIN, "git"), { force: true });
    rmSync(SLOW, { force: true });
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  /** A managed clone of octo/site with `work` done in it on top of what origin has; the app on /repos. */
  async function cloneHolding(work) {
    const { folder } = seedClone({ owner: "octo", name: "site", files: { "README.md": "# site\n" } });
    work(folder);
    useGhScenario("signed-in");
    writeSettings(settingsRoot([cloneRecord("octo", "site")]));
    await start();
  }

  test("under a slow git status, Remove can't delete before the commit is named", async () => {
    let sha;
    await cloneHolding((folder) => {
      writeFileSync(join(folder, "notes.txt"), "local\n");
      git(folder, "add", "notes.txt");
      git(folder, "commit", "--quiet", "-m", "Local glossary notes");
      sha = git(folder, "log", "-1", "--format=%h").trim();
    });
    slowStatus(8);
    await page.click("button", "Remove octo/site from list");
    await session.waitFor("return !!document.querySelector('dialog[open]');");
    // A click a second after the dialog opened, as a user makes it.
    await new Promise((r) => setTimeout(r, 1000));
    await session.execute(
      "[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Remove')?.click();",
    );
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(existsSync(cloneFolder("octo", "site")), true);
    assert.match(await dialogText(), /Checking for commits and changes that exist only in this clone…/);
    await session.screenshot("remove-waits-for-listing");

    const text = await session.waitFor(
      "const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && d.innerText;",
      30000,
    );
    assert.ok(text.includes(`${sha} Local glossary notes (on main)`), text);
    assert.equal(existsSync(cloneFolder("octo", "site")), true);
    rmSync(SLOW, { force: true });
    await page.click("dialogButton", "Remove");
    await session.waitFor("return !document.querySelector('dialog[open]');", 20000);
    assert.equal(existsSync(cloneFolder("octo", "site")), false);
  });

  test("a stash is named, and so are untracked files the user's status settings hide", async () => {
    rmSync(SLOW, { force: true });
    await cloneHolding((folder) => {
      writeFileSync(join(folder, "README.md"), "# site, half rewritten\n");
      git(folder, "stash", "push", "--quiet", "-m", "half-done glossary");
      git(folder, "config", "status.showUntrackedFiles", "no");
      mkdirSync(join(folder, "drafts"));
      writeFileSync(join(folder, "drafts", "de.txt"), "Entwurf\n");
    });
    await page.click("button", "Remove octo/site from list");
    const text = await session.waitFor(
      "const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && d.innerText;",
      20000,
    );
    assert.match(text, /1 stash will be lost:\s*stash@\{0\} On main: half-done glossary/);
    assert.match(text, /1 uncommitted change will be lost:\s*drafts\/de\.txt/);
    assert.doesNotMatch(text, /commits? that origin doesn't have/);
    await session.screenshot("remove-names-stash");
    await page.click("dialogButton", "Cancel");
    assert.equal(existsSync(cloneFolder("octo", "site")), true);
  });
});
