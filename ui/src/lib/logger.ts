// Interface log records: shown in the web view's console at once, then forwarded to the back end's log.
import { invokeCommand } from "./invokeCommand";
import type { LogLevel } from "./loggerTypes";

/** Writes one record to the console; trace and debug share console.debug. */
export function mirrorToConsole(level: LogLevel, message: string, fields?: unknown): void {
  const write =
    level === "trace" || level === "debug"
      ? console.debug
      : level === "info"
        ? console.info
        : level === "warn"
          ? console.warn
          : console.error;
  if (fields === undefined) write(message);
  else write(message, fields);
}

/** Mirrors the record to the console and forwards it through `log_event`; resolves once done and never rejects. */
export async function logEvent(level: LogLevel, message: string, fields?: unknown): Promise<void> {
  mirrorToConsole(level, message, fields);
  try {
    await invokeCommand("log_event", { level, message, fields: fields ?? null });
  } catch {
    // Logging must never turn into a failure the caller has to handle.
  }
}

type LogMethod = (message: string, fields?: unknown) => void;

function method(level: LogLevel): LogMethod {
  return (message, fields) => {
    void logEvent(level, message, fields);
  };
}

/** One fire-and-forget method per level; none waits for the back end. */
export const logger: Record<LogLevel, LogMethod> = {
  trace: method("trace"),
  debug: method("debug"),
  info: method("info"),
  warn: method("warn"),
  error: method("error"),
};
