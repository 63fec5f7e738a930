// The removal dialog through the real window: its Remove button stays off until everything it
// counts is in (the clone's size, which a large ignored folder makes slow to sum, its drafts,
// pending deletions and viewed marks, and its own work), and it never shows a count it doesn't
// have; a long listing scrolls inside the dialog, with Cancel and Remove in view.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { ORIGINS, REPOS, SETTINGS, cloneFolder, cloneRecord, git, seedClone, settingsRoot, writeSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { onRepos } from "./lib/repos-screen.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = page = undefined));

/** A managed clone of octo/site with `work` done in it on top of what origin has, `extra` in the
 *  settings root; the app started on /repos in a window of `size`. Returns the clone's folder. */
async function cloneHolding(work, { extra = {}, size = { width: 800, height: 600 } } = {}) {
  const { folder } = seedClone({ owner: "octo", name: "site", files: { "README.md": "# site\n", ".gitignore": "cache/\n" } });
  work(folder);
  useGhScenario("signed-in");
  writeSettings(settingsRoot([cloneRecord("octo", "site")], typeof extra === "function" ? extra(folder) : extra));
  session = await Session.start();
  page = new Page(session);
  await session.setWindowRect(size);
  await session.waitFor(`return window.innerWidth === ${size.width};`);
  await onRepos(session);
  return folder;
}

const LISTED = "const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && d.innerText;";

describe("the removal dialog", () => {
  after(() => {
    rmSync(SETTINGS, { force: true });
    rmSync(REPOS, { recursive: true, force: true });
    rmSync(ORIGINS, { recursive: true, force: true });
    useGhScenario(null);
  });

  test("on a clone with a large ignored folder: Remove stays off until the size and counts are in, and no count reads 0 meanwhile", async () => {
    const folder = await cloneHolding(
      (clone) => {
        // Ignored by git, so the listing of the clone's own work is quick while the size is slow to sum.
        for (let d = 0; d < 40; d++) {
          const dir = join(clone, "cache", `d${d}`);
          mkdirSync(dir, { recursive: true });
          for (let f = 0; f < 1000; f++) writeFileSync(join(dir, `f${f}`), "");
        }
        writeFileSync(join(clone, "notes.txt"), "local\n");
      },
      {
        extra: (clone) => ({
          editorDrafts: { [`${clone}::main::web`]: { "de::common:a": "A", "de::common:b": "B" } },
          editorDeletions: { [`${clone}::dev::web`]: ["de::common:c"] },
        }),
      },
    );
    // Every state the dialog goes through, from before it opens: its text and whether Remove is enabled.
    await session.execute(`window.__removalStates = [];
      const look = () => {
        const d = document.querySelector('dialog[open]');
        const remove = d && [...d.querySelectorAll('button')].find((b) => ['Remove', 'Remove anyway'].includes(b.textContent.trim()));
        if (remove) window.__removalStates.push({ text: d.innerText, enabled: !remove.disabled });
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
    await page.click("button", "Remove octo/site from list");
    await session.waitFor("return !!document.querySelector('dialog[open]');");
    // A press while the dialog still counts removes nothing.
    await session.execute("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Remove')?.click();");
    const text = await session.waitFor(
      "const d = document.querySelector('dialog[open]'); return d && d.innerText.includes('will be lost') && !d.innerText.includes('(…)') && d.innerText;",
      30000,
    );
    assert.match(text, /This will delete the local clone \(\d+(\.\d)? (B|KB|MB)\)/);
    assert.match(text, /2 drafts, 1 pending deletion, 0 viewed marks/);
    assert.match(text, /1 uncommitted change will be lost:\s*notes\.txt/);
    assert.equal(existsSync(folder), true);

    const states = await session.execute("return window.__removalStates;");
    assert.ok(states.length > 0);
    for (const { text: shown, enabled } of states) {
      assert.doesNotMatch(shown, /\b0 drafts\b/, shown);
      if (enabled) {
        assert.ok(!shown.includes("(…)") && shown.includes("2 drafts, 1 pending deletion") && !shown.includes("Checking for commits"), shown);
      }
    }
    await session.screenshot("remove-counts-in");
    await page.click("dialogButton", "Remove");
    await session.waitFor("return !document.querySelector('dialog[open]');", 20000);
    assert.equal(existsSync(cloneFolder("octo", "site")), false);
  });

  for (const size of [
    { width: 800, height: 600 },
    { width: 1280, height: 800 },
  ]) {
    test(`with 25 commits, stashes and changed files, Cancel and Remove stay in view at ${size.width}×${size.height}; the listing scrolls`, async () => {
      await cloneHolding((clone) => {
        for (let i = 1; i <= 25; i++) {
          writeFileSync(join(clone, "log.txt"), `entry ${i}\n`);
          git(clone, "add", "log.txt");
          git(clone, "commit", "--quiet", "-m", `Local note ${i}`);
        }
        for (let i = 1; i <= 25; i++) {
          writeFileSync(join(clone, "README.md"), `# site ${i}\n`);
          git(clone, "stash", "push", "--quiet", "-m", `half-done ${i}`);
        }
        for (let i = 1; i <= 25; i++) writeFileSync(join(clone, `new-${i}.txt`), `${i}\n`);
      }, { size });
      await page.click("button", "Remove octo/site from list");
      const text = await session.waitFor(LISTED, 30000);
      assert.match(text, /25 commits that origin doesn't have will be lost:/);
      assert.match(text, /25 stashes will be lost:/);
      assert.match(text, /25 uncommitted changes will be lost:/);
      await session.waitFor("return [...document.querySelectorAll('dialog[open] button')].some((b) => b.textContent.trim() === 'Remove' && !b.disabled);", 20000);

      const seen = await session.execute(`const d = document.querySelector('dialog[open]');
        const shown = (label) => {
          const b = [...d.querySelectorAll('button')].find((e) => e.textContent.trim() === label);
          const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth && !!hit && b.contains(hit);
        };
        const body = document.getElementById(d.getAttribute('aria-describedby'));
        return { cancel: shown('Cancel'), remove: shown('Remove'), dialogScrolls: d.scrollHeight > d.clientHeight + 1,
          listingScrolls: body.scrollHeight > body.clientHeight, dialogFits: d.getBoundingClientRect().bottom <= window.innerHeight };`);
      await session.screenshot(`remove-long-listing-${size.width}`);
      assert.deepEqual(seen, { cancel: true, remove: true, dialogScrolls: false, listingScrolls: true, dialogFits: true });
      await page.click("dialogButton", "Cancel");
      assert.equal(existsSync(cloneFolder("octo", "site")), true);
    });
  }
});
