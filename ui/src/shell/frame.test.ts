import { frame, rawFrame } from "@/test-support/frame";
import { decodeFrame, readBody } from "./frame";

const file = (language: string, namespace: string, contents: string) => ({
  language,
  namespace,
  path: `src/locales/${language}/${namespace}.json`,
  contents,
  lastModified: "2021-03-04T05:06:07Z",
});

// A response whose body arrives in the given chunks.
function chunked(bytes: Uint8Array, cuts: number[], contentLength: string | null = String(bytes.length)): Response {
  const bounds = [0, ...cuts, bytes.length];
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (let i = 0; i + 1 < bounds.length; i++) controller.enqueue(bytes.slice(bounds[i], bounds[i + 1]));
      controller.close();
    },
  });
  const headers = new Headers();
  if (contentLength !== null) headers.set("Content-Length", contentLength);
  return new Response(stream, { headers });
}

describe("decodeFrame", () => {
  it.each([
    ["an empty project", []],
    ["one file", [file("en", "common", '{\n  "a": "x"\n}\n')]],
    ["a file of zero bytes between two others", [file("de", "a", "{}"), file("de", "empty", ""), file("en", "a", "{ }")]],
    ["multi-byte text and CRLF lines", [file("ja", "common", '{\r\n  "a": "日本語 — café ✓ 🎉"\r\n}\r\n')]],
    ["a file that starts with a byte-order mark", [file("de", "common", '\uFEFF{"a": "x"}\n'), file("en", "common", "\uFEFF")]],
    ["texts at a revision, one of them absent (null)", [{ contents: '{"a": "x"}' }, { contents: null }, { contents: "" }]],
  ])("gives back %s exactly", (_label, files) => {
    expect(decodeFrame(frame(["contents"], files))).toEqual(files);
  });

  it("keeps the members in the order of the index", () => {
    const [decoded] = decodeFrame<object>(frame(["contents"], [file("en", "common", "{}")]));
    expect(Object.keys(decoded)).toEqual(["language", "namespace", "path", "contents", "lastModified"]);
  });

  it.each([
    ["a body shorter than the header", new Uint8Array([1, 0]), /shorter than the header/],
    ["an index longer than the body", rawFrame('{"texts":[],"items":[]}').subarray(0, 10), /does not fit/],
    ["an index that is not JSON", rawFrame("{nope"), /not JSON/],
    ["an index without items", rawFrame('{"texts":["contents"]}'), /not \{texts, items\}/],
    [
      "a range past the end of the texts",
      rawFrame('{"texts":["contents"],"items":[{"contents":[0,5]}]}', new Uint8Array([123, 125])),
      /item 0: contents \[0,5\] is not a range of the 2 text bytes/,
    ],
    [
      "a range that runs backwards",
      rawFrame('{"texts":["contents"],"items":[{"contents":[2,1]}]}', new Uint8Array([123, 125])),
      /item 0: contents \[2,1\]/,
    ],
    ["a missing range", rawFrame('{"texts":["contents"],"items":[{"path":"x"}]}'), /item 0: contents undefined/],
  ])("refuses %s with a clear error", (_label, bytes, message) => {
    expect(() => decodeFrame(bytes)).toThrow(message);
  });
});

describe("readBody", () => {
  const files = [file("ja", "common", '{"a": "日本語 ✓"}'), file("de", "common", '{"a": "Grüße"}')];
  const bytes = frame(["contents"], files);
  // Cut inside the header and inside a multi-byte character of each text ("日" is E6 97 A5, "ü" C3 BC).
  const inside = (lead: number) => bytes.indexOf(lead) + 1;
  const cuts = [2, inside(0xe6), inside(0xe6) + 1, inside(0xc3)];

  it.each([
    ["with Content-Length", String(bytes.length)],
    ["without Content-Length", null],
  ])("joins chunks split inside characters, %s", async (_label, length) => {
    const body = await readBody(chunked(bytes, cuts, length));
    expect(body).toEqual(bytes);
    expect(decodeFrame(body)).toEqual(files);
  });

  it("refuses a body that ends before its Content-Length", async () => {
    await expect(readBody(chunked(bytes.subarray(0, 20), [5], String(bytes.length)))).rejects.toThrow(
      `the body ended after 20 of ${bytes.length} bytes`,
    );
  });
});
