// The key-value store shared by the page and the back end, driven through the real executable.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { DATA_HOME, Session, withScreenshot } from "./lib/webdriver.mjs";

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));
const APP_DATA = join(DATA_HOME, "io.brindlecot.tolvane");

const call = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

// The write lands about 100 ms after the change, but the synced write can lag far behind that
// while the machine is busy with parallel builds; the wait ends as soon as the file matches, so
// a long deadline costs nothing when all is well.
async function waitForFile(file, predicate, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let text = null;
  while (Date.now() < end) {
    text = existsSync(file) ? readFileSync(file, "utf8") : null;
    if (text !== null) {
      try {
        if (predicate(JSON.parse(text))) return JSON.parse(text);
      } catch {
        // a reader may meet the file between two writes of the test itself; try again
      }
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${file} never matched; last contents: ${text}`);
}

describe("the shared store", () => {
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session?.close();
  });

  test("a value the page sets is the open instance's value, not the file's, and reaches the file by itself", async () => {
    const file = join(APP_DATA, "settings.json");
    const probe = { managedClones: [{ owner: "octo", name: "hello" }], marker: `${process.pid}-${Date.now()}` };

    const first = await call("plugin:store|load", { path: "settings.json" });
    assert.equal(typeof first.value, "number", JSON.stringify(first));
    assert.deepEqual(await call("plugin:store|set", { rid: first.value, key: "e2eProbe", value: probe }), { value: null });

    // Put something else into the file behind the store's back: a second opening of the same path
    // must still answer from the one open instance.
    mkdirSync(APP_DATA, { recursive: true });
    writeFileSync(file, JSON.stringify({ e2eProbe: "from the file" }));
    const second = await call("plugin:store|load", { path: "settings.json" });
    assert.deepEqual(await call("plugin:store|get", { rid: second.value, key: "e2eProbe" }), { value: [probe, true] });
    const found = await call("plugin:store|get_store", { path: "settings.json" });
    assert.deepEqual(await call("plugin:store|get", { rid: found.value, key: "e2eProbe" }), { value: [probe, true] });

    // 100 ms after the last change the store writes the whole instance without being asked.
    await call("plugin:store|set", { rid: second.value, key: "e2eSecond", value: 2 });
    const onDisk = await waitForFile(file, (j) => j.e2eSecond === 2);
    assert.deepEqual(onDisk.e2eProbe, probe);

    assert.deepEqual(await call("plugin:store|get", { rid: first.value, key: "absent" }), { value: [null, false] });
    assert.deepEqual(await call("plugin:resources|close", { rid: second.value }), { value: null });
    assert.deepEqual(await call("plugin:store|has", { rid: first.value, key: "e2eProbe" }), { value: true });
  });

  test("an explicit save and a reload round-trip through the file", async () => {
    const file = join(APP_DATA, "prefs.json");
    const rid = (await call("plugin:store|load", { path: "prefs.json" })).value;
    await call("plugin:store|set", { rid, key: "theme", value: "dark" });
    assert.deepEqual(await call("plugin:store|save", { rid }), { value: null });
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { theme: "dark" });

    writeFileSync(file, JSON.stringify({ theme: "light", extra: 1 }));
    assert.deepEqual(await call("plugin:store|reload", { rid }), { value: null });
    assert.deepEqual(await call("plugin:store|entries", { rid }), { value: [["extra", 1], ["theme", "light"]] });
  });

  test("a store is a plain file name in the data folder: a path that leads anywhere else is refused and writes nothing", async () => {
    const outside = join(process.env.TOLVANE_E2E_TMP ?? DATA_HOME, "store-escape.json");
    mkdirSync(join(APP_DATA, "sub"), { recursive: true });
    for (const path of [outside, "../store-escape.json", "sub/inner.json", "./settings.json", ".."]) {
      for (const command of ["load", "get_store"]) {
        const r = await call(`plugin:store|${command}`, { path });
        // Were the store opened, a change would reach its file within 100 ms.
        if (typeof r.value === "number") await call("plugin:store|set", { rid: r.value, key: "escaped", value: true });
        assert.equal(typeof r.thrown, "string", `${command} ${path}: ${JSON.stringify(r)}`);
        assert.match(r.thrown, /`path`.*plain file name/, path);
      }
    }
    await new Promise((r) => setTimeout(r, 300));
    for (const file of [outside, join(DATA_HOME, "store-escape.json"), join(APP_DATA, "sub", "inner.json")]) {
      assert.ok(!existsSync(file), file);
    }
  });

  test("a corrupt store file fails the load with the parse error and is left as it was", async () => {
    const file = join(APP_DATA, "broken.json");
    mkdirSync(APP_DATA, { recursive: true });
    writeFileSync(file, '{"root": ');
    const r = await call("plugin:store|load", { path: "broken.json" });
    assert.equal(typeof r.thrown, "string", JSON.stringify(r));
    assert.match(r.thrown, /parse store file/);
    assert.equal(readFileSync(file, "utf8"), '{"root": ');
  });
});
