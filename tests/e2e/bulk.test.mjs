// The bulk path for large results and arguments, driven in the real window: the same answers and
// errors as the script-message reply, and no command for a page of another origin.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";

import { git } from "./lib/clones.mjs";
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
    // Writes keep a record of what they change in the repository's git folder.
    mkdirSync(REPO, { recursive: true });
    git(REPO, "init", "-q");
    write("src/locales/de/common.json", '{\r\n  "greeting": "Grüße — ✓ 日本語 🎉"\r\n}\r\n');
    write("src/locales/en/common.json", '{\n  "greeting": "Hello"\n}\n');
    write("src/locales/en/empty.json", "");
    write("src/locales/pt-BR/admin.json", '{"a":"ação"}');
    write("bad/de/common.json", Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]));
    // Large enough to come compressed, with its headers read across the two origins.
    write("big/de/large.json", JSON.stringify(Object.fromEntries(Array.from({ length: 4000 }, (_, i) => [`key${i}`, `Wert ${i} — ü`])), null, 2));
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

    const large = await bothPaths("read_locale_files", { repoPath: REPO, localesDir: "big", sourceLanguage: "en" });
    assert.ok(large.reply.value?.[0]?.contents.length > 64 * 1024, JSON.stringify(large.reply).slice(0, 200));
    assert.equal(JSON.stringify(large.bulk.value), JSON.stringify(large.reply.value));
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

  test("write_locale_files sends its texts as a frame and writes what the reply path writes", async () => {
    const before = '{\n  "greeting": "Hello"\n}\n';
    write("w/de/common.json", before);
    let text = "{\r\n";
    for (let i = 0; text.length < 50000; i++) text += `  "k${i}": "Grüße — ✓ 日本語 🎉 \\"${i}\\"",\r\n`;
    text += '  "end": 1\r\n}';
    const files = (contents, expectedContents) => ({ repoPath: REPO, files: [{ path: "w/de/common.json", contents, expectedContents }] });
    const r = await session.run(
      `const [there, next] = args;
       const sent = [];
       const realFetch = window.fetch;
       window.fetch = (url, init) => { sent.push(init.headers?.["Content-Type"] ?? null); return realFetch(url, init); };
       try {
         return {
           bulk: await ${BULK_GLOBAL}.invokeBulk("write_locale_files", there),
           reply: await window.__TOLVANE_IPC__.invoke("write_locale_files", next),
           sent,
         };
       } finally {
         window.fetch = realFetch;
       }`,
      files(text, before),
      files(before, text),
    );
    assert.deepEqual(r.value, { bulk: null, reply: null, sent: ["application/vnd.tolvane.frame"] }, JSON.stringify(r).slice(0, 500));
    // The reply path's write expected exactly what the frame had written.
    assert.equal(readFileSync(join(REPO, "w/de/common.json"), "utf8"), before);
    const bulkOnly = await session.run(`return await ${BULK_GLOBAL}.invokeBulk("write_locale_files", args[0]);`, files(text, before));
    assert.deepEqual(bulkOnly, { value: null });
    assert.equal(readFileSync(join(REPO, "w/de/common.json"), "utf8"), text);
  });

  test("write_locale_files fails the same way on both paths and leaves the file alone", async () => {
    const before = '{\n  "a": 1\n}\n';
    write("w/fr/common.json", before);
    const long = "x".repeat(5000);
    const one = (file) => ({ repoPath: REPO, files: [file] });
    const cases = [
      ["a file that changed on disk", one({ path: "w/fr/common.json", contents: long, expectedContents: long })],
      ["a path out of the repository", one({ path: "../outside.json", contents: long })],
      ["a file without contents", one({ path: "w/fr/common.json", expectedContents: long })],
      ["a text with a lone surrogate", one({ path: "w/fr/common.json", contents: long + "\ud800", expectedContents: before })],
      ["no files", { repoPath: REPO }],
    ];
    for (const [label, args] of cases) {
      const { reply, bulk } = await bothPaths("write_locale_files", args);
      assert.ok("thrown" in reply, `${label}: ${JSON.stringify(reply).slice(0, 300)}`);
      assert.deepEqual(bulk, reply, label);
      assert.equal(readFileSync(join(REPO, "w/fr/common.json"), "utf8"), before, label);
    }
    assert.ok(!existsSync(join(dirname(REPO), "outside.json")));
    // With the cause gone, the call writes.
    const retried = await session.run(
      `return await ${BULK_GLOBAL}.invokeBulk("write_locale_files", args[0]);`,
      one({ path: "w/fr/common.json", contents: long, expectedContents: before }),
    );
    assert.deepEqual(retried, { value: null });
    assert.equal(readFileSync(join(REPO, "w/fr/common.json"), "utf8"), long);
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
         const res = await fetch("app://ipc.localhost/ipc/log_event", { method: "POST", body: JSON.stringify({ level: "warn", message: args[0] }) });
         return { origin, status: res.status, body: await res.text() };
       } catch (e) {
         return { origin, error: String(e) };
       }`,
      foreign,
    );
    await session.switchToFrame(null);
    assert.equal(fromFrame.value.origin, "null", JSON.stringify(fromFrame));
    assert.notEqual(fromFrame.value.status, 200, JSON.stringify(fromFrame));

    // A call that names no origin (WebKit names none on a request to the page's own origin) is
    // refused too; the app's own page runs the same command on the bulk origin, where it names its own.
    const unnamed = `bulk-unnamed-${process.pid}-${Date.now()}`;
    const calls = await session.run(
      `const post = async (url, message) => {
         const res = await fetch(url, { method: "POST", body: JSON.stringify({ level: "warn", message }) });
         return [res.status, await res.text()];
       };
       return [await post("app://localhost/ipc/log_event", args[0]), await post("app://ipc.localhost/ipc/log_event", args[1])];`,
      unnamed,
      own,
    );
    assert.deepEqual(calls.value, [[403, '"bulk calls are accepted only from the application\'s own page"'], [200, "null"]]);
    const end = Date.now() + 5000;
    while (!(await logText()).includes(own) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    const text = await logText();
    assert.ok(text.includes(own), "the own page's call was not logged");
    assert.ok(!text.includes(foreign), "the foreign page's call ran");
    assert.ok(!text.includes(unnamed), "the call without an origin ran");
  });

  test("a page of another origin cannot write a file with a frame", async () => {
    const before = '{"kept": true}\n';
    write("w/it/common.json", before);
    await session.run(`
      document.querySelectorAll("iframe").forEach((f) => f.remove());
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.src = "/bulk-write-origin-probe";
      const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
      document.body.appendChild(frame);
      await loaded;`);
    await session.switchToFrame(0);
    const fromFrame = await session.run(
      `const [repoPath] = args;
       const text = new TextEncoder().encode("{}");
       const index = new TextEncoder().encode(JSON.stringify({ args: { repoPath, files: [{ path: "w/it/common.json", contents: null }] }, texts: [["/files/0/contents", text.length]] }));
       const body = new Uint8Array(4 + index.length + text.length);
       new DataView(body.buffer).setUint32(0, index.length, true);
       body.set(index, 4);
       body.set(text, 4 + index.length);
       try {
         const res = await fetch("app://ipc.localhost/ipc/write_locale_files", { method: "POST", body, headers: { "Content-Type": "application/vnd.tolvane.frame" } });
         return { origin: self.origin, status: res.status };
       } catch (e) {
         return { origin: self.origin, error: String(e) };
       }`,
      REPO,
    );
    await session.switchToFrame(null);
    assert.equal(fromFrame.value.origin, "null", JSON.stringify(fromFrame));
    assert.notEqual(fromFrame.value.status, 200, JSON.stringify(fromFrame));
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(readFileSync(join(REPO, "w/it/common.json"), "utf8"), before);
  });
});
