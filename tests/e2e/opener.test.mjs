// Opening pages in the user's browser: a fake browser registered as the https handler records
// what it is asked to open. Besides the opener plugin, a link the user clicks in the window opens
// there; nothing a script or a subframe starts does.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { Page } from "./lib/elements.mjs";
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

  test("a link the user clicks in the window opens in the browser; a script's or a subframe's navigation does not", async () => {
    rmSync(OPENED, { force: true });
    const page = new Page(session);
    const url = (name) => `https://example.org/${name}`;
    // Links and buttons built from args[0], one [tag, text, attributes, frame?] each.
    const made = await session.run(
      `const make = (doc, [tag, text, attributes]) => {
         const el = doc.createElement(tag);
         el.textContent = text;
         for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, value);
         return el;
       };
       // Above whatever the app shows meanwhile (a loading veil of a screen left open by another
       // file's settings would take the clicks).
       const box = document.createElement("div");
       box.style.cssText = "position: fixed; top: 0; left: 0; z-index: 2147483647; background: white;";
       document.body.append(box);
       const frame = document.createElement("iframe");
       frame.src = "/link-frame-probe";
       const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
       box.append(frame);
       await loaded;
       for (const item of args[0]) (item[3] ? frame.contentDocument.body : box).append(make(item[3] ? frame.contentDocument : document, item), " ");
       return frame.contentDocument.querySelectorAll("a").length;`,
      [
        ["a", "user click", { href: url("user-click") }],
        ["a", "user new window", { href: url("user-new-window"), target: "_blank" }],
        ["a", "script click", { href: url("script-click") }],
        ["button", "jump", { onclick: `location.href = ${JSON.stringify(url("script-in-handler"))}` }],
        ["button", "pop", { onclick: `window.open(${JSON.stringify(url("script-open"))})` }],
        ["a", "frame click", { href: url("frame-click") }, true],
        ["a", "frame new window", { href: url("frame-new-window"), target: "_blank" }, true],
        ["a", "frame top", { href: url("frame-top"), target: "_top" }, true],
      ],
    );
    assert.deepEqual(made, { value: 3 });

    // Navigations that scripts start, with and without the user's click around them.
    await session.execute(`[...document.querySelectorAll("a")].find((a) => a.textContent === "script click").click();`);
    await session.execute(`location.href = ${JSON.stringify(url("script-location"))};`);
    await page.click("button", "jump");
    await page.click("button", "pop");
    // The user's clicks in a subframe, on its own links and on links that target the window.
    await session.switchToFrame(0);
    for (const label of ["frame click", "frame new window", "frame top"]) await page.click("button", label);
    await session.switchToFrame(null);

    // The user's own clicks in the window come last: nothing refused may show up beside them.
    await page.click("button", "user click");
    await page.click("button", "user new window");
    await opened(2);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual((await opened(2)).sort(), [url("user-click"), url("user-new-window")]);
  });
});
