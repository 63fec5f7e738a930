// The comparison with a base, run in a Web Worker: the base's files are read over the bulk path,
// parsed and compared here, and the page receives the result in parts.
import { toAppError } from "@/lib/appError";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { serveWorkerCalls, type WorkerScope } from "@/lib/workerCall";
import { invokeBulk } from "@/shell/bulk";
import { streamBaseDiffAtRef, type BaseDiffRequest } from "./baseDiffAtRef";
import type { BaseDiffPart } from "./baseDiffTransfer";

// The worker has no script-message transport: every command goes over the bulk path. There the
// texts at a commit come as a frame of {contents} items, compressed: the same texts as the JSON
// answer's, without escaping.
const call = (async (name: string, args: Record<string, unknown>) => {
  try {
    const value = await invokeBulk(name, args);
    if (name === "read_locales_at_ref" && Array.isArray(value)) return value.map((item: { contents: string | null }) => item.contents);
    return value;
  } catch (reason) {
    throw toAppError(reason);
  }
}) as InvokeCommand;

serveWorkerCalls<BaseDiffRequest, void, BaseDiffPart>(self as unknown as WorkerScope, (request, sendPart) => streamBaseDiffAtRef(request, sendPart, call));
