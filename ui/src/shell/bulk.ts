// The bulk path: results that can be large come over fetch() from the shell's scheme instead
// of the script-message reply, which would turn them into one huge string on the window's
// main loop. The same command rows run behind it, with the same arguments and errors.
import { decodeFrame, malformed, readBody } from "./frame";

const BULK_URL = "app://localhost/ipc/";
const FRAME_CONTENT_TYPE = "application/vnd.tolvane.frame";
const ACCEPT_ENCODING = "X-Tolvane-Accept-Encoding";
const CONTENT_ENCODING = "X-Tolvane-Content-Encoding";
const DECODED_LENGTH = "X-Tolvane-Decoded-Length";

// Scheme bodies reach the page in small pieces, so a large frame comes gzip-compressed when the
// page can inflate it. Only the app's own page asks: a cross-origin page could not read the headers.
function acceptsGzip(): boolean {
  return typeof DecompressionStream !== "undefined" && typeof location !== "undefined" && location.origin === new URL(BULK_URL).origin;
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

/** The commands whose results travel over the bulk path. */
export const BULK_COMMANDS: ReadonlySet<string> = new Set(["read_locale_files"]);

function parsed(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Calls `cmd` over the bulk path: resolves with its result, rejects with the failure value the reply path would give. */
export async function invokeBulk(cmd: string, args: Record<string, unknown>, gzip = acceptsGzip()): Promise<unknown> {
  let body: string;
  try {
    body = JSON.stringify(args);
  } catch (e) {
    throw `arguments of ${cmd} cannot be sent: ${String(e)}`;
  }
  // A string body only: WebKitGTK 2.50 crashes reading a Blob or FormData body in the scheme handler.
  const init: RequestInit = { method: "POST", body };
  if (gzip) init.headers = { [ACCEPT_ENCODING]: "gzip" };
  const response = await fetch(BULK_URL + encodeURIComponent(cmd), init);
  const bytes = await responseBytes(response);
  if (response.ok && (response.headers.get("Content-Type") ?? "").startsWith(FRAME_CONTENT_TYPE)) {
    return decodeFrame(bytes);
  }
  const value = parsed(new TextDecoder().decode(bytes));
  if (!response.ok) throw value;
  return value;
}
