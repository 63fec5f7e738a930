// The comparison with a base, run in a Web Worker: the base's files are read over the bulk path,
// parsed and compared here, and the page receives the result in parts.
import { toAppError } from "@/lib/appError";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { serveWorkerCalls, type WorkerScope } from "@/lib/workerCall";
import { invokeBulk } from "@/shell/bulk";
import { streamBaseDiffAtRef, type BaseDiffRequest } from "./baseDiffAtRef";

// The worker has no script-message transport: every command goes over the bulk path.
const call = (async (name: string, args: Record<string, unknown>) => {
  try {
    return await invokeBulk(name, args);
  } catch (reason) {
    throw toAppError(reason);
  }
}) as InvokeCommand;

serveWorkerCalls(self as unknown as WorkerScope, (request: BaseDiffRequest, sendPart) => streamBaseDiffAtRef(request, sendPart, call));
