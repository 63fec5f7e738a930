// The bulk path for large results, driven in the real window: the same answers and errors as
// the script-message reply, and no command for a page of another origin.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";

import { interfaceBundle } from "./lib/model-bundle.mjs";
import { DATA_HOME, Session, withScreenshot } from "./lib/webdriver.mjs";

const BULK_GLOBAL = "TolvaneBulk";
const REPO = join(process.env.TOLVANE_E2E_TMP ?? "/tmp", "bulk-repo");

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));

function write(rel, bytes) {
  const p = join(REPO, rel);
  mkdirSync(dirname(p), { recursive: true });
  writeFileSync(p, bytes);
}

// The same call over both paths, in the page: {reply, bulk}, each {value} or {thrown}.
async function bothPaths(cmd, args) {
  const r = await session.run(
    `const settle = (p) => p.then((value) => ({ value }), (thrown) => ({ thrown: thrown instanceof Error ? "Error: " + thrown.message : thrown }));
     return {
       reply: await settle(window.__TOLVANE_IPC__.invoke(args[0], args[1])),
       bulk: await settle(${BULK_GLOBAL}.invokeBulk(args[0], args[1])),
     };`,
    cmd,
    args,
  );
  assert.ok(r.value, JSON.stringify(r));
  return r.value;
}

async function logText() {
  const file = join(DATA_HOME, "tolvane", "logs", `app.log.${new Date().toISOString().slice(0, 10)}`);
  return existsSync(file) ? readFileSync(file, "utf8") : "";
}

describe("the bulk path", () => {
  before(async () => {
    rmSync(REPO, { recursive: true, force: true });
    write("src/locales/de/common.json", '{\r\n  "greeting": "Grüße — ✓ 日本語 🎉"\r\n}\r\n');
    write("src/locales/en/common.json", '{\n  "greeting": "Hello"\n}\n');
    write("src/locales/en/empty.json", "");
    write("src/locales/pt-BR/admin.json", '{"a":"ação"}');
    write("bad/de/common.json", Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]));
    session = await Session.start();
    const loaded = await session.execute(`${await interfaceBundle("shell/bulk.ts", BULK_GLOBAL)}\nreturn typeof ${BULK_GLOBAL}.invokeBulk;`);
    assert.equal(loaded, "function");
  });
  after(async () => {
    await session?.close();
    rmSync(REPO, { recursive: true, force: true });
  });

  test("read_locale_files gives exactly what the reply path gives", async () => {
    const { reply, bulk } = await bothPaths("read_locale_files", { repoPath: REPO, localesDir: "src/locales", sourceLanguage: "en" });
    assert.ok(Array.isArray(reply.value), JSON.stringify(reply));
    assert.deepEqual(
      reply.value.map((f) => f.path),
      ["src/locales/de/common.json", "src/locales/en/common.json", "src/locales/en/empty.json", "src/locales/pt-BR/admin.json"],
    );
    assert.equal(reply.value[0].contents, '{\r\n  "greeting": "Grüße — ✓ 日本語 🎉"\r\n}\r\n');
    // Same records, same member order.
    assert.equal(JSON.stringify(bulk.value), JSON.stringify(reply.value));
  });

  test("fails the same way on the reply path and the bulk path", async () => {
    const cases = [
      ["an invalid UTF-8 file", "read_locale_files", { repoPath: REPO, localesDir: "bad", sourceLanguage: "en" }],
      ["an absolute locales folder", "read_locale_files", { repoPath: REPO, localesDir: "/etc", sourceLanguage: "en" }],
      ["a missing argument", "read_locale_files", { repoPath: REPO, sourceLanguage: "en" }],
      ["an argument of the wrong type", "read_locale_files", { repoPath: REPO, localesDir: 3, sourceLanguage: "en" }],
      ["an unknown command", "read_all_the_files", {}],
    ];
    for (const [label, cmd, args] of cases) {
      const { reply, bulk } = await bothPaths(cmd, args);
      assert.ok("thrown" in reply, `${label}: ${JSON.stringify(reply)}`);
      assert.deepEqual(bulk, reply, label);
    }
    const { reply } = await bothPaths("read_locale_files", cases[0][2]);
    assert.deepEqual(reply.thrown, {
      kind: "io",
      path: join(REPO, "bad/de/common.json"),
      message: "stream did not contain valid UTF-8",
    });
  });

  test("a page of another origin cannot run a command", async () => {
    const own = `bulk-own-${process.pid}-${Date.now()}`;
    const foreign = `bulk-foreign-${process.pid}-${Date.now()}`;
    // A sandboxed frame has an opaque origin of its own: its requests carry "Origin: null".
    await session.run(`
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.src = "/bulk-origin-probe";
      const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
      document.body.appendChild(frame);
      await loaded;`);
    await session.switchToFrame(0);
    const fromFrame = await session.run(
      `const origin = self.origin;
       try {
         const res = await fetch("app://localhost/ipc/log_event", { method: "POST", body: JSON.stringify({ level: "warn", message: args[0] }) });
         return { origin, status: res.status, body: await res.text() };
       } catch (e) {
         return { origin, error: String(e) };
       }`,
      foreign,
    );
    await session.switchToFrame(null);
    assert.equal(fromFrame.value.origin, "null", JSON.stringify(fromFrame));
    assert.notEqual(fromFrame.value.status, 200, JSON.stringify(fromFrame));

    // The app's own page runs the same command over the same path.
    const ownCall = await session.run(
      `const res = await fetch("app://localhost/ipc/log_event", { method: "POST", body: JSON.stringify({ level: "warn", message: args[0] }) });
       return [res.status, await res.text()];`,
      own,
    );
    assert.deepEqual(ownCall.value, [200, "null"]);
    const end = Date.now() + 5000;
    while (!(await logText()).includes(own) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    const text = await logText();
    assert.ok(text.includes(own), "the own page's call was not logged");
    assert.ok(!text.includes(foreign), "the foreign page's call ran");
  });
});
