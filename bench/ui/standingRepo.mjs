// What the web-view benchmarks share around the standing project: its configuration, starting the
// window on it, and a bare read of its files from the page.
import { interfaceBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { DRIVER_URL, Session, useGhScenario } from "../../tests/e2e/lib/webdriver.mjs";

export const PROJECT = { name: "app", localesDir: "src/locales", sourceLanguage: "en", format: { nested: true, keySeparator: "." } };

/** Starts the window with a long script timeout and waits until its start screen has settled. */
export async function startAt(path, binary = undefined) {
  useGhScenario("signed-in");
  const session = await Session.start([], { binary });
  await fetch(DRIVER_URL + session.path("/timeouts"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ script: 600000 }),
  });
  await session.waitFor("return location.pathname !== '/' && location.pathname !== '/env-check' && !!document.querySelector('main');", 30000);
  return session;
}

const BULK_GLOBAL = "TolvaneBulk";

/** Puts the interface's own bulk path on the page, for BARE_READ. */
export async function loadBulkPath(session) {
  await session.execute(`${await interfaceBundle("shell/bulk.ts", BULK_GLOBAL)}\nreturn true;`);
}

/** A page script: read_locale_files of args[0] the way the editor reads it (the bulk path), then JSON.parse of every file; keeps the files as window.__benchFiles. Needs loadBulkPath first. */
export const BARE_READ = `
  const t0 = performance.now();
  const files = await window.${BULK_GLOBAL}.invokeBulk("read_locale_files", args[0]);
  const read = performance.now() - t0;
  const t1 = performance.now();
  for (const f of files) JSON.parse(f.contents);
  const parse = performance.now() - t1;
  window.__benchFiles = files;
  return { read, parse };`;
