// Opening pages in the user's browser: a fake browser registered as the https handler records
// what it is asked to open.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { Session, withScreenshot } from "./lib/webdriver.mjs";

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));
const call = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

const ROOT = join(process.env.TOLVANE_E2E_TMP, "fake-browser");
const OPENED = join(ROOT, "opened.txt");

// Registers the fake browser for http and https in the per-user folders the application reads.
function installFakeBrowser() {
  mkdirSync(ROOT, { recursive: true });
  const script = join(ROOT, "fake-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${OPENED}'\n`);
  chmodSync(script, 0o755);
  const apps = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, "tolvane-e2e-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=E2E Browser",
      `Exec=${script} %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, "mimeapps.list"),
    [
      "[Default Applications]",
      "x-scheme-handler/http=tolvane-e2e-browser.desktop",
      "x-scheme-handler/https=tolvane-e2e-browser.desktop",
      "",
    ].join("\n"),
  );
}

async function opened(count, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let lines = [];
  while (Date.now() < end) {
    lines = existsSync(OPENED) ? readFileSync(OPENED, "utf8").split("\n").filter(Boolean) : [];
    if (lines.length >= count) return lines;
    await new Promise((r) => setTimeout(r, 50));
  }
  return lines;
}

describe("opening URLs", () => {
  before(async () => {
    installFakeBrowser();
    rmSync(OPENED, { force: true });
    session = await Session.start();
  });
  after(async () => {
    await session?.close();
  });

  test("hands an https URL to the user's browser", async () => {
    const url = "https://github.com/octo/hello/compare/main...feature?expand=1";
    assert.deepEqual(await call("plugin:opener|open", { url }), { value: null });
    assert.deepEqual(await opened(1), [url]);
  });

  test("refuses a file URL, a bare path and a script URL without starting anything", async () => {
    for (const url of ["file:///etc/passwd", "/etc/passwd", "javascript:alert(1)"]) {
      const r = await call("plugin:opener|open", { url });
      assert.equal(typeof r.thrown, "string", `${url}: ${JSON.stringify(r)}`);
      assert.match(r.thrown, /^Cannot open URL: /, url);
    }
    // One more accepted URL marks the end: nothing refused may show up before it.
    const marker = "http://example.org/after-refusals";
    assert.deepEqual(await call("plugin:opener|open", { url: marker }), { value: null });
    const lines = await opened(2);
    assert.deepEqual(lines.slice(1), [marker]);
  });
});
