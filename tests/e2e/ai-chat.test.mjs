// The AI chat panel through the real window: a scripted turn of the Gemini fake that reads and
// writes through the tools, the thread kept across a restart and discarded by "New chat", a check
// that adds nothing to the draft answer, and a reply whose Markdown carries HTML, an image and links.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe } from "node:test";

import { aiSessionPerCase, removeAiFileState, startEditor } from "./lib/ai-editor.mjs";
import { APP_DATA, freshRepository, waitForSettings, writeEditorSettings } from "./lib/clones.mjs";
import { installFakeBrowser, opened } from "./lib/fake-browser.mjs";
import { geminiRequests, requestMark, scriptGemini } from "./lib/gemini.mjs";

const OWNER = "octo";
const NAME = "chat";
const PROJECT = "web";
const J = JSON.stringify;
const SELF_CHECK = "Check the answer you just wrote before it reaches the user.";

const LOCALES = {
  "locales/en/common.json": J({ hello: "Hello", bye: "Goodbye" }, null, 2) + "\n",
  "locales/de/common.json": J({ hello: "Hallo", bye: "" }, null, 2) + "\n",
  "locales/fr/common.json": J({ hello: "Bonjour" }, null, 2) + "\n",
};

let session;
let page;
const fileMark = requestMark();
const test = aiSessionPerCase(() => session, () => (session = undefined));

function seed() {
  const folder = freshRepository({ owner: OWNER, name: NAME, files: LOCALES });
  writeEditorSettings({ owner: OWNER, name: NAME, project: PROJECT, folder, root: { aiAutoSuggestEmpty: false } });
  return folder;
}

async function start(folder) {
  ({ session, page } = await startEditor(folder));
}

/** Queues streamed replies of the fake, each a list of parts ({text} or {functionCall}). */
const scriptReplies = (replies) => scriptGemini(...replies.map((parts) => ({ stream: parts })));
const panelVisible = "return (() => { const a = document.querySelector('aside[aria-label=\"AI chat\"]'); return !!a && a.offsetWidth > 0; })();";
const assistantText = "return [...document.querySelectorAll('[data-testid=assistant-message]')].map((m) => m.innerText).join('\\n');";

async function send(text) {
  const input = await session.waitFor("return document.querySelector('textarea[aria-label=\"Message\"]');");
  await page.type(Object.values(input)[0], text + "\uE007");
}

const idle = () => session.waitFor("return !document.body.innerText.includes('Working…');", 20000);
async function until(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
}

// The threads themselves, without the files beside them that keep their scope keys.
const threadFiles = () =>
  existsSync(join(APP_DATA, "ai-chat")) ? readdirSync(join(APP_DATA, "ai-chat")).filter((name) => name.endsWith(".json")) : [];

describe("the AI chat panel", () => {
  after(() => removeAiFileState(fileMark));

  test("a turn that searches, writes two drafts and checks its answer; the thread survives a restart until New chat", async () => {
    const folder = seed();
    await start(folder);
    await page.click("button", "Chat");
    await session.waitFor(panelVisible);
    await waitForSettings((s) => s.root.aiChatOpen === true);

    const mark = requestMark();
    scriptReplies([
      [{ functionCall: { name: "search_keys", args: { query: "bye" } } }],
      [
        { text: "Writing both." },
        {
          functionCall: {
            name: "set_translations",
            args: { items: [{ key: "common:bye", language: "de", value: "Tschüss" }, { key: "common:bye", language: "fr", value: "Au revoir" }] },
          },
        },
      ],
      [{ text: "Draft: wrote two." }],
      [{ text: "Wrote `common:bye` in de and fr as drafts." }],
    ]);
    await send("Fill in bye");
    await session.waitFor("return document.body.innerText.includes('in de and fr as drafts');", 20000);
    await idle();

    const scope = `${folder}::main::${PROJECT}`;
    const stored = await waitForSettings((s) => s.root.editorDrafts[scope]?.["fr::common:bye"] === "Au revoir");
    assert.equal(stored.root.editorDrafts[scope]["de::common:bye"], "Tschüss");
    await session.waitFor(`return document.querySelector('[data-cell-key="de::common:bye"] textarea')?.value === "Tschüss";`);

    const chats = mark.since().filter((r) => r.path.includes(":streamGenerateContent"));
    assert.equal(chats.length, 4, J(chats.map((c) => c.path)));
    const responses = (r) => r.body.contents.flatMap((c) => c.parts).filter((p) => p.functionResponse).map((p) => p.functionResponse.name);
    assert.deepEqual(responses(chats[1]), ["search_keys"]);
    assert.deepEqual(responses(chats[2]), ["search_keys", "set_translations"]);
    assert.equal(chats.filter((c) => J(c.body).includes(SELF_CHECK)).length, 1);
    assert.ok(J(chats[3].body.contents.at(-1)).includes(SELF_CHECK));
    const text = await session.execute(assistantText);
    assert.ok(!text.includes("Draft: wrote two."), text);
    await until(() => threadFiles().length === 1);
    assert.equal(threadFiles().length, 1);
    await session.close();

    await start(folder);
    await session.waitFor(panelVisible);
    await session.waitFor("return document.body.innerText.includes('in de and fr as drafts');", 20000);
    await page.click("button", "New chat");
    await session.waitFor("return !!document.querySelector('[data-testid=chat-opening-line]');");
    assert.deepEqual(threadFiles(), []);
  });

  test("a check that adds nothing leaves the draft answer on screen, also after a restart", async () => {
    const folder = seed();
    await start(folder);
    await page.click("button", "Chat");
    await session.waitFor(panelVisible);

    const mark = requestMark();
    scriptReplies([[{ functionCall: { name: "search_keys", args: { query: "bye" } } }], [{ text: "Only bye is missing in de." }], [{ text: "" }]]);
    await send("What is missing?");
    await idle();
    const chats = mark.since().filter((r) => r.path.includes(":streamGenerateContent"));
    assert.equal(chats.length, 3, J(chats.map((c) => c.path)));
    assert.ok(J(chats[2].body.contents.at(-1)).includes(SELF_CHECK));
    assert.ok((await session.execute(assistantText)).includes("Only bye is missing in de."));
    const stored = () => threadFiles().some((name) => readFileSync(join(APP_DATA, "ai-chat", name), "utf8").includes("Only bye is missing in de."));
    await until(stored);
    assert.ok(stored());
    await session.close();

    await start(folder);
    await session.waitFor(panelVisible);
    await session.waitFor("return document.body.innerText.includes('Only bye is missing in de.');", 20000);
  });

  test("a reply's raw HTML is dropped, its image not loaded and only its https link opens, in the browser", async () => {
    installFakeBrowser();
    const folder = seed();
    await start(folder);
    await page.click("button", "Chat");
    await session.waitFor(panelVisible);
    const host = process.env.TOLVANE_GEMINI_HOST;
    scriptReplies([
      [{ text: `Look <b id="raw-html">bold</b> ![pixel](https://${host}/pixel.png) [bad](javascript:alert(1)) [docs](https://example.com/docs)` }],
    ]);
    await send("Links please");
    await session.waitFor("return document.body.innerText.includes('docs');", 20000);
    await idle();
    assert.equal(await session.execute("return !!document.getElementById('raw-html');"), false);
    assert.equal(await session.execute("return document.querySelectorAll('aside img').length;"), 0);
    const hrefs = await session.execute("return [...document.querySelectorAll('[data-testid=assistant-message] a')].map((a) => a.getAttribute('href'));");
    assert.deepEqual(hrefs, ["https://example.com/docs"]);
    await page.click("button", "docs");
    assert.ok((await opened(1)).includes("https://example.com/docs"));
    assert.equal(geminiRequests().filter((r) => r.path.includes("pixel")).length, 0);
  });
});
