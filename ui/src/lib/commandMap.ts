// Every back-end command the interface calls: its name, its arguments and its result.
// The commands of the log and the settings file are declared here; every other module adds the
// commands it calls to CommandMap (a `declare module` block at its end), beside their types.
import type { FormatterConfigFile } from "@/lib/formatterConfig";
import type { LogLevel } from "./loggerTypes";

/** A command taking `Args` and resolving with `Result`. */
export interface Command<Args, Result> {
  args: Args;
  result: Result;
}

/** The arguments of a command that takes none. */
export type NoArgs = Record<string, never>;

export interface CommandMap {
  log_event: Command<{ level: LogLevel; message: string; fields: unknown }, null>;
  /** Keeps the settings file beside it under a new name; resolves with that name's path. */
  set_aside_settings: Command<NoArgs, string>;
  read_formatter_configs: Command<{ repoPath: string; localesDir: string }, FormatterConfigFile[]>;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<Name extends CommandName> = CommandMap[Name]["args"];
export type CommandResult<Name extends CommandName> = CommandMap[Name]["result"];
