// The bulk path: results that can be large come over fetch() from the shell's scheme instead
// of the script-message reply, which would turn them into one huge string on the window's
// main loop. The same command rows run behind it, with the same arguments and errors.
import { decodeFrame, malformed, readBody, splitFrame, type SplitFrame } from "./frame";

// Another origin than the page's own: only on a cross-origin request does WebKit name the
// page's origin, and the shell refuses a bulk call that names none.
const BULK_URL = "app://ipc.localhost/ipc/";
const APP_ORIGIN = "app://localhost";
const FRAME_CONTENT_TYPE = "application/vnd.tolvane.frame";
const ACCEPT_ENCODING = "X-Tolvane-Accept-Encoding";
const CONTENT_ENCODING = "X-Tolvane-Content-Encoding";
const DECODED_LENGTH = "X-Tolvane-Decoded-Length";

function onOwnPage(): boolean {
  return typeof location !== "undefined" && location.origin === APP_ORIGIN;
}

// Scheme bodies reach the page in small pieces, so a large frame comes gzip-compressed when the
// page can inflate it. Only the app's own page asks: a cross-origin page could not read the headers.
function acceptsGzip(): boolean {
  return typeof DecompressionStream !== "undefined" && onOwnPage();
}

/** The response's body, inflated when the shell compressed it. */
async function responseBytes(response: Response): Promise<Uint8Array> {
  if (response.headers.get(CONTENT_ENCODING) !== "gzip" || !response.body) return readBody(response);
  // The engine gathers the inflated pieces itself: no script turn per piece.
  const inflated = new Uint8Array(await new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).arrayBuffer());
  const declared = Number(response.headers.get(DECODED_LENGTH));
  if (Number.isSafeInteger(declared) && declared > 0 && inflated.length !== declared) {
    throw malformed(`the body inflated to ${inflated.length} of ${declared} bytes`);
  }
  return inflated;
}

/**
 * The commands whose results travel over the bulk path: the locale files, and the branch list,
 * over a megabyte of JSON at ten thousand branches, which comes compressed to a twentieth of that.
 */
export const BULK_COMMANDS: ReadonlySet<string> = new Set(["read_locale_files", "list_branches"]);

/**
 * The commands whose arguments carry large texts: they travel over the bulk path as a request
 * frame, so neither side escapes or parses the texts. Only the app's own page sends frames: from
 * another origin the frame's content type would need a preflight that the scheme does not answer.
 */
export const FRAMED_REQUEST_COMMANDS: ReadonlySet<string> = new Set(["write_locale_files"]);

/** Shorter texts stay in the frame's JSON index. */
const FRAMED_TEXT_MIN = 1024;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return (proto === Object.prototype || proto === null) && !("toJSON" in value);
}

// A text with a lone surrogate stays in the JSON index, which refuses it as the reply path does,
// instead of reaching the file with U+FFFD in its place.
function isWellFormed(text: string): boolean {
  const check = (text as { isWellFormed?: () => boolean }).isWellFormed;
  return typeof check === "function" && check.call(text);
}

/**
 * The request frame of `args`: a 4-byte little-endian index length, the JSON index {args: the
 * arguments with null in place of each long text, texts: [[JSON pointer into args, byte length], …]}
 * padded with spaces, then the texts' UTF-8 bytes back to back.
 */
export function encodeRequestFrame(args: Record<string, unknown>): Uint8Array<ArrayBuffer> {
  const pointers: string[] = [];
  const texts: string[] = [];
  const lift = (value: unknown, pointer: string): unknown => {
    if (typeof value === "string") {
      if (value.length < FRAMED_TEXT_MIN || !isWellFormed(value)) return value;
      pointers.push(pointer);
      texts.push(value);
      return null;
    }
    if (Array.isArray(value)) return value.map((item, i) => lift(item, `${pointer}/${i}`));
    if (!isPlainObject(value)) return value;
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) out[key] = lift(item, `${pointer}/${key.replace(/~/g, "~0").replace(/\//g, "~1")}`);
    return out;
  };
  const lifted = lift(args, "");
  const index = (lengths: number[]) => JSON.stringify({ args: lifted, texts: pointers.map((p, i) => [p, lengths[i]]) });
  const encoder = new TextEncoder();
  // The texts are encoded straight into the body after room for the index, which their lengths
  // cannot outgrow: a UTF-16 code unit takes at most three bytes.
  const room = encoder.encode(index(texts.map((t) => t.length * 3))).length;
  let left = texts.reduce((n, t) => n + t.length, 0);
  let body = new Uint8Array(4 + room + left);
  let at = 4 + room;
  const lengths = texts.map((text) => {
    const start = at;
    for (let read = 0; ; ) {
      const r = encoder.encodeInto(read === 0 ? text : text.slice(read), body.subarray(at));
      read += r.read;
      left -= r.read;
      at += r.written;
      if (read === text.length) break;
      const grown = new Uint8Array(Math.max(body.length * 2, at + left * 3));
      grown.set(body.subarray(0, at));
      body = grown;
    }
    return at - start;
  });
  const head = encoder.encode(index(lengths));
  new DataView(body.buffer).setUint32(0, room, true);
  body.set(head, 4);
  body.fill(0x20, 4 + head.length, 4 + room);
  return body.subarray(0, at);
}

function parsed(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Calls `cmd` over the bulk path: resolves with its result, rejects with the failure value the reply path would give. */
export async function invokeBulk(
  cmd: string,
  args: Record<string, unknown>,
  gzip = acceptsGzip(),
  framed = FRAMED_REQUEST_COMMANDS.has(cmd) && onOwnPage(),
): Promise<unknown> {
  const reply = await bulkReply(cmd, args, gzip, framed);
  return reply.frame ? decodeFrame(reply.bytes) : reply.value;
}

/**
 * `invokeBulk` of a command whose result is a frame, taken apart but its texts not decoded: for a
 * caller that hands the bytes on. Rejects as `invokeBulk` does, and when the result is no frame.
 */
export async function invokeBulkFrame(cmd: string, args: Record<string, unknown>): Promise<SplitFrame> {
  const reply = await bulkReply(cmd, args, acceptsGzip(), false);
  if (!reply.frame) throw malformed(`${cmd} did not answer with a frame`);
  return splitFrame(reply.bytes);
}

async function bulkReply(
  cmd: string,
  args: Record<string, unknown>,
  gzip: boolean,
  framed: boolean,
): Promise<{ frame: true; bytes: Uint8Array } | { frame: false; value: unknown }> {
  let body: string | Uint8Array<ArrayBuffer>;
  try {
    body = framed ? encodeRequestFrame(args) : JSON.stringify(args);
  } catch (e) {
    throw `arguments of ${cmd} cannot be sent: ${String(e)}`;
  }
  // A string or bytes only: WebKitGTK 2.50 crashes reading a Blob or FormData body in the scheme handler.
  const init: RequestInit = { method: "POST", body };
  const headers: Record<string, string> = {};
  if (gzip) headers[ACCEPT_ENCODING] = "gzip";
  if (framed) headers["Content-Type"] = FRAME_CONTENT_TYPE;
  if (gzip || framed) init.headers = headers;
  const response = await fetch(BULK_URL + encodeURIComponent(cmd), init);
  const bytes = await responseBytes(response);
  if (response.ok && (response.headers.get("Content-Type") ?? "").startsWith(FRAME_CONTENT_TYPE)) {
    return { frame: true, bytes };
  }
  const value = parsed(new TextDecoder().decode(bytes));
  if (!response.ok) throw value;
  return { frame: false, value };
}
