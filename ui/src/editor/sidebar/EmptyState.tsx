import { Button } from "@/components/Button";

export type EmptyReason = { kind: "pr-diff-pending" } | { kind: "pr-diff-error"; message: string } | { kind: "no-matches" };

const texts = {
  "pr-diff-pending": {
    title: "Working out what this PR changed…",
    detail: "PR mode shows only the keys this pull request touches, so the table stays empty until the comparison against the base branch finishes.",
  },
  "pr-diff-error": { title: "Couldn't work out what this PR changed", detail: "" },
  "no-matches": {
    title: "No keys match the current filters",
    detail: "Clear the search, pick another namespace, or switch the status filter to All.",
  },
} as const;

/** The title, detail and, with drafts, the untouched-drafts line of an empty grid. */
export function emptyStateText(reason: EmptyReason, draftCount: number): { title: string; detail: string; drafts: string | null } {
  const { title, detail } = texts[reason.kind];
  const drafts =
    draftCount > 0
      ? `Your ${draftCount} unsaved draft${draftCount === 1 ? "" : "s"} ${draftCount === 1 ? "is" : "are"} untouched — nothing here deletes them.`
      : null;
  return { title, detail: reason.kind === "pr-diff-error" ? reason.message : detail, drafts };
}

export function EmptyState({ reason, draftCount, onRetry }: { reason: EmptyReason; draftCount: number; onRetry?: (() => void) | undefined }) {
  const text = emptyStateText(reason, draftCount);
  return (
    <div role="status" aria-live="polite" className="m-4 flex flex-col gap-2 rounded-md border border-border p-6 text-sm">
      <p className="font-medium">{text.title}</p>
      <p className="whitespace-pre-line break-words text-muted-foreground">{text.detail}</p>
      {text.drafts ? <p className="text-muted-foreground">{text.drafts}</p> : null}
      {reason.kind === "pr-diff-error" && onRetry ? (
        <div>
          <Button variant="outline" size="sm" onClick={onRetry}>
            Retry
          </Button>
        </div>
      ) : null}
    </div>
  );
}
