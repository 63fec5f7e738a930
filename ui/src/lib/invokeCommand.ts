import { invoke } from "@/shell/ipc";
import { toAppError } from "./appError";
import type { CommandArgs, CommandName, CommandResult } from "./commandMap";

/** The argument list of `name`: optional for a command that takes no arguments. */
export type ArgsOf<Name extends CommandName> = Record<string, never> extends CommandArgs<Name>
  ? [args?: CommandArgs<Name>]
  : [args: CommandArgs<Name>];

/** Calls back-end command `name` with `args` (or `{}`); resolves with its result as received, rejects with an AppError. */
export async function invokeCommand<Name extends CommandName>(
  name: Name,
  ...[args]: ArgsOf<Name>
): Promise<CommandResult<Name>> {
  try {
    return await invoke<CommandResult<Name>>(name, args ?? {});
  } catch (reason) {
    throw toAppError(reason);
  }
}

/** `invokeCommand` as modules take it, so tests can hand in a fake. */
export type InvokeCommand = typeof invokeCommand;
