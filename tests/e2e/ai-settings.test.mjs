// The settings screen through the real window: the AI key stored in the session's Secret Service,
// tested against the Gemini fake, cleared; the auto-suggest switch in settings.json; the key in no log.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { readSettings, SETTINGS, waitForSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { requestMark, resetGemini, scriptGemini } from "./lib/gemini.mjs";
import { Session, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const KEY = `settings-key-${process.pid}-never-logged`;
const J = JSON.stringify;

let session;
let page;
const fileMark = requestMark();
const test = ownSessionPerCase(() => session, () => (session = undefined));
const call = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);
const waitForText = (text, timeoutMs = 10000) => session.waitFor(`return document.body.innerText.includes(${J(text)});`, timeoutMs);
const saveDisabled = () => session.execute("return document.querySelector('form button[type=submit]').disabled;");

async function openSettings() {
  useGhScenario("signed-in");
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await session.navigate("app://localhost/settings");
  await waitForText("AI provider key");
}

describe("the settings screen", () => {
  after(() => {
    resetGemini();
    fileMark.restore();
    rmSync(SETTINGS, { force: true });
    useGhScenario(null);
  });

  test("store a key, test it, see a rejected key, clear it; the form comes back after a restart", async () => {
    await openSettings();
    await call("clear_ai_key", { provider: "gemini" });
    await session.navigate("app://localhost/settings");
    const field = await page.find("field", "API key");
    assert.equal(await saveDisabled(), true);
    await page.type(field, `  ${KEY}  `);
    assert.equal(await saveDisabled(), false);
    await page.click("button", "Save");
    await waitForText("••••••••••");
    assert.deepEqual(await call("has_ai_key", { provider: "gemini" }), { value: true });

    const mark = requestMark();
    await page.click("button", "Test connection");
    await waitForText("Connection works.");
    assert.equal(mark.since().length, 1);

    scriptGemini({ status: 400, errorMessage: "API key not valid. Please pass a valid API key." });
    await page.click("button", "Test connection");
    await waitForText("Unexpected error: Invalid API key. Update it in Settings.");
    assert.equal(await session.execute("return document.body.innerText.includes('Connection works.');"), false);

    await page.click("button", "Clear");
    await waitForText("Remove the saved AI provider key?");
    await page.click("button", "Yes, remove");
    await page.find("field", "API key");
    assert.deepEqual(await call("has_ai_key", { provider: "gemini" }), { value: false });
    await session.close();

    await openSettings();
    await page.find("field", "API key");
    assert.equal(await session.execute("return document.body.innerText.includes('••••••••••');"), false);
  });

  test("the switch lands in settings.json and no log line holds the key", async () => {
    await openSettings();
    const before = readSettings().root.aiAutoSuggestEmpty;
    await page.click("button", "Auto-suggest empty cells");
    await waitForSettings((s) => s.root.aiAutoSuggestEmpty === !before);
    await session.waitFor(`return document.querySelector('[role=switch]').getAttribute('aria-checked') === ${J(String(!before))};`);
    await page.click("button", "Auto-suggest empty cells");
    await waitForSettings((s) => s.root.aiAutoSuggestEmpty === before);

    const logs = join(process.env.XDG_DATA_HOME, "tolvane", "logs");
    const text = readdirSync(logs).map((f) => readFileSync(join(logs, f), "utf8")).join("");
    assert.ok(text.length > 0, "the trace log is written");
    assert.equal(text.includes(KEY), false, "the key is in a log line");
  });
});
