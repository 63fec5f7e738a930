// The worker that reads a project's locale files and builds their model off the page's main
// thread: it sends the files' bytes as they came (moved, not copied) and the model in compact
// batches of rows, whose texts point into those files.
import { serveWorkerCalls, type SendPart, type WorkerScope } from "@/lib/workerCall";
import { invokeBulkFrame } from "@/shell/bulk";
import { textDecoder } from "@/shell/frame";
import { buildLocaleModel } from "../localeModel";
import type { LocaleFile, LocaleProject } from "../types";
import { encodeModel, type ModelPart } from "./compactModel";
import { placeTexts, type TextPlaces } from "./textPlaces";

/** The arguments of `read_locale_files`. */
export interface ReadArgs {
  repoPath: string;
  localesDir: string;
  sourceLanguage: string;
  configuredLanguages: string[];
}

/** Read the files (`read`), or take them (`files`); build their model when `project` is given. */
export type ModelRequest = { read: ReadArgs; project: LocaleProject | null } | { files: readonly LocaleFile[]; project: LocaleProject };

/** The files read, each `contents` a [start, end] range of `text`. */
export interface FilesPart {
  kind: "files";
  items: Record<string, unknown>[];
  text: Uint8Array;
  /** Where each file's decoded text starts of all taken end to end: the model's texts are placed so. */
  bases?: number[];
}

export type WorkerPart = FilesPart | ModelPart;

function* work(
  request: ModelRequest,
  files: readonly LocaleFile[],
  sent: FilesPart | null,
  places: TextPlaces | null,
): Generator<{ part: WorkerPart; transfer?: Transferable[] }> {
  // The files first: the page needs them, and their bytes are no longer needed here once the texts are decoded.
  if (sent) yield { part: sent, transfer: [sent.text.buffer] };
  if (request.project) yield* encodeModel(buildLocaleModel(files, request.project), undefined, places);
}

/** The worker's work for one request: the files' part (when it read them), then the model's parts. */
async function* serve(request: ModelRequest): AsyncGenerator<{ part: WorkerPart; transfer?: Transferable[] }> {
  if ("files" in request) {
    yield* work(request, request.files, null, null);
    return;
  }
  const { fields, items, text } = await invokeBulkFrame("read_locale_files", { ...request.read });
  if (fields.length !== 1 || fields[0] !== "contents") throw new Error(`read_locale_files sent the texts ${JSON.stringify(fields)}`);
  const decoder = textDecoder();
  const files = items.map((item) => {
    const [start, end] = item.contents as [number, number];
    return { ...item, contents: decoder.decode(text.subarray(start, end)) } as unknown as LocaleFile;
  });
  // The text bytes alone, so what moves to the page is no bigger than the files.
  const own = text.byteOffset === 0 && text.byteLength === text.buffer.byteLength ? text : text.slice();
  const places: TextPlaces | null = request.project ? new Map() : null;
  const bases: number[] = [];
  let base = 0;
  for (const file of files) {
    bases.push(base);
    if (places) placeTexts(file.contents, base, places);
    base += file.contents.length;
  }
  yield* work(request, files, { kind: "files", items, text: own, bases }, places);
}

/** Sends the parts of one request's work, in order. */
export async function handle(request: ModelRequest, sendPart: SendPart<WorkerPart>): Promise<void> {
  for await (const { part, transfer } of serve(request)) sendPart(part, transfer);
}

// Only in a worker: the page imports this module's types and, in tests, its work.
if (typeof window === "undefined") serveWorkerCalls(self as unknown as WorkerScope, handle);
