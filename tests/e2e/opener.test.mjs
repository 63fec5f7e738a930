// Opening pages in the user's browser: a fake browser registered as the https handler records
// what it is asked to open.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { OPENED, installFakeBrowser, opened } from "./lib/fake-browser.mjs";
import { Session, withScreenshot } from "./lib/webdriver.mjs";

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));
const call = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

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
