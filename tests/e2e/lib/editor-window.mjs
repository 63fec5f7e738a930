// The window tests' way into an editor: a clone configured with one project, the application
// started signed in on a screen, and looks at the grid's cells and rows and at the open dialog.
import { rmSync } from "node:fs";

import { ORIGINS, REPOS, SETTINGS, repoIdOf, seedClone, writeEditorSettings } from "./clones.mjs";
import { Page } from "./elements.mjs";
import { Session, useGhScenario } from "./webdriver.mjs";

const J = JSON.stringify;

/**
 * A clone of owner/name on `branch` holding `files`, with a bare origin (see `seedClone`),
 * managed and configured with one project on "locales" with an English source (plus `projectExtra`)
 * and `root` extras in the settings. Returns the clone's folder and its origin.
 */
export function seedProject({ owner, name, project, files, branch, originBranches, root, projectExtra = {} }) {
  const seeded = seedClone({ owner, name, files, branch, originBranches });
  const config = { projects: [{ name: project, localesDir: "locales", sourceLanguage: "en", ...projectExtra }] };
  writeEditorSettings({ owner, name, project, folder: seeded.folder, config, root });
  return seeded;
}

/** The route of `project`'s editor on `branch` of the clone in `folder`. */
export const editorPath = (folder, project, branch = "main") =>
  `/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(branch)}/project/${project}`;

/**
 * Starts the application with gh signed in and opens `path` once its start screen has settled.
 * `adopt` gets the session and a Page on it as soon as the session exists, so that a case which
 * fails while starting still closes it. Returns the session.
 */
export async function startApp(path, adopt) {
  useGhScenario("signed-in");
  const session = await Session.start();
  adopt(session, new Page(session));
  await session.waitPastStart();
  await session.navigate(`app://localhost${path}`);
  return session;
}

/** `startApp` on `project`'s editor of `branch`; waits until its rows are shown. */
export async function openEditor(folder, project, branch, adopt) {
  const session = await startApp(editorPath(folder, project, branch), adopt);
  await session.editorCounts();
}

/** The script expression of a grid cell's text box. */
export const cellBox = (cellKey) => `document.querySelector('[data-cell-key=${J(cellKey)}] textarea')`;

const openDialog = "document.querySelector('dialog[open]')";

/** Looks at the window of the session that `current` returns. */
export function windowLooks(current) {
  return {
    /** Types `text` into a cell's text box (the driver focuses it first; nothing blurs it after). */
    async typeInCell(cellKey, text) {
      const el = await current().waitFor(`return ${cellBox(cellKey)};`);
      await new Page(current()).type(Object.values(el)[0], text);
    },
    cellValue: (cellKey) => current().execute(`return ${cellBox(cellKey)}?.value ?? null;`),
    rowShown: (rowId) => current().execute(`return document.querySelector('[data-row-id=${J(rowId)}]') !== null;`),
    dialogText: () => current().execute(`return ${openDialog}?.innerText ?? '';`),
    waitForDialogText: (text, timeoutMs = 20000) =>
      current().waitFor(`return (${openDialog}?.innerText ?? '').includes(${J(text)});`, timeoutMs),
  };
}

/** Removes the settings, the managed clones and their origins, and the gh scenario. */
export function removeEditorState() {
  rmSync(SETTINGS, { force: true });
  rmSync(REPOS, { recursive: true, force: true });
  rmSync(ORIGINS, { recursive: true, force: true });
  useGhScenario(null);
}
