// A branch may commit a symbolic link in place of its locales folder. Through the real window and
// real git: a link that leads to the user's own files or into another managed clone shows a file
// error in the editor, never those files' keys; checked out again, the clone's own files show.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, describe } from "node:test";

import { ORIGINS, REPOS, SETTINGS, git, repoIdOf, seedClone, seedRepository, writeEditorSettings } from "./lib/clones.mjs";
import { DATA_HOME, Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const OWNER = "octo";
const NAME = "site";
const PROJECT = "web";
const J = JSON.stringify;
const json = (data) => J(data, null, 2) + "\n";

// The user's files beside the application's data: a language-like folder and a desktop.
const HOME_FILES = join(DATA_HOME, "user-files");
const SECRETS = ["user-secret-token", "user-desktop-note", "other-clone-text"];

let session;
const test = ownSessionPerCase(() => session, () => (session = undefined));

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

/** The clone on main with its own locales, a branch `name` whose locales folder is a committed
 *  link to `target`, and that branch checked out; returns the clone's folder. */
function seedWithLinkBranch(name, target) {
  const { folder } = seedClone({
    owner: OWNER,
    name: NAME,
    files: { "locales/en/common.json": json({ hello: "Hello" }), "locales/de/common.json": json({ hello: "Hallo" }) },
  });
  seedRepository({ owner: OWNER, name: "other", files: { "locales/de/common.json": json({ hello: SECRETS[2] }) } });
  write(join(HOME_FILES, "en", "secrets.json"), json({ token: SECRETS[0] }));
  write(join(HOME_FILES, "Desktop", "notes.json"), json({ note: SECRETS[1] }));
  git(folder, "checkout", "--quiet", "-b", name);
  git(folder, "rm", "-r", "--quiet", "locales");
  symlinkSync(target, join(folder, "locales"));
  git(folder, "add", "locales");
  git(folder, "commit", "--quiet", "-m", "Locales elsewhere");
  writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder });
  return folder;
}

const editorUrl = (folder, branch) => `app://localhost/repo/${repoIdOf(folder)}/branch/${branch}/project/${PROJECT}`;

describe("a committed link in place of the locales folder", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    rmSync(HOME_FILES, { recursive: true, force: true });
    useGhScenario(null);
  });

  const cases = [
    // From repos/octo/site, four levels up is the data home that holds the user's files.
    ["to the user's own files", "outside", "../../../../user-files"],
    ["into another managed clone", "sibling", "../other/locales"],
  ];
  for (const [label, branch, target] of cases) {
    test(`a link ${label} is a file error in the editor, and main reads again once checked out`, async () => {
      const folder = seedWithLinkBranch(branch, target);
      useGhScenario("signed-in");
      session = await Session.start();
      await session.waitPastStart();
      await session.navigate(editorUrl(folder, branch));
      const alert = await session.waitFor(
        `return !document.querySelector('output[data-phase]') && document.querySelector('main [role=alert]')?.textContent;`,
        20000,
      );
      assert.equal(alert, `File error at ${folder}/locales: symbolic link points outside the repository`);
      const text = await session.execute("return document.body.innerText;");
      for (const secret of SECRETS) assert.ok(!text.includes(secret), `${secret} reached the window`);

      // The cause gone, the same clone's own files show.
      git(folder, "checkout", "--quiet", "main");
      await session.navigate(editorUrl(folder, "main"));
      assert.equal(await session.editorCounts(), "1 key");
      await session.waitFor(`return !!document.querySelector('[data-cell-key="de::common:hello"]');`, 20000);
    });
  }
});
