import { gzipSync } from "node:zlib";
import { invokeCommand } from "@/lib/invokeCommand";
import { rawFrame } from "@/test-support/frame";
import { encodeRequestFrame, invokeBulk } from "./bulk";
import type { AppError } from "@/lib/appError";

const FRAME = "application/vnd.tolvane.frame";
const JSON_TYPE = "application/json; charset=utf-8";

const frameOf = (index: object, texts: string) => rawFrame(JSON.stringify(index), new TextEncoder().encode(texts));

const respond = (status: number, type: string, body: BodyInit) =>
  new Response(body, { status, headers: { "Content-Type": type } });

const fetchMock = vi.fn<typeof fetch>();
const ipcInvoke = vi.fn();

beforeEach(() => {
  fetchMock.mockReset();
  ipcInvoke.mockReset();
  vi.stubGlobal("fetch", fetchMock);
  window.__TOLVANE_IPC__ = { invoke: ipcInvoke, registerChannel: vi.fn(), unregisterChannel: vi.fn() };
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__TOLVANE_IPC__;
});

const args = { repoPath: "/r", localesDir: "src/locales", sourceLanguage: "en" };

describe("read_locale_files over the bulk path", () => {
  it("posts the arguments as a string to the scheme and decodes the frame", async () => {
    const contents = '{\r\n  "a": "Grüße ✓"\r\n}\r\n';
    const bytes = new TextEncoder().encode(contents).length;
    fetchMock.mockResolvedValue(
      respond(
        200,
        FRAME,
        frameOf(
          {
            texts: ["contents"],
            items: [{ language: "de", namespace: "common", path: "src/locales/de/common.json", contents: [0, bytes], lastModified: "" }],
          },
          contents,
        ),
      ),
    );
    const files = await invokeCommand("read_locale_files", args);
    expect(files).toEqual([{ language: "de", namespace: "common", path: "src/locales/de/common.json", contents, lastModified: "" }]);
    expect(ipcInvoke).not.toHaveBeenCalled();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("app://ipc.localhost/ipc/read_locale_files");
    expect(init).toEqual({ method: "POST", body: JSON.stringify(args) });
  });

  it("asks for a compressed frame when it can inflate one, and inflates it", async () => {
    const contents = '{"a": "Grüße ✓"}';
    const bytes = new TextEncoder().encode(contents).length;
    const frame = frameOf({ texts: ["contents"], items: [{ language: "de", namespace: "common", path: "l/de/common.json", contents: [0, bytes], lastModified: "" }] }, contents);
    const packed = gzipSync(frame);
    fetchMock.mockResolvedValue(
      new Response(packed, {
        status: 200,
        headers: {
          "Content-Type": FRAME,
          "Content-Length": String(packed.length),
          "X-Tolvane-Content-Encoding": "gzip",
          "X-Tolvane-Decoded-Length": String(frame.length),
        },
      }),
    );
    const files = await invokeBulk("read_locale_files", args, true);
    expect(files).toEqual([{ language: "de", namespace: "common", path: "l/de/common.json", contents, lastModified: "" }]);
    expect(fetchMock.mock.calls[0][1]).toEqual({ method: "POST", body: JSON.stringify(args), headers: { "X-Tolvane-Accept-Encoding": "gzip" } });
  });

  it("refuses a compressed body that inflates to another length than announced", async () => {
    const packed = gzipSync(frameOf({ texts: [], items: [] }, ""));
    fetchMock.mockResolvedValue(
      new Response(packed, {
        status: 200,
        headers: { "Content-Type": FRAME, "X-Tolvane-Content-Encoding": "gzip", "X-Tolvane-Decoded-Length": "999" },
      }),
    );
    await expect(invokeBulk("read_locale_files", args, true)).rejects.toThrow(/malformed bulk reply: the body inflated to \d+ of 999 bytes/);
  });

  it("takes a JSON answer as it is", async () => {
    fetchMock.mockResolvedValue(respond(200, JSON_TYPE, "[]"));
    await expect(invokeCommand("read_locale_files", args)).resolves.toEqual([]);
  });
});

describe("list_branches over the bulk path", () => {
  const branches = Array.from({ length: 3 }, (_, i) => ({
    name: `origin/feature/b${i}`,
    kind: "remote",
    isCurrent: false,
    lastCommitDate: "2024-05-01T12:34:56+02:00",
    upstream: null,
  }));

  it("posts to the scheme, not the script-message reply, and takes the JSON list", async () => {
    fetchMock.mockResolvedValue(respond(200, JSON_TYPE, JSON.stringify(branches)));
    await expect(invokeCommand("list_branches", { repoPath: "/r" })).resolves.toEqual(branches);
    expect(ipcInvoke).not.toHaveBeenCalled();
    expect(fetchMock.mock.calls[0][0]).toBe("app://ipc.localhost/ipc/list_branches");
  });

  it("inflates a compressed JSON list", async () => {
    const json = new TextEncoder().encode(JSON.stringify(branches));
    const packed = gzipSync(json);
    fetchMock.mockResolvedValue(
      new Response(packed, {
        status: 200,
        headers: { "Content-Type": JSON_TYPE, "X-Tolvane-Content-Encoding": "gzip", "X-Tolvane-Decoded-Length": String(json.length) },
      }),
    );
    await expect(invokeBulk("list_branches", { repoPath: "/r" }, true)).resolves.toEqual(branches);
    expect(fetchMock.mock.calls[0][1]).toEqual({ method: "POST", body: JSON.stringify({ repoPath: "/r" }), headers: { "X-Tolvane-Accept-Encoding": "gzip" } });
  });

  it("rejects a failure with the AppError the reply path gives", async () => {
    const error = { kind: "not_a_git_repo", path: "/r" };
    fetchMock.mockResolvedValue(respond(500, JSON_TYPE, JSON.stringify(error)));
    await expect(invokeCommand("list_branches", { repoPath: "/r" })).rejects.toEqual(error);
  });
});

describe("invokeCommand over both paths", () => {
  // The same failure value arriving as an HTTP status and body on the bulk path and as the
  // rejection of the script-message reply.
  it.each<[string, number, unknown, AppError]>([
    ["a command error", 500, { kind: "io", path: "/r/src/locales/de/a.json", message: "stream did not contain valid UTF-8" },
      { kind: "io", path: "/r/src/locales/de/a.json", message: "stream did not contain valid UTF-8" }],
    ["a gate error", 500, { kind: "unexpected", message: "background task join failed: boom" },
      { kind: "unexpected", message: "background task join failed: boom" }],
    ["an argument refusal", 400, "invalid args `localesDir` for command `read_locale_files`: command read_locale_files missing required key localesDir",
      { kind: "unexpected", message: "invalid args `localesDir` for command `read_locale_files`: command read_locale_files missing required key localesDir" }],
    ["a foreign origin", 403, "bulk calls are accepted only from the application's own page",
      { kind: "unexpected", message: "bulk calls are accepted only from the application's own page" }],
  ])("rejects %s with the same AppError", async (_label, status, value, expected) => {
    fetchMock.mockResolvedValue(respond(status, JSON_TYPE, JSON.stringify(value)));
    ipcInvoke.mockRejectedValue(value);
    const bulk = await invokeCommand("read_locale_files", args).catch((e: unknown) => e);
    const reply = await invokeCommand("git_status", { repoPath: "/r" }).catch((e: unknown) => e);
    expect(bulk).toEqual(expected);
    expect(reply).toEqual(expected);
  });

  it("rejects a body that is not JSON with its text", async () => {
    fetchMock.mockResolvedValue(respond(502, "text/plain", "Load failed"));
    await expect(invokeCommand("read_locale_files", args)).rejects.toEqual({ kind: "unexpected", message: "Load failed" });
  });

  it("rejects a broken frame as unexpected", async () => {
    fetchMock.mockResolvedValue(respond(200, FRAME, new Uint8Array([9, 0, 0, 0, 123]) as Uint8Array<ArrayBuffer>));
    await expect(invokeCommand("read_locale_files", args)).rejects.toEqual({
      kind: "unexpected",
      message: "malformed bulk reply: an index of 9 bytes does not fit in 1",
    });
  });
});

/** Reads a request frame the way the shell does: the index, then each text in its turn. */
function readRequestFrame(body: Uint8Array): { index: { args: unknown; texts: [string, number][] }; args: unknown } {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const indexLength = view.getUint32(0, true);
  const decoder = new TextDecoder("utf-8", { fatal: true });
  const index = JSON.parse(decoder.decode(body.subarray(4, 4 + indexLength))) as { args: unknown; texts: [string, number][] };
  const args: unknown = structuredClone(index.args);
  let at = 4 + indexLength;
  for (const [pointer, length] of index.texts) {
    const steps = pointer.split("/").slice(1).map((s) => s.replace(/~1/g, "/").replace(/~0/g, "~"));
    const last = steps.pop() as string;
    const holder = steps.reduce<Record<string, unknown>>((node, step) => node[step] as Record<string, unknown>, args as Record<string, unknown>);
    expect(holder[last]).toBeNull();
    holder[last] = decoder.decode(body.subarray(at, at + length));
    at += length;
  }
  expect(at).toBe(body.length);
  return { index, args };
}

describe("write_locale_files over the bulk path as a request frame", () => {
  const long = (unit: string) => unit.repeat(Math.ceil(1500 / unit.length));

  it.each<[string, Record<string, unknown>, string[]]>([
    ["long texts of records in a list, short ones in the index",
      { repoPath: "/r", files: [{ path: "a.json", contents: long("{\r\n"), expectedContents: "{}" }, { path: "b.json", contents: long("x"), expectedContents: null }] },
      ["/files/0/contents", "/files/1/contents"]],
    ["texts of many bytes per character, past the first guess of the size",
      { files: [{ contents: long("日本語"), expectedContents: long("🎉") }, { contents: long("Grüße ✓") }] },
      ["/files/0/contents", "/files/0/expectedContents", "/files/1/contents"]],
    ["members named with a slash or a tilde", { "a/b": long("a"), "c~d": { "": long("b") } }, ["/a~1b", "/c~0d/"]],
    ["a text with a lone surrogate stays in the index for the shell to refuse", { a: long("x") + "\ud800", b: long("y") }, ["/b"]],
    ["no long text", { repoPath: "/r", files: [] }, []],
  ])("%s", (_label, args, lifted) => {
    const { index, args: decoded } = readRequestFrame(encodeRequestFrame(args));
    expect(index.texts.map(([pointer]) => pointer)).toEqual(lifted);
    expect(decoded).toEqual(args);
  });

  it("posts the frame with its content type and answers what the command answers", async () => {
    fetchMock.mockResolvedValue(respond(200, JSON_TYPE, "null"));
    const files = [{ path: "l/de/common.json", contents: long("ä"), expectedContents: long("a") }];
    await expect(invokeBulk("write_locale_files", { repoPath: "/r", files }, false, true)).resolves.toBeNull();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("app://ipc.localhost/ipc/write_locale_files");
    expect(init?.method).toBe("POST");
    expect(init?.headers).toEqual({ "Content-Type": FRAME });
    expect(readRequestFrame(init?.body as Uint8Array).args).toEqual({ repoPath: "/r", files });
  });

  it("sends the JSON text from a page of another origin, which cannot send a frame without a preflight", async () => {
    fetchMock.mockResolvedValue(respond(500, JSON_TYPE, JSON.stringify({ kind: "io", path: "l/de/common.json", message: "the file changed on disk since the editor read it" })));
    const args = { repoPath: "/r", files: [{ path: "l/de/common.json", contents: long("x"), expectedContents: "{}" }] };
    await expect(invokeCommand("write_locale_files", args)).rejects.toEqual({
      kind: "io",
      path: "l/de/common.json",
      message: "the file changed on disk since the editor read it",
    });
    expect(ipcInvoke).not.toHaveBeenCalled();
    expect(fetchMock.mock.calls[0][1]).toEqual({ method: "POST", body: JSON.stringify(args) });
  });
});
