import { invoke } from "@/shell/ipc";
import { toAppError } from "./appError";

/** Calls back-end command `name` with `args` (or `{}`); resolves with its result as received, rejects with an AppError. */
export async function invokeCommand<T = unknown>(
  name: string,
  args?: Record<string, unknown>,
): Promise<T> {
  try {
    return await invoke<T>(name, args ?? {});
  } catch (reason) {
    throw toAppError(reason);
  }
}
