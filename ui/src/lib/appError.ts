// The one error shape every back-end command rejects with, and its user-facing wording.

import { visibleControlsInLines } from "./outsideName";

/** One validation finding in a stored translations configuration. */
export interface ConfigIssue {
  path: string;
  message: string;
  expected: string | null;
  received: string | null;
}

export type AppError =
  | { kind: "environment_missing"; tool: string }
  | { kind: "not_a_git_repo"; path: string }
  | { kind: "local_config_missing"; repo_path: string }
  | { kind: "config_invalid"; issues: ConfigIssue[] }
  | { kind: "config_already_exists"; path: string }
  | { kind: "io"; path: string; message: string }
  | { kind: "process"; command: string; exit_code: number | null; stderr_summary: string }
  | { kind: "git_fetch"; stderr: string }
  | { kind: "git_identity_missing" }
  | { kind: "unexpected"; message: string }
  | { kind: "gh_cli"; stderr: string }
  | { kind: "clone_already_exists"; owner: string; name: string };

export type AppErrorKind = AppError["kind"];

/** Every kind the back end can send, in its declared order. */
export const APP_ERROR_KINDS: readonly AppErrorKind[] = [
  "environment_missing",
  "not_a_git_repo",
  "local_config_missing",
  "config_invalid",
  "config_already_exists",
  "io",
  "process",
  "git_fetch",
  "git_identity_missing",
  "unexpected",
  "gh_cli",
  "clone_already_exists",
];

// Used when a rejection carries nothing we can word; every screen still gets a message.
export const UNRECOGNISED_ERROR_MESSAGE =
  "The command failed with an error of no recognised kind.";

const GIT_IDENTITY_MESSAGE =
  "Git has no author identity, so it cannot create commits. " +
  'Run `git config --global user.name "Your Name"` and ' +
  '`git config --global user.email "you@example.com"` in your terminal, then try again.';

/** True exactly when `value` is a non-null object whose `kind` is one of the known kinds; other members are not checked. */
export function isAppError(value: unknown): value is AppError {
  if (typeof value !== "object" || value === null) return false;
  const kind: unknown = (value as { kind?: unknown }).kind;
  return typeof kind === "string" && (APP_ERROR_KINDS as readonly string[]).includes(kind);
}

/** Returns the fixed English message for `error`'s kind, filled with its members (hidden characters written out). */
export function formatAppError(error: AppError): string {
  return visibleControlsInLines(fixedMessage(error));
}

function fixedMessage(error: AppError): string {
  switch (error.kind) {
    case "environment_missing":
      return `Required tool is not installed: ${error.tool}`;
    case "not_a_git_repo":
      return `This folder is not a git repository: ${error.path}`;
    case "local_config_missing":
      return "No saved configuration for this repository.";
    case "config_invalid": {
      const count = error.issues.length;
      return `Saved configuration has ${count} validation issue${count === 1 ? "" : "s"}`;
    }
    case "config_already_exists":
      return `\`.translations.json\` already exists at ${error.path}.`;
    case "io":
      return `File error at ${error.path}: ${error.message}`;
    case "process": {
      const exit = error.exit_code === null ? "" : ` (exit ${error.exit_code})`;
      return `Command \`${error.command}\` failed${exit}: ${error.stderr_summary}`;
    }
    case "gh_cli":
      return `gh CLI failed: ${error.stderr}`;
    case "clone_already_exists":
      return `Already added: ${error.owner}/${error.name}.`;
    case "git_fetch":
      return `Could not fetch from origin: ${error.stderr}`;
    case "git_identity_missing":
      return GIT_IDENTITY_MESSAGE;
    case "unexpected":
      return `Unexpected error: ${error.message}`;
  }
}

/** `reason` when it is an AppError, else `unexpected` with an Error's message or "Unknown error"; texts are not trusted as messages. */
export function toAppErrorOrUnknown(reason: unknown): AppError {
  if (isAppError(reason)) return reason;
  if (reason instanceof Error) return { kind: "unexpected", message: reason.message };
  return { kind: "unexpected", message: "Unknown error" };
}

/** Turns any rejection reason into an AppError: known errors pass through, exceptions and texts become `unexpected`. */
export function toAppError(reason: unknown): AppError {
  if (isAppError(reason)) return reason;
  if (reason instanceof Error) return { kind: "unexpected", message: reason.message };
  if (typeof reason === "string") return { kind: "unexpected", message: reason };
  return { kind: "unexpected", message: UNRECOGNISED_ERROR_MESSAGE };
}

/** One line of text for any thrown value. */
export function errorText(error: unknown): string {
  if (isAppError(error)) return formatAppError(error);
  if (error instanceof Error) return visibleControlsInLines(error.message);
  return "Unexpected error.";
}
