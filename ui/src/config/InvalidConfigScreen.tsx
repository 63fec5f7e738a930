// Shown in place of a repository whose saved configuration fails validation.
import { Link } from "@tanstack/react-router";
import { ArrowLeft, RefreshCw, Trash2 } from "lucide-react";
import { Button } from "@/components/Button";
import { AlertBox } from "@/components/AlertBox";
import { useDeleteLocalConfig } from "./configCommands";
import { formatAppError, isAppError, type ConfigIssue } from "@/lib/appError";

export interface InvalidConfigScreenProps {
  issues: ConfigIssue[];
  onRecheck: () => void;
  rechecking: boolean;
  repoPath?: string;
  onResetToWizard?: () => void;
}

/** The wording of a failed reset: an AppError's message, an error's message, else "Unknown error". */
export function resetErrorText(reason: unknown): string {
  if (isAppError(reason)) return formatAppError(reason);
  if (reason instanceof Error) return reason.message;
  return "Unknown error";
}

/** "{n} validation issue(s) need(s) …" for `count` issues. */
export function issueSummary(count: number): string {
  const plural = count === 1 ? "" : "s";
  const verb = count === 1 ? "needs" : "need";
  return (
    `${count} validation issue${plural} ${verb} to be addressed in this repo's saved configuration. ` +
    "Click Recheck after fixing it externally, or reset and re-run the wizard."
  );
}

function IssueDetail({ expected, received }: Pick<ConfigIssue, "expected" | "received">) {
  const parts: string[] = [];
  if (expected) parts.push(`expected: ${expected}`);
  if (received) parts.push(`received: ${received}`);
  if (parts.length === 0) return null;
  return <div className="text-xs text-muted-foreground">{parts.join(" • ")}</div>;
}

/** The issues of the saved configuration, with Recheck and, given a path and a callback, Reset to wizard. */
export function InvalidConfigScreen({ issues, onRecheck, rechecking, repoPath, onResetToWizard }: InvalidConfigScreenProps) {
  const deletion = useDeleteLocalConfig();
  const resetting = deletion.isPending;
  const resetError = deletion.isError ? resetErrorText(deletion.error) : null;
  const canReset = repoPath !== undefined && onResetToWizard !== undefined;

  // Only the local copy goes; the wizard writes a new one.
  const reset = () => {
    if (repoPath === undefined || onResetToWizard === undefined) return;
    deletion.mutate(repoPath, { onSuccess: () => onResetToWizard() });
  };

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 p-8">
      <div>
        <Button asChild variant="ghost" size="sm">
          <Link to="/repos" className="gap-2">
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            Back to repositories
          </Link>
        </Button>
      </div>
      <h1 className="text-lg font-semibold">Fix saved configuration to continue</h1>
      <p className="text-sm text-muted-foreground">{issueSummary(issues.length)}</p>
      <ul className="flex flex-col gap-2">
        {issues.map((issue, index) => (
          <li key={index} className="flex flex-col gap-1 rounded-md border border-border p-4 text-sm">
            <div className="font-mono text-xs text-muted-foreground">{issue.path === "" ? "<file>" : issue.path}</div>
            <div>{issue.message}</div>
            <IssueDetail expected={issue.expected} received={issue.received} />
          </li>
        ))}
      </ul>
      {resetError !== null ? (
        <AlertBox>{resetError}</AlertBox>
      ) : null}
      <div className="flex justify-end gap-2">
        {canReset ? (
          <Button variant="outline" className="gap-2" onClick={reset} disabled={resetting || rechecking}>
            <Trash2 className="h-4 w-4" aria-hidden="true" />
            {resetting ? "Resetting…" : "Reset to wizard"}
          </Button>
        ) : null}
        <Button className="gap-2" onClick={() => onRecheck()} disabled={rechecking || resetting}>
          <RefreshCw className="h-4 w-4" aria-hidden="true" />
          {rechecking ? "Rechecking…" : "Recheck"}
        </Button>
      </div>
    </div>
  );
}
