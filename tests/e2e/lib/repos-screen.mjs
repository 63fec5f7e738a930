// The repositories screen as the clone tests use it: origins the fake gh clones from, the screen
// itself, the Add form and the wizard a new clone lands on.
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";

import { ORIGINS, git, seedRepository } from "./clones.mjs";

const FIELD = "Repository URL or owner/name";

/** A bare origin for owner/name holding one commit "Seed", where the fake ssh serves it. */
export function makeOrigin(owner, name) {
  const work = seedRepository({ owner: "seed", name, files: { "README.md": `# ${name}\n` } });
  const origin = join(ORIGINS, owner.toLowerCase(), `${name.toLowerCase()}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(work, "push", "--quiet", origin, "main");
  rmSync(work, { recursive: true, force: true });
  return origin;
}

/** Waits until `session` shows the repositories screen. */
export const onRepos = (session) =>
  session.waitFor("return location.pathname === '/repos' && document.body.innerText.includes('Add a repository');", 20000);

/** Pastes `text` into the field and presses Add. */
export async function addRepository(page, text) {
  await page.replaceText("field", [FIELD], text);
  await page.click("button", "Add");
}

/** Waits until `session` shows the configuration wizard of the clone in `folder`. */
export const wizardOf = (session, folder) =>
  session.waitFor(
    `return location.pathname === '/repo/' + ${JSON.stringify(Buffer.from(folder).toString("base64url"))} &&
       document.body.innerText.includes('Set up project config');`,
    30000,
  );

/** Clicks `branch` in the overview's branch list: the local branch once the app has checked it out, origin's before. */
export async function clickOverviewBranch(session, branch) {
  const link = `(document.querySelector('[data-branch=${JSON.stringify(branch)}]') ?? document.querySelector('[data-branch=${JSON.stringify(`origin/${branch}`)}]'))`;
  await session.waitFor(`return !!${link};`, 20000);
  await session.execute(`${link}.click(); return null;`);
}
