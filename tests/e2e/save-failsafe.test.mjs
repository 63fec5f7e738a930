// A save keeps the user's edit through the failures of its own cure: an undo a full disk or a
// lock stops halfway, a hook that fails after its work or rewrites the file, a clone whose git
// folder is gone, and a commit that waits on a prompt nobody sees.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync, spawn } from "node:child_process";
import { after, describe } from "node:test";

import { git, readSettings, repoIdOf, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { openEditor, removeEditorState, seedProject, startApp, windowLooks } from "./lib/editor-window.mjs";
import { stallOrigin } from "./lib/stalled-origin.mjs";
import { appProcesses, ownSessionPerCase, processRuns } from "./lib/webdriver.mjs";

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * A clone on `branch` with a stored German draft, whose next commit is refused by a hook that
 * first fills the disk (freezes locales/de), so the save's undo cannot put the file back.
 */
function seedUndoOnFullDisk(branch) {
  const { folder, origin, scope } = seed({ branch });
  const deFolder = join(folder, "locales/de");
  if (!freeze(deFolder, false)) throw new Error("this file system cannot freeze a folder");
  addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
  const refuse = hook(folder, "pre-commit", `${freezeCommand(deFolder)} || exit 2\nexit 1\n`);
  return { folder, origin, scope, deFolder, refuse };
}

describe("a save keeps the edit through failures of its undo and its hooks", () => {
  after(removeEditorState);

  test("an undo a full disk stops is said, kept and retried; a later save of another language saves the edit with it", async () => {
    const branch = "translations/de";
    const { folder, origin, scope, deFolder, refuse } = seedUndoOnFullDisk(branch);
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
    // The undo put the file back before the save planned it: the first edit is saved with the second.
    assert.equal(originFile(origin, branch, DE), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    await page.click("dialogButton", "Close");
    await waitForSettings((s) => s.root.editorDrafts?.[scope] === undefined);
    assert.equal(existsSync(join(folder, ".git", "tolvane-save")), false);
    assert.equal(git(folder, "status", "--porcelain").trim(), "");
  });

  // The commit is refused and its undo meets a full disk; space is freed and the user changes
  // another value of the same file in a text editor. The working tree then holds the draft's
  // text, but no commit does: the draft stays until a save commits it, and origin gets both.
  const outsideEdit = [
    { name: "the draft saved alone", otherLanguage: false },
    { name: "a save of another language", otherLanguage: true },
  ];
  for (const { name, otherLanguage } of outsideEdit) {
    test(`an edit made outside after a failed save whose undo could not finish: ${name} takes both values to origin`, async () => {
      const branch = "translations/de";
      const { folder, origin, scope, deFolder, refuse } = seedUndoOnFullDisk(branch);
      try {
        await open(folder, branch);
        await saveWithDefaults(1);
        await waitForDialogText("Save failed at stage: committing");
        assert.match(await dialogText(), /A failed save could not be undone yet/);
      } finally {
        freeze(deFolder, false);
        rmSync(refuse);
      }
      // Space is freed; in a text editor the user changes another value of the file, which still holds the save's text.
      const held = readFileSync(join(folder, DE), "utf8");
      assert.match(held, /"bye": "Tschüss"/);
      writeFileSync(join(folder, DE), held.replace('"hello": "Hallo"', '"hello": "Hallo!"'));
      await restart(folder, branch);
      assert.equal(drafts(scope)["de::common:bye"], "Tschüss");
      if (otherLanguage) {
        await typeInCell("en::common:bye", "!" + KEY.tab);
        await waitForSettings((s) => s.root.editorDrafts[scope]?.["en::common:bye"] === "Goodbye!");
      }
      await saveWithDefaults(otherLanguage ? 2 : 1);
      await waitForDialogText("Saved and pushed to translations/de.");
      assert.equal(originFile(origin, branch, DE), crlf(["{", '    "hello": "Hallo!",', '    "bye": "Tschüss"', "}"]));
      if (otherLanguage) assert.match(originFile(origin, branch, "locales/en/common.json"), /"bye": "Goodbye!"/);
      // The draft ends only now that origin has its text.
      await page.click("dialogButton", "Close");
      await waitForSettings((s) => s.root.editorDrafts?.[scope] === undefined);
      assert.equal(git(folder, "status", "--porcelain").trim(), "");
      assert.equal(existsSync(join(folder, ".git", "tolvane-save")), false);
    });
  }

  test("Stop while the app waits on origin leaves another git's index lock alone and says what holds the clone", async () => {
    const { folder, origin, scope } = seed({ branch: "main", files: { ...LOCALES, "README.md": "readme\n" } });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    const stalled = await stallOrigin(folder);
    // A terminal's commit whose hook waits: its git holds the index lock meanwhile.
    const hooks = join(process.env.TOLVANE_E2E_TMP, "terminal-hooks");
    const started = join(process.env.TOLVANE_E2E_TMP, "terminal-started");
    const release = join(process.env.TOLVANE_E2E_TMP, "terminal-release");
    rmSync(started, { force: true });
    rmSync(release, { force: true });
    mkdirSync(hooks, { recursive: true });
    writeFileSync(join(hooks, "pre-commit"), `#!/bin/sh\ntouch ${J(started)}\nwhile [ ! -e ${J(release)} ]; do sleep 0.05; done\n`);
    chmodSync(join(hooks, "pre-commit"), 0o755);
    let terminal;
    try {
      await open(folder, "main");
      await page.click("button", "Save (1 unsaved)");
      await waitForDialogText("Commit message");
      await page.click("dialogButton", "Save");
      await waitForDialogText("Creating branch…");
      writeFileSync(join(folder, "README.md"), "readme, changed\n");
      terminal = spawn("git", ["-C", folder, "-c", `core.hooksPath=${hooks}`, "commit", "--quiet", "-i", "README.md", "-m", "from the terminal"], { stdio: "ignore" });
      const ended = new Promise((resolve) => terminal.on("exit", (code) => resolve(code)));
      for (let i = 0; i < 200 && !existsSync(started); i++) await new Promise((r) => setTimeout(r, 50));
      assert.ok(existsSync(join(folder, ".git", "index.lock")), "the terminal's git holds the index lock");
      await page.click("dialogButton", "Stop");
      await waitForDialogText("Save failed at stage: branching");
      const said = await dialogText();
      assert.match(said, /The save was stopped; what it wrote before its commit is put back\./);
      assert.match(said, /Another program holds this clone: git commit \(process \d+\) has its index lock/);
      assert.ok(existsSync(join(folder, ".git", "index.lock")), "the other git's lock is left alone");
      // The terminal's commit finishes as if the app had not been there: HEAD and the index agree.
      writeFileSync(release, "");
      assert.equal(await ended, 0);
      assert.equal(git(folder, "log", "-1", "--format=%s").trim(), "from the terminal");
      assert.equal(git(folder, "diff", "--cached", "--name-only").trim(), "");
      assert.equal(readFileSync(join(folder, DE), "utf8"), LOCALES[DE]);
      assert.equal(drafts(scope)["de::common:bye"], "Tschüss");
      // With origin answering again, the next Save finishes.
      stalled.answer();
      await page.click("dialogButton", "Close");
      await page.click("button", "Save (1 unsaved)");
      await waitForDialogText("Commit message");
      await page.click("dialogButton", "Save");
      await waitForDialogText("Saved and pushed to translations/main.");
      assert.match(originFile(origin, "translations/main", DE), /"bye": "Tschüss"/);
    } finally {
      writeFileSync(release, "");
      stalled.close();
      if (terminal && terminal.exitCode === null) terminal.kill();
    }
  });

  // The app is killed (kill -9) in the middle of a stage and started again: the next Save takes
  // the user's last value to origin. The git it left runs on as the user's system lets it.
  const killedAt = [
    { stage: "Creating branch…", branch: "main", saved: "translations/main", wait: "origin" },
    { stage: "Committing…", branch: "translations/de", saved: "translations/de", wait: "pre-commit", then: "finishes" },
    { stage: "Pushing to origin…", branch: "translations/de", saved: "translations/de", wait: "pre-push", then: "dies" },
  ];
  for (const { stage, branch, saved, wait, then } of killedAt) {
    test(`the app killed during "${stage}" and started again: the next Save takes the edit to origin`, async () => {
      const { folder, origin, scope } = seed({ branch });
      addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
      const gitPidFile = join(process.env.TOLVANE_E2E_TMP, "waiting-git.pid");
      const release = join(process.env.TOLVANE_E2E_TMP, "waiting-release");
      rmSync(gitPidFile, { force: true });
      rmSync(release, { force: true });
      const stalled = wait === "origin" ? await stallOrigin(folder) : null;
      const waiting = wait === "origin" ? null : hook(folder, wait, `echo $PPID > ${J(gitPidFile)}\nwhile [ ! -e ${J(release)} ]; do sleep 0.05; done\n`);
      try {
        await open(folder, branch);
        await saveWithDefaults(1);
        await waitForDialogText(stage);
        if (waiting) for (let i = 0; i < 200 && !existsSync(gitPidFile); i++) await sleep(50);
        process.kill(appProcesses()[0], "SIGKILL");
        await session.close().catch(() => {});
        session = undefined;
        if (waiting) {
          const gitPid = Number(readFileSync(gitPidFile, "utf8").trim());
          rmSync(waiting);
          // The git the app left either finishes its work or dies with it.
          if (then === "finishes") writeFileSync(release, "");
          else process.kill(-gitPid, "SIGKILL");
          for (let i = 0; i < 200 && processRuns(gitPid); i++) await sleep(50);
        }
      } finally {
        writeFileSync(release, "");
        stalled?.close();
      }
      await open(folder, branch);
      assert.equal(drafts(scope)["de::common:bye"], "Tschüss");
      await saveWithDefaults(1);
      await waitForDialogText(`Saved and pushed to ${saved}.`);
      assert.match(originFile(origin, saved, DE), /"bye": "Tschüss"/);
      await page.click("dialogButton", "Close");
      await waitForSettings((s) => s.root.editorDrafts?.[scope] === undefined);
      assert.equal(existsSync(join(folder, ".git", "tolvane-save")), false);
    });
  }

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
      // The committed draft goes once the files read again are in.
      await waitForSettings((s) => Object.keys(s.root.editorDrafts?.[scope] ?? {}).length === 0);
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

  test("a clone moved into a home that is a repository and reached through a link: git never works in the home", async () => {
    const home = join(process.env.TOLVANE_E2E_TMP, "linked-home");
    rmSync(home, { recursive: true, force: true });
    mkdirSync(join(home, "projects"), { recursive: true });
    git(home, "init", "--quiet", "--initial-branch=dotfiles");
    writeFileSync(join(home, ".profile-mine"), "mine\n");
    git(home, "add", ".profile-mine");
    git(home, "-c", "user.name=u", "-c", "user.email=u@e", "commit", "--quiet", "-m", "dotfiles");
    git(home, "branch", "main");
    writeFileSync(join(home, ".profile-mine"), "mine, changed\n");
    const homeUnchanged = () => {
      assert.equal(git(home, "symbolic-ref", "--short", "HEAD").trim(), "dotfiles");
      assert.equal(readFileSync(join(home, ".profile-mine"), "utf8"), "mine, changed\n");
      assert.equal(git(home, "log", "--format=%s", "--all").trim(), "dotfiles");
      assert.equal(git(home, "diff", "--cached", "--name-only").trim(), "");
    };
    const invoke = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);
    try {
      // The user moved the clone to ~/projects/site and left a link where the app keeps it.
      const { folder, origin, scope } = seed({ branch: "main" });
      addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
      const moved = join(home, "projects", "site");
      renameSync(folder, moved);
      symlinkSync(moved, folder);
      // The local configuration is kept under the clone's real path.
      const stored = readSettings();
      writeSettings(stored.root, { translationsConfigs: { ...stored.translationsConfigs, [realpathSync(moved)]: stored.translationsConfigs[folder] } });
      await open(folder, "main");
      await page.click("button", "Save (1 unsaved)");
      await waitForDialogText("Commit message");
      await page.click("dialogButton", "Save");
      await waitForDialogText("Saved and pushed to translations/main.");
      assert.match(originFile(origin, "translations/main", DE), /"bye": "Tschüss"/);
      homeUnchanged();

      // Then the clone's git folder is gone: the clone is damaged, and the home is left alone.
      rmSync(join(moved, ".git"), { recursive: true, force: true });
      await session.navigate(`app://localhost/repo/${repoIdOf(folder)}`);
      await waitForText("This clone is damaged: its git folder is missing. Remove it on the Repositories screen and add it again.");
      assert.doesNotMatch(await bodyText(), /dotfiles/);
      assert.deepEqual(await invoke("list_branches", { repoPath: folder }), { thrown: { kind: "not_a_git_repo", path: folder } });
      const checkout = await invoke("checkout_branch", { repoPath: folder, branch: "main" });
      assert.ok(checkout.thrown, JSON.stringify(checkout));
      writeFileSync(join(moved, DE), LOCALES[DE].replace('"bye": ""', '"bye": "x"'));
      const commit = await invoke("git_commit", { repoPath: folder, files: [DE], message: "m" });
      assert.ok(commit.thrown, JSON.stringify(commit));
      homeUnchanged();
    } finally {
      rmSync(home, { recursive: true, force: true });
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
