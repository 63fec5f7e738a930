// A save keeps the user's edit through the failures of its own cure: an undo a full disk or a
// lock stops halfway, a hook that fails after its work or rewrites the file, a clone whose git
// folder is gone, and a commit that waits on a prompt nobody sees.
import assert from "node:assert/strict";
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { after, describe } from "node:test";

import { git, readSettings, repoIdOf, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, startApp, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const J = JSON.stringify;

const crlf = (lines) => lines.join("\r\n") + "\r\n";
const LOCALES = {
  "locales/en/common.json": crlf(["{", '    "hello": "Hello",', '    "bye": "Goodbye"', "}"]),
  "locales/de/common.json": crlf(["{", '    "hello": "Hallo",', '    "bye": ""', "}"]),
};
const DE = "locales/de/common.json";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { dialogText, waitForDialogText, typeInCell } = windowLooks(() => session);
const KEY = { tab: "\uE004" };

const scopeKey = (folder, branch) => `${folder}::${branch}::${PROJECT}`;

function seed({ branch = "translations/de", files = LOCALES } = {}) {
  const seeded = seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch, originBranches: [], root: {}, projectExtra: { branchPrefix: "translations/" } });
  return { ...seeded, scope: scopeKey(seeded.folder, branch) };
}

function addToRoot(extra) {
  writeSettings({ ...readSettings().root, ...extra }, { translationsConfigs: readSettings().translationsConfigs });
}

const open = (folder, branch) => openEditor(folder, PROJECT, branch, (s, p) => ((session = s), (page = p)));

async function restart(folder, branch) {
  await session.close();
  session = undefined;
  await open(folder, branch);
}

async function saveWithDefaults(unsaved) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await waitForDialogText("Commit message");
  await page.click("dialogButton", "Save");
}

function hook(folder, name, body) {
  const path = join(folder, ".git", "hooks", name);
  writeFileSync(path, `#!/bin/sh\n${body}`);
  chmodSync(path, 0o755);
  return path;
}

const originFile = (origin, branch, path) => git(origin, "show", `${branch}:${path}`);
const bodyText = () => session.execute("return document.body.innerText;");
const waitForText = (text, timeoutMs = 20000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const drafts = (scope) => readSettings().root.editorDrafts?.[scope] ?? {};

// The folder takes no new file and loses none, as on a full disk: chattr +i for root (whom
// permissions don't stop), the folder made read-only for anyone else (chattr needs root).
const asRoot = process.getuid() === 0;
const freezeCommand = (folder) => (asRoot ? `chattr +i ${J(folder)}` : `chmod a-w ${J(folder)}`);

/** Freezes or thaws `folder`; false where the file system has no such flag. */
function freeze(folder, on) {
  try {
    if (asRoot) execFileSync("chattr", [on ? "+i" : "-i", folder], { stdio: "ignore" });
    else chmodSync(folder, on ? 0o555 : 0o755);
    return true;
  } catch {
    return false;
  }
}

describe("a save keeps the edit through failures of its undo and its hooks", () => {
  after(removeEditorState);

  test("an undo a full disk stops is said, kept and retried; a later save of another language leaves the edit a draft", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    const deFolder = join(folder, "locales/de");
    if (!freeze(deFolder, false)) throw new Error("this file system cannot freeze a folder");
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    // The commit is refused after the save wrote its file, and the disk fills up meanwhile.
    const refuse = hook(folder, "pre-commit", `${freezeCommand(deFolder)} || exit 2\nexit 1\n`);
    try {
      await open(folder, branch);
      await saveWithDefaults(1);
      await waitForDialogText("Save failed at stage: committing");
      assert.match(await dialogText(), /A failed save could not be undone yet .*Still holding its text: locales\/de\/common\.json\./s);
      rmSync(refuse);
      // Reading the project while the disk is still full says so again and keeps the draft.
      await restart(folder, branch);
      await waitForText("A failed save could not be undone yet");
      assert.equal(drafts(scope)["de::common:bye"], "Tschüss");
    } finally {
      freeze(deFolder, false);
    }
    // Space is freed; the user edits another language and saves.
    await typeInCell("en::common:bye", "!" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["en::common:bye"] === "Goodbye!");
    await saveWithDefaults(2);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.match(originFile(origin, branch, "locales/en/common.json"), /"bye": "Goodbye!"/);
    // The first edit is no longer in the file, and it is still a draft, which the next Save commits.
    await page.click("dialogButton", "Close");
    assert.equal(readFileSync(join(folder, DE), "utf8"), LOCALES[DE]);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["en::common:bye"] === undefined);
    assert.equal(drafts(scope)["de::common:bye"], "Tschüss");
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, DE), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(existsSync(join(folder, ".git", "tolvane-save")), false);
    assert.equal(git(folder, "status", "--porcelain").trim(), "");
  });

  test("an undo a held index lock stops after the files are back finishes on retry: nothing of the save stays staged", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    const gitFolder = join(folder, ".git");
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    // The refused commit cannot drop its index lock: the lock stays, as another tool's would.
    const refuse = hook(folder, "pre-commit", `${freezeCommand(gitFolder)} || exit 2\nexit 1\n`);
    try {
      await open(folder, branch);
      await saveWithDefaults(1);
      await waitForDialogText("Save failed at stage: committing");
      assert.match(await dialogText(), /A failed save could not be undone yet/);
    } finally {
      freeze(gitFolder, false);
    }
    rmSync(refuse);
    assert.equal(readFileSync(join(folder, DE), "utf8"), LOCALES[DE]);
    assert.match(git(folder, "status", "--porcelain"), /^M. locales\/de\/common\.json/m);
    // The other tool still holds the lock at the next read; then it ends.
    await restart(folder, branch);
    await waitForText("A failed save could not be undone yet");
    rmSync(join(gitFolder, "index.lock"), { force: true });
    await restart(folder, branch);
    assert.equal(git(folder, "status", "--porcelain").trim(), "");
    assert.equal(existsSync(join(gitFolder, "tolvane-save")), false);
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.match(originFile(origin, branch, DE), /"bye": "Tschüss"/);
  });

  test("a post-checkout hook that fails after the switch: the save to a new branch goes on and pushes it", async () => {
    const { folder, origin, scope } = seed({ branch: "main" });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    hook(folder, "post-checkout", "echo 'post-checkout failed' >&2\nexit 1\n");
    await open(folder, "main");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Commit message");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/main.");
    assert.match(originFile(origin, "translations/main", DE), /"bye": "Tschüss"/);
    assert.equal(git(folder, "branch", "--list", "translations/main-2").trim(), "");
  });

  test("a formatter hook that rewrites the file and refuses: the next Save commits the rewrite as it is, also after a restart", async () => {
    for (const restartFirst of [false, true]) {
      const branch = "translations/de";
      const { folder, origin, scope } = seed({ branch });
      addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
      // Two-space indentation and LF endings; refuses a commit it had to change.
      hook(
        folder,
        "pre-commit",
        `changed=0
for f in $(git diff --cached --name-only); do
  case "$f" in *.json) ;; *) continue ;; esac
  sed -e 's/\\r$//' -e 's/^    /  /' "$f" > "$f.fmt"
  if cmp -s "$f" "$f.fmt"; then rm "$f.fmt"; else mv "$f.fmt" "$f"; git add "$f"; changed=1; fi
done
exit $changed
`,
      );
      await open(folder, branch);
      await saveWithDefaults(1);
      await waitForDialogText("Save failed at stage: committing");
      assert.match(await dialogText(), /A hook rewrote locales\/de\/common\.json; they still hold the edits/);
      const rewritten = ["{", '  "hello": "Hallo",', '  "bye": "Tschüss"', "}", ""].join("\n");
      assert.equal(readFileSync(join(folder, DE), "utf8"), rewritten);
      if (restartFirst) await restart(folder, branch);
      else await page.click("dialogButton", "Close");
      await saveWithDefaults(1);
      await waitForDialogText("Saved and pushed to translations/de.");
      assert.equal(originFile(origin, branch, DE), rewritten);
      assert.deepEqual(drafts(scope), {});
      await session.close();
      session = undefined;
      removeEditorState();
    }
  });

  test("a clone whose git folder is gone, inside a home that is a repository, is reported as damaged and never reaches the home's", async () => {
    const { folder } = seed({ branch: "main" });
    const home = join(folder, "..", "..");
    git(home, "init", "--quiet", "--initial-branch=dotfiles");
    writeFileSync(join(home, ".profile-mine"), "mine\n");
    git(home, "add", ".profile-mine");
    git(home, "-c", "user.name=u", "-c", "user.email=u@e", "commit", "--quiet", "-m", "dotfiles");
    git(home, "branch", "other");
    writeFileSync(join(home, ".profile-mine"), "mine, changed\n");
    try {
      rmSync(join(folder, ".git"), { recursive: true, force: true });
      await startApp(`/repo/${repoIdOf(folder)}`, (s, p) => ((session = s), (page = p)));
      await waitForText("This clone is damaged: its git folder is missing. Remove it on the Repositories screen and add it again.");
      assert.doesNotMatch(await bodyText(), /dotfiles|\bother\b/);
      assert.equal(readFileSync(join(home, ".profile-mine"), "utf8"), "mine, changed\n");
      assert.equal(git(home, "symbolic-ref", "--short", "HEAD").trim(), "dotfiles");
    } finally {
      rmSync(join(home, ".git"), { recursive: true, force: true });
      rmSync(join(home, ".profile-mine"), { force: true });
    }
  });

  test("a commit waiting on a signing prompt nobody sees is stopped from the dialog: its processes end and the file is put back", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    const pidFile = join(process.env.TOLVANE_E2E_TMP, "signer.pid");
    rmSync(pidFile, { force: true });
    const signer = join(process.env.TOLVANE_E2E_TMP, "waiting-signer");
    writeFileSync(signer, `#!/bin/sh\necho $$ > ${J(pidFile)}\nexec sleep 600\n`);
    chmodSync(signer, 0o755);
    git(folder, "config", "commit.gpgsign", "true");
    git(folder, "config", "gpg.program", signer);
    await open(folder, branch);
    await saveWithDefaults(1);
    await waitForDialogText("Committing…");
    for (let i = 0; i < 200 && !existsSync(pidFile); i++) await new Promise((r) => setTimeout(r, 50));
    const pid = Number(readFileSync(pidFile, "utf8").trim());
    await page.click("dialogButton", "Stop");
    await waitForDialogText("Save failed at stage: committing");
    assert.match(await dialogText(), /The save was stopped; what it wrote before its commit is put back\./);
    // Ended, and reaped by whoever adopted it.
    for (let i = 0; i < 100 && existsSync(`/proc/${pid}`); i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(existsSync(`/proc/${pid}`), false, "the signer ended with git");
    assert.equal(readFileSync(join(folder, DE), "utf8"), LOCALES[DE]);
    assert.equal(git(folder, "status", "--porcelain").trim(), "");
    assert.equal(drafts(scope)["de::common:bye"], "Tschüss");

    git(folder, "config", "--unset", "commit.gpgsign");
    await page.click("dialogButton", "Close");
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.match(originFile(origin, branch, DE), /"bye": "Tschüss"/);
  });
});
