// What the web-view benchmarks share around the standing project: its configuration, starting the
// window on it, and a bare read of its files from the page.
import { DRIVER_URL, Session, useGhScenario } from "../../tests/e2e/lib/webdriver.mjs";

export const PROJECT = { name: "app", localesDir: "src/locales", sourceLanguage: "en", format: { nested: true, keySeparator: "." } };

/** Starts the window with a long script timeout and waits until its start screen has settled. */
export async function startAt(path) {
  useGhScenario("signed-in");
  const session = await Session.start();
  await fetch(DRIVER_URL + session.path("/timeouts"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ script: 600000 }),
  });
  await session.waitFor("return location.pathname !== '/' && location.pathname !== '/env-check' && !!document.querySelector('main');", 30000);
  return session;
}

/** A page script: read_locale_files of args[0] from the page, then JSON.parse of every file; keeps the files as window.__benchFiles. */
export const BARE_READ = `
  const t0 = performance.now();
  const files = await window.__TOLVANE_IPC__.invoke("read_locale_files", args[0]);
  const read = performance.now() - t0;
  const t1 = performance.now();
  for (const f of files) JSON.parse(f.contents);
  const parse = performance.now() - t1;
  window.__benchFiles = files;
  return { read, parse };`;
