// A translation branch that a colleague deleted on origin (merged there) while the user still holds
// drafts for it, through the real window with a bare origin and a second clone: the overview shows
// the drafts, the branch opens from the clone's own copy with a notice, and Save takes the work to a
// new branch, pushing the deleted one again only when the user picks that.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { git, readSettings, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { editorPath, openEditor, removeEditorState, seedProject, startApp, windowLooks } from "./lib/editor-window.mjs";
import { ownSessionPerCase } from "./lib/webdriver.mjs";

const OWNER = "octo";
const PROJECT = "web";
const BRANCH = "translations/de";
const J = JSON.stringify;
const json = (value) => J(value, null, 2) + "\n";
const LOCALES = {
  "locales/en/common.json": json({ hello: "Hello", bye: "Goodbye" }),
  "locales/de/common.json": json({ hello: "Hallo", bye: "" }),
};
// Each case has a clone of its own name: a window of an earlier case may still be running git in its clone.
let caseNumber = 0;

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = undefined));
const { cellValue, dialogText, waitForDialogText } = windowLooks(() => session);
const adopt = (s, p) => ((session = s), (page = p));

/**
 * A clone that opened translations/de from origin (so it tracks it there) holding a stored draft for
 * it, ending on `endOn`; then a colleague's clone deletes the branch on origin.
 */
function seedGoneBranch(endOn) {
  const name = `gone${++caseNumber}`;
  const { folder, origin } = seedProject({
    owner: OWNER,
    name,
    project: PROJECT,
    files: LOCALES,
    branch: BRANCH,
    projectExtra: { branchPrefix: "translations/" },
  });
  if (endOn !== BRANCH) git(folder, "checkout", "--quiet", endOn);
  const scope = `${folder}::${BRANCH}::${PROJECT}`;
  const { root, ...keys } = readSettings();
  writeSettings({ ...root, editorDrafts: { [scope]: { "de::common:bye": "Tschüss" } } }, keys);

  const colleague = join(process.env.TOLVANE_E2E_TMP, `${name}-colleague`);
  rmSync(colleague, { recursive: true, force: true });
  git(process.env.TOLVANE_E2E_TMP, "clone", "--quiet", origin, colleague);
  git(colleague, "push", "--quiet", "origin", "--delete", BRANCH);
  return { folder, origin, scope, colleague };
}

const onOrigin = (origin, branch) => git(origin, "for-each-ref", "--format=%(refname)", `refs/heads/${branch}`).trim() !== "";
const originFile = (origin, branch, path) => git(origin, "show", `${branch}:${path}`);
const waitForText = (text, timeoutMs = 20000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);

describe("a branch deleted on origin", () => {
  after(removeEditorState);

  test("its stored drafts show in the overview, the branch opens from the clone with a notice, and Save takes them to a new branch", async () => {
    const { folder, origin, scope } = seedGoneBranch("main");
    await startApp(`/repo/${Buffer.from(folder, "utf8").toString("base64url")}`, adopt);
    await page.click("button", "Refresh branches");
    await waitForText("Branches refreshed");
    const entry = `document.querySelector('[aria-label="Stored drafts"] [data-draft-branch=${J(BRANCH)}]')`;
    await session.waitFor(`return ${entry}?.innerText.includes("not on origin");`, 20000);
    assert.match(await session.execute(`return ${entry}.innerText;`), /1 draft/);

    await session.execute(`${entry}.click(); return null;`);
    await session.waitFor(`return location.pathname === ${J(editorPath(folder, PROJECT, BRANCH))};`, 30000);
    await waitForText(`${BRANCH} is not on origin`);
    await session.editorCounts();
    assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), BRANCH);
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === "Tschüss";`, 20000);
    await page.dismissToasts();

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText(`${BRANCH} is gone from origin`);
    assert.match(await dialogText(), /Create <branch> from translations\/de and push it\./);
    // The new pull request goes against the default branch, not the deleted one.
    assert.match(await dialogText(), /in your browser with main as the base/);
    await page.replaceText("input", ["New branch name"], "translations/de-again");
    await page.click("dialogButton", "Save");
    await waitForDialogText("Saved and pushed to translations/de-again.", 30000);

    assert.equal(originFile(origin, "translations/de-again", "locales/de/common.json"), json({ hello: "Hallo", bye: "Tschüss" }));
    assert.equal(onOrigin(origin, BRANCH), false, "the deleted branch stays deleted");
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
    assert.equal(await cellValue("de::common:bye"), "Tschüss");
  });

  test("gone from the clone too, its drafts are reached from the overview: the branch is made again from the default branch and Save publishes them", async () => {
    const { folder, origin, scope, colleague } = seedGoneBranch("main");
    git(folder, "branch", "--quiet", "-D", BRANCH);
    // origin's main moved on since: the branch is made again from it, not from the clone's older main.
    writeFileSync(join(colleague, "locales/en/common.json"), json({ hello: "Hello", bye: "Goodbye", thanks: "Thanks" }));
    git(colleague, "commit", "--quiet", "-am", "thanks");
    git(colleague, "push", "--quiet", "origin", "main");
    await startApp(`/repo/${Buffer.from(folder, "utf8").toString("base64url")}`, adopt);
    await page.click("button", "Refresh branches");
    await waitForText("Branches refreshed");
    const entry = `document.querySelector('[aria-label="Stored drafts"] [data-draft-branch=${J(BRANCH)}]')`;
    await session.waitFor(`return ${entry}?.innerText.includes("not in this clone");`, 20000);

    await session.execute(`${entry}.click(); return null;`);
    await waitForText(`Create ${BRANCH} from main`);
    assert.equal(await session.execute("return document.querySelector('[role=alert]') !== null;"), true, "the failed checkout still says why");
    await page.click("button", `Create ${BRANCH} from main`);
    await session.waitFor(`return location.pathname === ${J(editorPath(folder, PROJECT, BRANCH))};`, 30000);
    await session.editorCounts();
    assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), BRANCH);
    assert.equal(git(folder, "rev-parse", "HEAD").trim(), git(folder, "rev-parse", "origin/main").trim());
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === "Tschüss";`, 20000);
    await page.dismissToasts();

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText(`Update ${BRANCH} — push to remote.`);
    await page.click("dialogButton", "Save");
    await waitForDialogText(`Saved and pushed to ${BRANCH}.`, 30000);
    assert.equal(originFile(origin, BRANCH, "locales/de/common.json"), json({ hello: "Hallo", bye: "Tschüss" }));
    assert.equal(git(origin, "rev-parse", `${BRANCH}~1`).trim(), git(origin, "rev-parse", "main").trim());
    await waitForSettings((s) => s.root.editorDrafts[scope] === undefined);
  });

  test("Save never pushes it again unasked; picking that pushes it", async () => {
    const { folder, origin } = seedGoneBranch(BRANCH);
    await openEditor(folder, PROJECT, BRANCH, adopt);
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === "Tschüss";`, 20000);

    await page.click("button", "Save (1 unsaved)");
    await waitForDialogText(`${BRANCH} is gone from origin`);
    const idle = await dialogText();
    assert.doesNotMatch(idle, /Update translations\/de — push to remote\./);
    assert.equal(await session.execute("return document.querySelector('input[name=save-target][value=newBranch]').checked;"), true);
    assert.equal(
      await session.execute("return [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Save').disabled;"),
      true,
      "a new branch needs a name first",
    );
    assert.equal(onOrigin(origin, BRANCH), false);

    // The dialog scrolls within a small window: the choice is brought into view first.
    await session.execute("document.querySelector('input[name=save-target][value=updateCurrentBranch]').scrollIntoView({ block: 'center' }); return null;");
    await page.click("radio", "Push it to origin again");
    await waitForDialogText(`Push ${BRANCH} to origin again.`);
    await page.click("dialogButton", "Save");
    await waitForDialogText(`Saved and pushed to ${BRANCH}.`, 30000);
    assert.equal(originFile(origin, BRANCH, "locales/de/common.json"), json({ hello: "Hallo", bye: "Tschüss" }));
  });
});
