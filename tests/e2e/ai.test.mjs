// The AI commands through the bridge of the real executable: the key in the session's Secret
// Service (gnome-keyring, started by run.sh) and Gemini answered by the loopback fake.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";

import { Session, withScreenshot } from "./lib/webdriver.mjs";

const KEY = `e2e-key-${process.pid}-not-in-any-file`;
const TMP = process.env.TOLVANE_E2E_TMP;
const REQUEST_LOG = process.env.TOLVANE_FAKE_GEMINI_LOG;

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));
const call = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

/// Every file under `dir` (the keyring's own folder aside) whose bytes hold `needle`.
function filesHolding(dir, needle) {
  const found = [];
  if (!existsSync(dir)) return found;
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const st = statSync(path);
    if (st.isDirectory()) {
      if (name !== "keyrings") found.push(...filesHolding(path, needle));
    } else if (st.isFile() && readFileSync(path).includes(needle)) {
      found.push(path);
    }
  }
  return found;
}

describe("AI through the bridge", () => {
  after(async () => {
    await session?.close();
  });

  test("store the key, see it after a restart, suggest, chat with a channel, clear it", async () => {
    session = await Session.start();
    assert.deepEqual(await call("has_ai_key", { provider: "gemini" }), { value: false });
    assert.deepEqual(await call("set_ai_key", { provider: "gemini", key: `  ${KEY}\n` }), { value: null });
    await session.close();

    session = await Session.start();
    assert.deepEqual(await call("has_ai_key", { provider: "gemini" }), { value: true });

    const req = {
      provider: "gemini", sourceLang: "en", targetLang: "fr", sourceText: "Hello",
      keyPath: "greeting", namespace: "common",
    };
    assert.deepEqual(await call("ai_suggest", { req }), { value: { text: "fake: Hello" } });
    const batch = await call("ai_suggest_batch", {
      req: { ...req, items: [{ sourceText: "One", keyPath: "a", namespace: "n" }, { sourceText: "Two", keyPath: "b", namespace: "n" }] },
    });
    assert.deepEqual(batch, { value: { texts: ["fake: One", "fake: Two"] } });

    const chat = await session.run(`
      const ipc = window.__TOLVANE_IPC__;
      const events = [];
      const id = ipc.registerChannel((e) => events.push(e));
      const response = await ipc.invoke("ai_chat", {
        req: { provider: "gemini", messages: [{ role: "user", text: "hi" }] },
        onEvent: "__CHANNEL__:" + id,
      });
      ipc.unregisterChannel(id);
      return { events, response };`);
    const { events, response } = chat.value;
    assert.deepEqual(events.at(-1), { kind: "done" });
    assert.equal(events.filter((e) => e.kind === "textDelta").map((e) => e.text).join(""), "fake reply 1 reply 2");
    assert.deepEqual(response, { text: "fake reply 1 reply 2", toolCalls: [] });

    assert.deepEqual(await call("clear_ai_key", { provider: "gemini" }), { value: null });
    assert.deepEqual(await call("has_ai_key", { provider: "gemini" }), { value: false });
    const noKey = await call("ai_suggest", { req });
    assert.deepEqual(noKey.thrown, { kind: "unexpected", message: "AI key not configured. Open Settings to add one." });
  });

  test("a chat thread is written, read back byte for byte and deleted", async () => {
    const scopeKey = "/repos/octo/hello::main::web";
    const contents = JSON.stringify({ updatedAt: "2024-05-01T12:34:56.789Z", messages: [] });
    assert.deepEqual(await call("read_chat_thread", { scopeKey }), { value: null });
    assert.deepEqual(await call("write_chat_thread", { scopeKey, contents }), { value: null });
    assert.deepEqual(await call("read_chat_thread", { scopeKey }), { value: contents });
    const bad = await call("write_chat_thread", { scopeKey, contents: "{" });
    assert.equal(bad.thrown.kind, "unexpected");
    assert.match(bad.thrown.message, /^chat thread is not valid JSON: /);
    assert.deepEqual(await call("delete_chat_thread", { scopeKey }), { value: null });
    assert.deepEqual(await call("read_chat_thread", { scopeKey: "  " }).then((r) => r.thrown), {
      kind: "unexpected", message: "chat thread scope key is empty",
    });
  });

  test("the key travels only in its header and is in no log or file", async () => {
    const requests = readFileSync(REQUEST_LOG, "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.ok(requests.length >= 3, JSON.stringify(requests));
    const hash = createHash("sha256").update(KEY).digest("hex");
    for (const r of requests) {
      assert.equal(r.keySha256, hash, JSON.stringify(r));
      assert.ok(!r.path.includes(KEY) && !r.query.includes(KEY), JSON.stringify(r));
    }
    // The filter admits debug events (run.sh sets trace), so the client's redacted line is there.
    const logs = join(process.env.XDG_DATA_HOME, "tolvane", "logs");
    const end = Date.now() + 15000;
    const logText = () => readdirSync(logs).map((f) => readFileSync(join(logs, f), "utf8")).join("");
    while (!logText().includes("generateContent?key=<redacted>") && Date.now() < end) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(logText().includes("generateContent?key=<redacted>"), "the suggestion's debug line is logged");
    assert.deepEqual(filesHolding(TMP, KEY), []);
  });
});
