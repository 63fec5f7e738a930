// Where a broken locale file is broken, as the editor reports it inside the real web view. The
// web view's engine words JSON.parse failures without an offset, so the model's own reader has
// to find the place; this runs the interface's model module in the app's page to prove it does.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { MODEL_GLOBAL, modelBundle } from "./lib/model-bundle.mjs";
import { Session, withScreenshot } from "./lib/webdriver.mjs";

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));

// [label, file text, line, column]; lines and columns count from 1.
const BROKEN = [
  ["trailing comma", '{\n  "a": "x",\n}\n', 3, 1],
  ["missing value", '{\n  "a": \n}', 3, 1],
  ["unquoted key", "{\n  a: 1\n}", 2, 3],
  ["single-quoted text", "{\n  \"a\": 'x'\n}", 2, 8],
  ["cut off after a value", '{\n  "a": "x"', 2, 11],
  ["CRLF lines", '{\r\n  "a": 1,\r\n  "b": x\r\n}', 3, 8],
  ["empty file", "", 1, 1],
  ["content after the object", '{"a": "\u00e9\u00e9"}}', 1, 12],
  ["raw line break in a text", '{\n  "a": "line\nbreak"\n}', 2, 13],
];

const localeFile = (namespace, contents, language = "de") => ({
  language,
  namespace,
  path: `src/locales/${language}/${namespace}.json`,
  contents,
  lastModified: "",
});

describe("locale parse errors in the web view", () => {
  before(async () => {
    session = await Session.start();
    const script = await modelBundle();
    const loaded = await session.execute(`${script}\nreturn typeof ${MODEL_GLOBAL}.buildLocaleModel;`);
    assert.equal(loaded, "function");
  });
  after(async () => {
    await session?.close();
  });

  test("the engine's own JSON.parse message names no position", async () => {
    const messages = await session.execute(
      `return arguments[0].map((text) => { try { JSON.parse(text); return null; } catch (e) { return String(e.message); } });`,
      [BROKEN.map(([, text]) => text)],
    );
    BROKEN.forEach(([label], i) => {
      assert.equal(typeof messages[i], "string", `${label}: the engine accepted the text`);
      assert.doesNotMatch(messages[i], /position\s+\d+/i, `${label}: ${messages[i]}`);
    });
  });

  test("every broken file gets its line and column and the engine's message", async () => {
    const files = BROKEN.map(([, text], i) => localeFile(`ns${i}`, text));
    const { errors, engine } = await session.execute(
      `const files = arguments[0];
       const { errors } = ${MODEL_GLOBAL}.parseLocaleFiles(files);
       const engine = files.map((f) => { try { JSON.parse(f.contents); return null; } catch (e) { return e.message; } });
       return { errors, engine };`,
      [files],
    );
    assert.equal(errors.length, BROKEN.length);
    BROKEN.forEach(([label, , line, column], i) => {
      assert.deepEqual(
        errors[i],
        { path: files[i].path, message: engine[i], line, column },
        `${label}: ${JSON.stringify(errors[i])}`,
      );
    });
  });

  test("the model keeps the good files' rows and lists the broken one with its place", async () => {
    const files = [
      localeFile("common", '{\n  "greeting": "Hello"\n}\n', "en"),
      localeFile("common", '{\n  "greeting": "Hallo",\n}\n', "de"),
      localeFile("errors", '{\n  "notFound": "Not found"\n}\n', "en"),
    ];
    const project = {
      sourceLanguage: "en",
      format: { nested: false, keySeparator: "." },
      plurals: { enabled: true, suffixes: ["_one", "_other"] },
    };
    const model = await session.execute(
      `const m = ${MODEL_GLOBAL}.buildLocaleModel(arguments[0], arguments[1]);
       return { rows: m.rows.map((r) => [r.namespace, r.keyPath]), languages: m.languages, parseErrors: m.parseErrors };`,
      [files, project],
    );
    assert.deepEqual(model.rows, [["common", "greeting"], ["errors", "notFound"]]);
    assert.deepEqual(model.languages, ["en"]);
    assert.equal(model.parseErrors.length, 1);
    const [error] = model.parseErrors;
    assert.deepEqual({ path: error.path, line: error.line, column: error.column }, {
      path: "src/locales/de/common.json",
      line: 3,
      column: 1,
    });
    assert.ok(error.message.length > 0);
  });

  test("a broken file read from disk by the back end reaches the model with its place", async () => {
    const repo = join(process.env.TOLVANE_E2E_TMP, "parse-repo");
    const files = { en: '{\n  "ok": "Fine"\n}\n', de: '{\n  "ok": "Gut"\n  "next": "Weiter"\n}\n' };
    for (const [language, text] of Object.entries(files)) {
      mkdirSync(join(repo, "locales", language), { recursive: true });
      writeFileSync(join(repo, "locales", language, "common.json"), text);
    }
    let r;
    try {
      r = await session.run(
        `const files = await window.__TOLVANE_IPC__.invoke("read_locale_files", args[0]);
         const m = ${MODEL_GLOBAL}.buildLocaleModel(files, args[1]);
         return { read: files.map((f) => f.path), parseErrors: m.parseErrors, rows: m.rows.length };`,
        { repoPath: repo, localesDir: "locales", sourceLanguage: "en" },
        { sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: false, suffixes: [] } },
      );
    } finally {
      rmSync(repo, { recursive: true, force: true });
    }
    assert.equal(r.thrown, undefined, JSON.stringify(r.thrown));
    assert.deepEqual(r.value.read, ["locales/de/common.json", "locales/en/common.json"]);
    assert.equal(r.value.rows, 1);
    assert.deepEqual(
      r.value.parseErrors.map(({ path, line, column }) => ({ path, line, column })),
      [{ path: "locales/de/common.json", line: 3, column: 3 }],
    );
  });
});
