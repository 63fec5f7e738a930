// A newcomer's clones in the real window: the address the browser shows, a clone that takes long
// (listed with git's progress, cancelled), a clone killed with the app, and a removal that names
// the commit only the clone holds.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { ORIGINS, REPOS, SETTINGS, cloneFolder, git, settingsRoot, writeSettings } from "./lib/clones.mjs";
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
