import { gzipSync } from "node:zlib";
import { invokeCommand } from "@/lib/invokeCommand";
import { invokeBulk } from "./bulk";
import type { AppError } from "@/lib/appError";

const FRAME = "application/vnd.tolvane.frame";
const JSON_TYPE = "application/json; charset=utf-8";

function frameOf(index: object, texts: string): Uint8Array<ArrayBuffer> {
  const enc = new TextEncoder();
  const i = enc.encode(JSON.stringify(index));
  const t = enc.encode(texts);
  const out = new Uint8Array(4 + i.length + t.length);
  new DataView(out.buffer).setUint32(0, i.length, true);
  out.set(i, 4);
  out.set(t, 4 + i.length);
  return out;
}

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
    expect(url).toBe("app://localhost/ipc/read_locale_files");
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
