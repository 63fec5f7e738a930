// Saving through the real window: edits become a commit on a clone whose origin is a local bare
// repository, on the current branch or a new one, with the push's failures and the ways back, and
// hooks that leave a process behind.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, describe } from "node:test";

import { git, readSettings, repoIdOf, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { cellBox, openEditor, removeEditorState, seedProject, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const J = JSON.stringify;

// CRLF line endings and four-space indentation, which a save must keep.
const crlf = (lines) => lines.join("\r\n") + "\r\n";
const LOCALES = {
  "locales/en/common.json": crlf(["{", '    "hello": "Hello",', '    "bye": "Goodbye"', "}"]),
  "locales/de/common.json": crlf(["{", '    "hello": "Hallo",', '    "bye": ""', "}"]),
};

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { typeInCell, cellValue, dialogText, waitForDialogText } = windowLooks(() => session);

const scopeKey = (folder, branch) => `${folder}::${branch}::${PROJECT}`;

/** A clone on `branch` with a bare origin, managed and configured, with `root` extras in the settings;
 *  its folder, origin and the scope of its drafts. */
function seed({ branch = "main", originBranches = [], root = {}, files = LOCALES } = {}) {
  const projectExtra = { branchPrefix: "translations/" };
  const seeded = seedProject({ owner: OWNER, name: NAME, project: PROJECT, files, branch, originBranches, root, projectExtra });
  return { ...seeded, scope: scopeKey(seeded.folder, branch) };
}

/** Adds `extra` members to the stored settings root, before the application starts. */
function addToRoot(extra) {
  writeSettings({ ...readSettings().root, ...extra }, { translationsConfigs: readSettings().translationsConfigs });
}

/** No git identity for this clone only: an empty one in its own configuration. */
function withoutIdentity(folder) {
  git(folder, "config", "user.useConfigOnly", "true");
  git(folder, "config", "user.name", "");
  git(folder, "config", "user.email", "");
}

/** The clone takes the machine's identity again. */
function withIdentityAgain(folder) {
  git(folder, "config", "--unset", "user.name");
  git(folder, "config", "--unset", "user.email");
  git(folder, "config", "--unset", "user.useConfigOnly");
}

/** Starts the application, opens the editor of `branch` and waits until its rows are shown. */
const open = (folder, branch) => openEditor(folder, PROJECT, branch, (s, p) => ((session = s), (page = p)));

const KEY = { tab: "\uE004" };

/** Makes origin refuse every push: a pre-receive hook that runs `body`. Returns the hook's path;
 *  removing it lets pushes in again. */
function refusePushes(origin, body) {
  const hook = join(origin, "hooks", "pre-receive");
  writeFileSync(hook, `#!/bin/sh\n${body}`);
  chmodSync(hook, 0o755);
  return hook;
}

/** Opens the Save dialog from the header and presses its Save. */
async function saveWithDefaults(unsaved) {
  await page.click("button", `Save (${unsaved} unsaved)`);
  await waitForDialogText("Commit message");
  await page.click("dialogButton", "Save");
}

/** A clone on `branch` (holding `files`) without a git identity, whose stored `drafts` (cell key →
 *  text) a Save from its editor then fails to commit. */
async function failedCommit(branch, drafts, files) {
  const seeded = seed({ branch, files });
  withoutIdentity(seeded.folder);
  addToRoot({ editorDrafts: { [seeded.scope]: drafts } });
  await open(seeded.folder, branch);
  await saveWithDefaults(Object.keys(drafts).length);
  await waitForDialogText("Save failed at stage: committing");
  return seeded;
}

const originFile = (origin, branch, path) => git(origin, "show", `${branch}:${path}`);

// git configuration of the run (tests/e2e/run.sh): the identity a case takes away and gives back.
const gitConfig = (...args) => git(process.cwd(), "config", "--file", process.env.GIT_CONFIG_GLOBAL, ...args);

describe("saving to the origin", () => {
  after(removeEditorState);

  test("an edit on the translation branch is committed and pushed with the file's own line endings and indentation", async () => {
    const branch = "translations/de";
    const { folder, origin } = seed({ branch });
    await open(folder, branch);
    await typeInCell("de::common:bye", "Tschüss" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder, branch)]?.["de::common:bye"] === "Tschüss");

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Update translations/de — push to remote.");
    const idle = await dialogText();
    assert.match(idle, /1 file · 1 draft/);
    assert.match(idle, /locales\/de\/common\.json — 1 update/);
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/de.");

    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(git(origin, "log", "-1", "--format=%s", branch).trim(), "chore(i18n): update de (1 key)");
    const stored = await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder, branch)] === undefined);
    assert.equal(stored.root.editorDrafts[scopeKey(folder, branch)], undefined);
    await page.click("dialogButton", "Close");
    await session.waitFor(`return document.querySelector('[aria-label="No unsaved changes"]') !== null;`);
  });

  test("a new branch whose name origin already has is saved under the next free suffix, and closing opens it", async () => {
    const { folder, origin } = seed({ originBranches: ["translations/main"] });
    await open(folder, "main");
    await typeInCell("de::common:bye", "Tschüss" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder, "main")]?.["de::common:bye"] === "Tschüss");

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Create translations/main from main and push it.");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/main-2.");
    assert.match(await dialogText(), /Remote URL did not parse — open a PR manually using:/);

    assert.equal(
      originFile(origin, "translations/main-2", "locales/de/common.json"),
      crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]),
    );
    // The branch origin had is untouched.
    assert.equal(git(origin, "rev-parse", "translations/main").trim(), git(origin, "rev-parse", "main").trim());
    assert.equal(git(folder, "branch", "--show-current").trim(), "translations/main-2");

    await page.click("dialogButton", "Close");
    await session.waitFor(
      `return decodeURIComponent(location.pathname) === ${J(`/repo/${repoIdOf(folder)}/branch/translations/main-2/project/${PROJECT}`)};`,
      20000,
    );
  });

  test("a push a hook declines shows the hook's reason and git's line and keeps the deletion; Try again pushes and ends it", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDeletions: { [scope]: ["en::common:bye", "de::common:bye"] } });
    const hook = refusePushes(origin, "echo 'translations are frozen' >&2\nexit 1\n");
    await open(folder, branch);

    await saveWithDefaults(2);
    await waitForDialogText("Save failed at stage: pushing");
    const failed = await dialogText();
    assert.match(failed, /\[remote rejected\] translations\/de -> translations\/de \(pre-receive hook declined\)/);
    assert.match(failed, /remote: translations are frozen/);
    assert.doesNotMatch(failed, /Push rejected — your branch is behind/);
    assert.deepEqual(readSettings().root.editorDeletions[scope], ["en::common:bye", "de::common:bye"]);

    rmSync(hook);
    await page.click("dialogButton", "Try again");
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.doesNotMatch(await dialogText(), /Commit [0-9a-f]{7}/);
    await waitForSettings((s) => s.root.editorDeletions[scope] === undefined);
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo"', "}"]));
    assert.equal(originFile(origin, branch, "locales/en/common.json"), crlf(["{", '    "hello": "Hello"', "}"]));
  });

  test("without a git identity the save stops at committing and the drafts stay; with one, saving again pushes them", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    await open(folder, branch);
    const name = gitConfig("user.name").trim();
    const email = gitConfig("user.email").trim();
    gitConfig("--unset", "user.name");
    gitConfig("--unset", "user.email");
    // Without this git would make up an address from the host name.
    gitConfig("user.useConfigOnly", "true");
    try {
      await saveWithDefaults(1);
      await waitForDialogText("Save failed at stage: committing");
      assert.match(await dialogText(), /Git has no author identity, so it cannot create commits\./);
      assert.doesNotMatch(await dialogText(), /Try again/);
    } finally {
      gitConfig("--unset", "user.useConfigOnly");
      gitConfig("user.name", name);
      gitConfig("user.email", email);
    }
    assert.deepEqual(readSettings().root.editorDrafts[scope], { "de::common:bye": "Tschüss" });
    await page.click("dialogButton", "Close");
    await session.waitFor(`return document.querySelector('[aria-label="Save (1 unsaved)"]') !== null;`);

    // The failed run left its text in the file; the same save again commits and pushes it.
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
  });

  test("the Save form's controls stay where they first showed while git's answers come in, so a click lands", async () => {
    const branch = "translations/de";
    const { folder, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    await open(folder, branch);
    // Every height the target button takes, from the dialog's first frame on.
    await session.execute(`
      window.targetTops = [];
      const note = () => {
        const button = [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Change target…');
        const top = button && Math.round(button.getBoundingClientRect().top);
        if (top !== undefined && window.targetTops.at(-1) !== top) window.targetTops.push(top);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      return null;`);
    await page.click("button", "Save (1 unsaved)");
    // git has told the author, the commits origin lacks and where the branch stands there.
    await session.waitFor(`const dialog = document.querySelector('dialog[open]');
      return !!dialog && /Author: [^…\\s]/.test(dialog.innerText) &&
        [...dialog.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Save' && !b.disabled);`);
    assert.equal((await session.execute("return window.targetTops;")).length, 1);
    await page.click("button", "Change target…");
    await session.waitFor("return document.querySelector('input[name=save-target][value=currentBranch]');");
  });

  test("after a failed commit, one more edit in the same file is saved with the first", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = await failedCommit(branch, { "de::common:bye": "Tschüss" });
    await page.click("dialogButton", "Close");
    withIdentityAgain(folder);

    await typeInCell("de::common:hello", "!" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["de::common:hello"] === "Hallo!");
    await saveWithDefaults(2);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo!",', '    "bye": "Tschüss"', "}"]));
  });

  test("a new branch whose commit failed takes the same save again, on that branch", async () => {
    const { folder, origin, scope } = seed();
    withoutIdentity(folder);
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    await open(folder, "main");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("Create translations/main from main and push it.");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Save failed at stage: committing");
    await page.click("dialogButton", "Close");
    assert.equal(git(folder, "branch", "--show-current").trim(), "translations/main");
    withIdentityAgain(folder);

    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/main.");
    assert.equal(
      originFile(origin, "translations/main", "locales/de/common.json"),
      crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]),
    );
    await page.click("dialogButton", "Close");
    await session.waitFor(
      `return decodeURIComponent(location.pathname) === ${J(`/repo/${repoIdOf(folder)}/branch/translations/main/project/${PROJECT}`)};`,
      20000,
    );
  });

  test("a push origin refused, then Close: the next Save pushes the commit without making another", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    const hook = refusePushes(origin, "exit 1\n");
    await open(folder, branch);
    await saveWithDefaults(1);
    await waitForDialogText("Save failed at stage: pushing");
    rmSync(hook);
    await page.click("dialogButton", "Close");

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("1 earlier commit that origin does not have yet is pushed too.");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(git(origin, "rev-parse", branch).trim(), git(folder, "rev-parse", "HEAD").trim());
    assert.equal(git(folder, "rev-list", "--count", `main..${branch}`).trim(), "1");
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
  });

  test("a commit that failed, then a restart: the next Save commits the failed run's drafts beside the new edit", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = await failedCommit(branch, { "de::common:bye": "Tschüss" });
    withIdentityAgain(folder);
    await session.close();
    session = undefined;

    await open(folder, branch);
    await typeInCell("en::common:hello", "!" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["en::common:hello"] === "Hello!");
    await saveWithDefaults(2);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(originFile(origin, branch, "locales/en/common.json"), crlf(["{", '    "hello": "Hello!",', '    "bye": "Goodbye"', "}"]));
    assert.equal(git(folder, "status", "--porcelain").trim(), "");
  });

  test("a failed commit puts back what it wrote: the file it created is gone and nothing of it stays staged", async () => {
    const branch = "translations/de";
    const files = { ...LOCALES, "locales/en/extra.json": crlf(["{", '    "more": "More"', "}"]) };
    const { folder, origin, scope } = await failedCommit(branch, { "de::common:bye": "Tschüss", "de::extra:more": "Mehr" }, files);
    await page.click("dialogButton", "Close");
    withIdentityAgain(folder);
    assert.equal(git(folder, "status", "--porcelain", "--untracked-files=all").trim(), "");
    assert.equal(readFileSync(join(folder, "locales/de/common.json"), "utf8"), LOCALES["locales/de/common.json"]);

    await session.execute(`document.querySelector('[data-cell-key="de::extra:more"] button[aria-label="Revert to saved value"]').click();`);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["de::extra:more"] === undefined);
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(git(origin, "ls-tree", "--name-only", branch, "locales/de/").trim(), "locales/de/common.json");
    assert.equal(git(folder, "status", "--porcelain", "--untracked-files=all").trim(), "");
  });

  test("a file that starts with a byte-order mark reaches the page as stored, is read, and keeps the mark when saved", async () => {
    const branch = "translations/de";
    const bom = "\uFEFF";
    const de = bom + '{\n  "hello": "Hallo",\n  "bye": ""\n}\n';
    const { folder, origin } = seed({ branch, files: { ...LOCALES, "locales/de/common.json": de } });
    await open(folder, branch);
    await session.waitFor(`return ${cellBox("de::common:hello")}?.value === "Hallo";`);
    // The reply path, beside the bulk path the editor used.
    const replied = await session.run(
      "return (await window.__TOLVANE_IPC__.invoke('read_locale_files', args[0])).map((f) => [f.path, f.contents]);",
      { repoPath: folder, localesDir: "locales", sourceLanguage: "en" },
    );
    assert.deepEqual(replied.value.find(([path]) => path === "locales/de/common.json"), ["locales/de/common.json", de]);

    await typeInCell("de::common:bye", "Tschüss" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder, branch)]?.["de::common:bye"] === "Tschüss");
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), bom + '{\n  "hello": "Hallo",\n  "bye": "Tschüss"\n}\n');
  });

  test("Add key makes a draft that Discard clears; the blame link is off for a remote that is not GitHub", async () => {
    const { folder, scope } = seed();
    await open(folder, "main");

    await page.click("button", "+ Add key");
    const key = await session.waitFor(`return document.querySelector('dialog[open] input[placeholder="e.g. hero.title"]');`);
    await page.type(Object.values(key)[0], "farewell");
    const source = await session.waitFor(`return document.querySelector('dialog[open] textarea[placeholder="value"]');`);
    await page.type(Object.values(source)[0], "See you");
    await page.click("dialogButton", "Add");
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["en::common:farewell"] === "See you");

    await page.click("button", "Discard 1 unsaved draft");
    await page.click("dialogButton", "Discard");
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
    await session.waitFor(`return document.querySelector('[aria-label="No unsaved changes"]') !== null;`);

    await page.click("button", "Open details panel");
    await session.execute(`${cellBox("de::common:hello")}.focus();`);
    await session.waitFor("return document.body.innerText.includes('locales/de/common.json');");
    const blame = await session.waitFor(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'View file blame on GitHub');
      return b && b.title ? { disabled: b.disabled, title: b.title } : null;`);
    assert.deepEqual(blame, { disabled: true, title: "Only GitHub remotes are supported." });
  });

  test("a commit a pre-commit hook refuses shows the hook's reason; without the hook, saving again commits and pushes", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    // Written as hook frameworks write: a line per check on standard output, the reason last.
    const hook = join(folder, ".git", "hooks", "pre-commit");
    writeFileSync(
      hook,
      [
        "#!/bin/sh",
        "echo 'Trim Trailing Whitespace.................................Passed'",
        "echo 'Check translation glossary...............................Failed'",
        "echo '- hook id: glossary'",
        "echo '- exit code: 1'",
        "echo",
        "echo 'locales/de/common.json: \"Tschüss\" is not in the glossary for \"bye\"'",
        "exit 1",
        "",
      ].join("\n"),
    );
    chmodSync(hook, 0o755);
    await open(folder, branch);

    await saveWithDefaults(1);
    await waitForDialogText("Save failed at stage: committing");
    const failed = await dialogText();
    assert.match(failed, /Trim Trailing Whitespace\.+Passed/);
    assert.match(failed, /Check translation glossary\.+Failed/);
    assert.match(failed, /locales\/de\/common\.json: "Tschüss" is not in the glossary for "bye"/);
    assert.deepEqual(readSettings().root.editorDrafts[scope], { "de::common:bye": "Tschüss" });
    await page.click("dialogButton", "Close");

    rmSync(hook);
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
  });

  test("hooks that leave a process running after git has ended do not hold the save", async () => {
    const branch = "translations/de";
    const { folder, origin } = seed({ branch });
    // Each sleeper keeps git's outputs open for 30 s after git itself has ended.
    for (const name of ["post-commit", "pre-push"]) {
      const hook = join(folder, ".git", "hooks", name);
      writeFileSync(hook, "#!/bin/sh\nsleep 30 &\n");
      chmodSync(hook, 0o755);
    }
    await open(folder, branch);
    await typeInCell("de::common:bye", "Tschüss" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scopeKey(folder, branch)]?.["de::common:bye"] === "Tschüss");
    await saveWithDefaults(1);
    await waitForDialogText("Saved and pushed to translations/de.", 15000);
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
  });
});

/** Writes `files` (relative path → text) into the clone, making folders as needed. */
function writeByHand(folder, files) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
}

/** Each file as it is on disk, to compare with what was written by hand. */
const onDisk = (folder, files) => Object.fromEntries(Object.keys(files).map((path) => [path, readFileSync(join(folder, path), "utf8")]));

/** The paths origin's last commit on `branch` changed. */
const lastCommitPaths = (origin, branch) => git(origin, "diff-tree", "--no-commit-id", "--name-only", "-r", `${branch}~1`, branch).trim();

describe("saving touches only what the app wrote", () => {
  after(removeEditorState);

  test("an edit beside files made and changed by hand commits exactly the edited file; every hand-made file stays as it was", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    const before = {
      // A folder of the locales folder that is no language, which the editor does not read.
      "locales/_shared/glossary.json": '{ "term": "Begriff" }\n',
      // A tracked file edited by hand.
      "locales/en/common.json": crlf(["{", '    "hello": "Hello there",', '    "bye": "Goodbye"', "}"]),
      // A new file staged by hand.
      "locales/it/common.json": '{ "hello": "Ciao" }\n',
    };
    writeByHand(folder, before);
    git(folder, "add", "locales/it/common.json");
    await open(folder, branch);
    // A file added while the editor is open.
    const added = { "locales/fr/common.json": '{ "hello": "Bonjour" }\n' };
    writeByHand(folder, added);

    await typeInCell("de::common:bye", "Tschüss" + KEY.tab);
    await waitForSettings((s) => s.root.editorDrafts[scope]?.["de::common:bye"] === "Tschüss");
    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText("They won't be included in this commit.");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/de.");

    assert.equal(lastCommitPaths(origin, branch), "locales/de/common.json");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.deepEqual(onDisk(folder, { ...before, ...added }), { ...before, ...added });
    const status = git(folder, "status", "--porcelain", "--untracked-files=all");
    assert.match(status, /^ M locales\/en\/common\.json$/m);
    assert.match(status, /^A {2}locales\/it\/common\.json$/m);
    assert.match(status, /^\?\? locales\/_shared\/glossary\.json$/m);
    assert.match(status, /^\?\? locales\/fr\/common\.json$/m);
  });

  const throwAway = [
    {
      how: "reverts the draft",
      act: () => session.execute(`document.querySelector('[data-cell-key="de::common:bye"] button[aria-label="Revert to saved value"]').click();`),
    },
    {
      how: "discards all drafts",
      act: async () => {
        await page.click("button", "Discard 1 unsaved draft");
        await page.click("dialogButton", "Discard");
      },
    },
  ];
  for (const { how, act } of throwAway) {
    test(`a failed commit, then the user ${how} and restarts: the editor shows the committed value and origin never gets the thrown-away text`, async () => {
      const branch = "translations/de";
      const { folder, origin, scope } = await failedCommit(branch, { "de::common:bye": "Tschüss" });
      await page.click("dialogButton", "Close");
      withIdentityAgain(folder);
      await act();
      await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
      await session.close();
      session = undefined;

      await open(folder, branch);
      assert.equal(await cellValue("de::common:bye"), "");
      await typeInCell("de::common:hello", "!" + KEY.tab);
      await waitForSettings((s) => s.root.editorDrafts[scope]?.["de::common:hello"] === "Hallo!");
      await saveWithDefaults(1);
      await waitForDialogText("Saved and pushed to translations/de.");
      assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo!",', '    "bye": ""', "}"]));
      assert.doesNotMatch(git(origin, "log", "-p", branch), /Tschüss/);
    });
  }

  test("a run killed between writing and committing: at the next opening its files are back, nothing else is touched, and Save commits the drafts", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    // One draft changes a file, the other creates one.
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss", "fr::common:hello": "Bonjour" } } });
    writeByHand(folder, { "notes.txt": "mine\n" });
    // The commit's hook kills the application while git holds the run's files staged.
    const killed = join(process.env.TOLVANE_E2E_TMP, "killed-by-hook");
    rmSync(killed, { force: true });
    const hook = join(folder, ".git", "hooks", "pre-commit");
    writeFileSync(
      hook,
      `#!/bin/sh
p=$PPID
while [ "$p" -gt 1 ]; do
  if [ "$(cat /proc/$p/comm)" = tolvane ]; then kill -KILL "$p"; echo "$p" > ${J(killed)}; break; fi
  p=$(awk '{print $4}' /proc/$p/stat)
done
exit 1
`,
    );
    chmodSync(hook, 0o755);
    await open(folder, branch);
    await saveWithDefaults(2);
    const end = Date.now() + 20000;
    while (!existsSync(killed) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.ok(existsSync(killed), "the hook ended the application");
    rmSync(hook);
    await session.close();
    session = undefined;
    // What the killed run left: its texts, staged.
    assert.match(git(folder, "status", "--porcelain", "--untracked-files=all"), /^A {2}locales\/fr\/common\.json$/m);

    await open(folder, branch);
    assert.equal(readFileSync(join(folder, "locales/de/common.json"), "utf8"), LOCALES["locales/de/common.json"]);
    assert.equal(existsSync(join(folder, "locales/fr/common.json")), false);
    assert.equal(git(folder, "status", "--porcelain", "--untracked-files=all"), "?? notes.txt\n");
    assert.equal(await cellValue("de::common:bye"), "Tschüss");

    await saveWithDefaults(2);
    await waitForDialogText("Saved and pushed to translations/de.");
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.match(originFile(origin, branch, "locales/fr/common.json"), /"hello": "Bonjour"/);
    assert.equal(readFileSync(join(folder, "notes.txt"), "utf8"), "mine\n");
  });

  test("a commit hook that rewrites a file and refuses: the other files are put back, the rewritten one is left and named", async () => {
    const branch = "translations/de";
    const { folder, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss", "en::common:bye": "Bye" } } });
    const hook = join(folder, ".git", "hooks", "pre-commit");
    // A formatter that rewrites the file, then asks for it to be staged again.
    writeFileSync(hook, ["#!/bin/sh", "echo '{}' > locales/de/common.json", "echo 'formatted; stage again' >&2", "exit 1", ""].join("\n"));
    chmodSync(hook, 0o755);
    await open(folder, branch);
    await saveWithDefaults(2);
    await waitForDialogText("Save failed at stage: committing");
    assert.match(await dialogText(), /Left as they are, changed after the save wrote them: locales\/de\/common\.json\./);
    assert.equal(readFileSync(join(folder, "locales/de/common.json"), "utf8"), "{}\n");
    assert.equal(readFileSync(join(folder, "locales/en/common.json"), "utf8"), LOCALES["locales/en/common.json"]);
    assert.deepEqual(readSettings().root.editorDrafts[scope], { "de::common:bye": "Tschüss", "en::common:bye": "Bye" });
  });

  test("with push.followTags on, the save pushes its branch and no tag origin deleted", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    git(folder, "tag", "-a", "v1.0", "-m", "Release 1.0", "main");
    git(folder, "push", "--quiet", "origin", "v1.0");
    git(origin, "tag", "-d", "v1.0");
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    gitConfig("push.followTags", "true");
    try {
      await open(folder, branch);
      await saveWithDefaults(1);
      await waitForDialogText("Saved and pushed to translations/de.");
    } finally {
      gitConfig("--unset", "push.followTags");
    }
    assert.equal(originFile(origin, branch, "locales/de/common.json"), crlf(["{", '    "hello": "Hallo",', '    "bye": "Tschüss"', "}"]));
    assert.equal(git(origin, "tag", "--list").trim(), "");
  });

  test("the Save dialog names the author the clone's own configuration gives, and the commit carries it", async () => {
    const branch = "translations/de";
    const { folder, origin, scope } = seed({ branch });
    addToRoot({ editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } });
    // A work identity for the folder of the managed clones only, as developers set one up for ~/work/.
    const work = join(process.env.TOLVANE_E2E_TMP, "work.gitconfig");
    writeFileSync(work, "[user]\n\tname = Work Name\n\temail = work@example.com\n");
    const include = `includeIf.gitdir:${dirname(dirname(folder))}/.path`;
    gitConfig(include, work);
    try {
      await open(folder, branch);
      await page.click("button", "Save (1 unsaved)");
      await waitForDialogText("Author: Work Name <work@example.com>");
      await page.click("dialogButton", "Save");
      await waitForDialogText("Saved and pushed to translations/de.");
    } finally {
      gitConfig("--unset", include);
    }
    assert.equal(git(origin, "log", "-1", "--format=%an <%ae>", branch).trim(), "Work Name <work@example.com>");
  });
});
