import { serveWorkerCalls } from "@/lib/workerCall";
import { frame } from "@/test-support/frame";
import { threadWorkers } from "@/test-support/threadWorker";
import { LanguageCells } from "../languageCells";
import { buildLocaleModel, type LocaleModel } from "../localeModel";
import { project } from "../localeModel.fixture";
import { buildModelInWorker, cachedModel, modelSettingsKey, readFilesInWorker } from "./readInWorker";
import { handle } from "./modelWorker";

// The model's worker run in this thread.
const start = () => threadWorkers((scope) => serveWorkerCalls(scope, handle)).start;

const FRAME = "application/vnd.tolvane.frame";

const frameOf = (files: { language: string; namespace: string; contents: string }[]) =>
  frame(["contents"], files.map((f) => ({ language: f.language, namespace: f.namespace, path: `l/${f.language}/${f.namespace}.json`, contents: f.contents, lastModified: "" })));

const fetchMock = vi.fn<typeof fetch>();
beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

const read = { repoPath: "/r", localesDir: "l", sourceLanguage: "en", configuredLanguages: [] };

const plainRows = (model: LocaleModel) => model.rows.map((row) => ({ ...row, values: [...row.values], variants: row.variants.map((v) => ({ ...v, values: [...v.values] })) }));

describe("reading in a worker", () => {
  const sources = [
    { language: "en", namespace: "common", contents: '{"greeting": "Grüße ✓", "item_one": "one", "item_other": "many"}' },
    { language: "de", namespace: "common", contents: '\uFEFF{"greeting": ""}' },
    { language: "fr", namespace: "common", contents: "{ nope" },
  ];

  it("gives the files as read, each text decoded when asked for, and remembers their model", async () => {
    fetchMock.mockResolvedValue(new Response(frameOf(sources), { status: 200, headers: { "Content-Type": FRAME } }));
    const files = await readFilesInWorker(read, project(), start());
    expect(files).toEqual(sources.map((s) => ({ language: s.language, namespace: s.namespace, path: `l/${s.language}/${s.namespace}.json`, contents: s.contents, lastModified: "" })));
    // The text stays a member of its own: copies and JSON keep it; a new text replaces it.
    expect({ ...files[0] }.contents).toBe(sources[0].contents);
    expect(JSON.parse(JSON.stringify(files[1])).contents).toBe(sources[1].contents);
    files[2].contents = "{}";
    expect(files[2].contents).toBe("{}");
    const model = cachedModel(files, modelSettingsKey(project()))!;
    const direct = buildLocaleModel(sources.map((s) => ({ ...s, path: `l/${s.language}/${s.namespace}.json`, lastModified: "" })), project());
    expect(plainRows(model)).toEqual(plainRows(direct));
    expect(model.parseErrors).toEqual(direct.parseErrors);
    expect(cachedModel(files, modelSettingsKey(project({ plurals: false })))).toBeUndefined();
  });

  it("reads without a model when no project settings are given", async () => {
    fetchMock.mockResolvedValue(new Response(frameOf(sources.slice(0, 1)), { status: 200, headers: { "Content-Type": FRAME } }));
    const files = await readFilesInWorker(read, null, start());
    expect(files.map((f) => f.contents)).toEqual([sources[0].contents]);
    expect(cachedModel(files, modelSettingsKey(project()))).toBeUndefined();
  });

  it("rejects with the command's failure value", async () => {
    const failure = { kind: "io", path: "/r/l", message: "gone" };
    fetchMock.mockResolvedValue(new Response(JSON.stringify(failure), { status: 500, headers: { "Content-Type": "application/json" } }));
    await expect(readFilesInWorker(read, project(), start())).rejects.toEqual(failure);
  });

  it("builds the model of files already read", async () => {
    const files = sources.map((s) => ({ ...s, path: `l/${s.language}/${s.namespace}.json`, lastModified: "" }));
    const { model } = buildModelInWorker(files, project(), start());
    expect(plainRows(await model)).toEqual(plainRows(buildLocaleModel(files, project())));
  });
});

describe("LanguageCells holding texts", () => {
  it("reads a text as a translated cell, made once, and counts it, an empty text too", () => {
    const map = new LanguageCells(LanguageCells.indexOf(["de", "en", "fr"]), ["Hallo", undefined, ""]);
    expect(map.size).toBe(2);
    expect(map.get("de")).toEqual({ kind: "translated", value: "Hallo" });
    expect(map.get("de")).toBe(map.get("de"));
    expect([...map.entries()]).toEqual([["de", { kind: "translated", value: "Hallo" }], ["fr", { kind: "translated", value: "" }]]);
    expect(map.has("en")).toBe(false);
  });
});
