// The log levels the back end's log takes; a type only, so the command map can name it without a circle.

export type LogLevel = "trace" | "debug" | "info" | "warn" | "error";
