// A save that stopped before its commit: putting back the files it wrote, and telling the user.
import { toast } from "sonner";
import { formatAppError, toAppError } from "@/lib/appError";
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { logger } from "@/lib/logger";

/** What undoing an unfinished save did: files put back (or removed), and files left because they changed since. */
export interface UndoReport {
  restored: string[];
  left: string[];
  /** Files a hook rewrote that still hold the save's values in its layout: the next Save commits them as they are. */
  offered: string[];
  /** Files still holding an unfinished save's text (or staged), tried again at the next read and Save. */
  unfinished: string[];
  /** Why the first unfinished file could not be put back; "" when none. */
  reason: string;
  /** Where an unreadable record was moved, or null. */
  setAside: string | null;
}

/** How putting back an unfinished save's files went: what was done, or why it could not be. */
export type UndoOutcome = { report: UndoReport } | { failure: unknown };

/** Puts back what an unfinished save wrote and no commit holds; never rejects. */
export async function undoSaveWrites(repoPath: string, call: InvokeCommand): Promise<UndoOutcome> {
  try {
    return { report: await call("undo_save_writes", { repoPath }) };
  } catch (failure) {
    return { failure };
  }
}

/** "Left as they are, changed after the save wrote them: a, b." or null when none was left. */
export function leftFilesText(left: readonly string[]): string | null {
  if (left.length === 0) return null;
  return `Left as they are, changed after the save wrote them: ${left.join(", ")}.`;
}

/** The notice of files an undo could not put back yet, or null when it finished. */
export function unfinishedText(report: Pick<UndoReport, "unfinished" | "reason">): string | null {
  if (report.unfinished.length === 0) return null;
  const why = report.reason === "" ? "" : ` (${report.reason})`;
  return (
    `A failed save could not be undone yet${why}. Still holding its text: ${report.unfinished.join(", ")}. ` +
    "The edits stay drafts; free disk space or close the program holding the repository, then reload or save again."
  );
}

/** The notice of files a hook rewrote that still hold the edits, or null when none. */
export function offeredText(offered: readonly string[]): string | null {
  if (offered.length === 0) return null;
  return `A hook rewrote ${offered.join(", ")}; they still hold the edits, and the next Save commits them as they are.`;
}

/**
 * Before a project's files are read: a save that failed, crashed or was killed before its commit
 * has its files put back (the drafts still hold its edits), and the user hears of any it left, of
 * any it could not put back yet and of a hook's rewrite the next Save commits. Never rejects.
 */
export async function settleUnfinishedSave(repoPath: string): Promise<UndoOutcome> {
  const outcome = await undoSaveWrites(repoPath, invokeCommand);
  // The files are read all the same; the next read or Save tries again.
  if ("failure" in outcome || !outcome.report) {
    const error = "failure" in outcome ? formatAppError(toAppError(outcome.failure)) : "no report";
    logger.warn("an unfinished save could not be undone", { repoPath, error });
    toast.error("A failed save could not be undone yet", {
      id: `unfinished-save:${repoPath}`,
      description: `${error}. The edits stay drafts; the editor tries again at the next read and at the next Save.`,
      duration: Infinity,
    });
    return outcome;
  }
  const given: Partial<UndoReport> = outcome.report;
  const report: UndoReport = { restored: [], left: [], offered: [], unfinished: [], reason: "", setAside: null, ...given };
  if (report.setAside) {
    toast.warning("An unreadable save record was set aside", { description: `It is kept as ${report.setAside}.`, duration: 20000 });
  }
  const unfinished = unfinishedText(report);
  if (unfinished) {
    logger.warn("an unfinished save could not be undone", { repoPath, error: report.reason });
    toast.error("A failed save could not be undone yet", { id: `unfinished-save:${repoPath}`, description: unfinished, duration: Infinity });
  } else {
    toast.dismiss(`unfinished-save:${repoPath}`);
  }
  const offered = offeredText(report.offered);
  if (offered) toast.info("Edits kept in a hook's layout", { id: `offered-save:${repoPath}`, description: offered, duration: 20000 });
  if (report.restored.length === 0 && report.left.length === 0) return outcome;
  const description = [report.restored.length > 0 ? `Put back: ${report.restored.join(", ")}.` : null, leftFilesText(report.left)]
    .filter((line) => line !== null)
    .join(" ");
  toast.warning("An unfinished save was undone; its drafts are kept", { description, duration: 20000 });
  return outcome;
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    undo_save_writes: Command<{ repoPath: string }, UndoReport>;
  }
}
