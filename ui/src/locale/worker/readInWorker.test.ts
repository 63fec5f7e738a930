import { runWorkerJob, serveWorkerJob, WorkerBroken } from "@/lib/workerJob";
import { LanguageCells } from "../languageCells";
import { buildLocaleModel, type LocaleModel } from "../localeModel";
import { project } from "../localeModel.fixture";
import { buildModelInWorker, cachedModel, modelSettingsKey, readFilesInWorker } from "./readInWorker";
import { serve } from "./modelWorker";

// A worker run in this thread: the request and every message go through structured cloning, the
// transferables moved, each message a task of its own.
class ThreadWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  closed = false;
  constructor(private readonly work: (request: never) => AsyncIterable<{ part: unknown; transfer?: Transferable[] }> | Iterable<{ part: unknown; transfer?: Transferable[] }>) {}
  postMessage(request: unknown, transfer: Transferable[] = []) {
    const copy = structuredClone(request, { transfer }) as never;
    const scope = {
      postMessage: (message: unknown, moved: Transferable[]) => {
        const data = structuredClone(message, { transfer: moved });
        setTimeout(() => {
          if (!this.terminated && !this.closed) this.onmessage?.({ data } as MessageEvent);
        });
      },
      close: () => {
        // Messages already posted still arrive.
        setTimeout(() => (this.closed = true), 5);
      },
    };
    setTimeout(() => void serveWorkerJob(scope, copy, this.work));
  }
  terminate() {
    this.terminated = true;
  }
}

const start = (work: ConstructorParameters<typeof ThreadWorker>[0]) => () => new ThreadWorker(work) as unknown as Worker;

const FRAME = "application/vnd.tolvane.frame";

function frameOf(files: { language: string; namespace: string; contents: string }[]): Uint8Array<ArrayBuffer> {
  const enc = new TextEncoder();
  let at = 0;
  const texts: Uint8Array[] = [];
  const items = files.map((f) => {
    const bytes = enc.encode(f.contents);
    texts.push(bytes);
    const range = [at, at + bytes.length];
    at += bytes.length;
    return { language: f.language, namespace: f.namespace, path: `l/${f.language}/${f.namespace}.json`, contents: range, lastModified: "" };
  });
  const index = enc.encode(JSON.stringify({ texts: ["contents"], items }));
  const out = new Uint8Array(4 + index.length + at);
  new DataView(out.buffer).setUint32(0, index.length, true);
  out.set(index, 4);
  let p = 4 + index.length;
  for (const t of texts) {
    out.set(t, p);
    p += t.length;
  }
  return out;
}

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
    const files = await readFilesInWorker(read, project(), start(serve));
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
    const files = await readFilesInWorker(read, null, start(serve));
    expect(files.map((f) => f.contents)).toEqual([sources[0].contents]);
    expect(cachedModel(files, modelSettingsKey(project()))).toBeUndefined();
  });

  it("rejects with the command's failure value", async () => {
    const failure = { kind: "io", path: "/r/l", message: "gone" };
    fetchMock.mockResolvedValue(new Response(JSON.stringify(failure), { status: 500, headers: { "Content-Type": "application/json" } }));
    await expect(readFilesInWorker(read, project(), start(serve))).rejects.toEqual(failure);
  });

  it("builds the model of files already read", async () => {
    const files = sources.map((s) => ({ ...s, path: `l/${s.language}/${s.namespace}.json`, lastModified: "" }));
    const { model } = buildModelInWorker(files, project(), start(serve));
    expect(plainRows(await model)).toEqual(plainRows(buildLocaleModel(files, project())));
  });
});

describe("runWorkerJob", () => {
  it("hands on the parts in order; the worker closes itself", async () => {
    const parts: number[] = [];
    let worker: ThreadWorker | null = null;
    const job = runWorkerJob<number>(
      () => (worker = new ThreadWorker(function* () {
        yield { part: 1 };
        yield { part: 2 };
      })) as unknown as Worker,
      null,
      (p) => parts.push(p),
    );
    await job.done;
    expect(parts).toEqual([1, 2]);
    await new Promise((r) => setTimeout(r, 20));
    expect(worker!.closed).toBe(true);
    expect(worker!.terminated).toBe(false);
    job.cancel();
    expect(worker!.terminated).toBe(false);
  });

  it.each<{ name: string; thrown: unknown; check: (e: unknown) => void }>([
    { name: "an Error", thrown: new Error("boom"), check: (e) => expect(e).toEqual(new Error("boom")) },
    { name: "a failure value", thrown: { kind: "io", message: "x" }, check: (e) => expect(e).toEqual({ kind: "io", message: "x" }) },
  ])("rejects with what the work threw: $name", async ({ thrown, check }) => {
    // eslint-disable-next-line require-yield
    const job = runWorkerJob(start(function* () {
      throw thrown;
    }), null, () => {});
    check(await job.done.catch((e: unknown) => e));
  });

  it("rejects with WorkerBroken when the worker itself fails, and stops on cancel", async () => {
    const broken = new ThreadWorker(() => []);
    broken.postMessage = () => setTimeout(() => broken.onerror?.({ message: "no script", preventDefault() {} } as ErrorEvent));
    await expect(runWorkerJob(() => broken as unknown as Worker, null, () => {}).done).rejects.toBeInstanceOf(WorkerBroken);

    const parts: number[] = [];
    let worker: ThreadWorker | null = null;
    const job = runWorkerJob<number>(() => (worker = new ThreadWorker(() => [{ part: 1 }])) as unknown as Worker, null, (p) => parts.push(p));
    job.cancel();
    await new Promise((r) => setTimeout(r, 20));
    expect(parts).toEqual([]);
    expect(worker!.terminated).toBe(true);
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
