// The context switcher's Pull requests tab: the open pull requests touching the projects, one
// item each, and the footer with Refresh and the show-all switch.
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";
import { memo, useMemo } from "react";
import { Check, Circle, GitPullRequest, RefreshCw, X } from "lucide-react";
import { Button } from "@/components/Button";
import { mergeClassNames } from "@/components/mergeClassNames";
import { PopupEmptyLabel } from "@/components/PopupEmptyLabel";
import { formatAppError, isAppError } from "@/lib/appError";
import { formatRelativeTime } from "@/lib/relativeTime";
import { useTranslationPrs } from "./prCommands";
import type { PrSummary } from "./prTypes";

type Projects = ReadonlyArray<{ name: string; localesDir: string }>;

/** The pull requests whose title, head branch, author or number holds the trimmed, lower-cased filter. */
export function filterPrs(prs: readonly PrSummary[], query: string): readonly PrSummary[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return prs;
  return prs.filter(
    (pr) =>
      pr.title.toLowerCase().includes(needle) ||
      pr.headRefName.toLowerCase().includes(needle) ||
      pr.authorLogin.toLowerCase().includes(needle) ||
      String(pr.number).includes(needle),
  );
}

/** The empty list's label: a filter that matched nothing, else what the list holds. */
export function emptyPrListLabel(query: string, showAll: boolean): string {
  if (query !== "") return "No PRs match the search";
  return showAll ? "No open PRs in this repo" : "No open PRs touch any configured localesDir";
}

export function ReviewBadge({ pr }: { pr: Pick<PrSummary, "reviewState" | "approvers"> }) {
  switch (pr.reviewState) {
    case "Approved":
      return (
        <span
          className="inline-flex items-center gap-0.5 text-green-700"
          title={`approved by ${pr.approvers.length > 0 ? pr.approvers.join(", ") : "no approvals yet"}`}
        >
          <Check className="h-3 w-3" aria-hidden="true" />
          {pr.approvers.length}
        </span>
      );
    case "ChangesRequested":
      return (
        <span className="inline-flex items-center gap-0.5 text-red-700" title="changes requested">
          <X className="h-3 w-3" aria-hidden="true" />
          changes
        </span>
      );
    case "Pending":
      return (
        <span className="inline-flex items-center gap-0.5" title="review pending">
          <Circle className="h-3 w-3" aria-hidden="true" />
          pending
        </span>
      );
    default:
      return null;
  }
}

export interface PrListItemProps {
  pr: PrSummary;
  isActive: boolean;
  onPick: (pr: PrSummary) => void;
}

export const PrListItem = memo(function PrListItem({ pr, isActive, onPick }: PrListItemProps) {
  const { updatedAt } = pr;
  const relative = useMemo(() => formatRelativeTime(updatedAt), [updatedAt]);
  const languages = pr.affectedLanguages.join(", ");
  return (
    <button
      type="button"
      aria-pressed={isActive}
      disabled={pr.isCrossRepo}
      title={pr.isCrossRepo ? `belongs to ${pr.headRepoWithOwner} — switch repos first` : undefined}
      data-testid={`pr-item-${pr.number}`}
      className={mergeClassNames(
        "flex w-full flex-col gap-0.5 rounded px-2 py-1.5 text-left text-sm hover:bg-muted",
        isActive && "bg-muted",
        pr.isCrossRepo && "cursor-not-allowed opacity-50 hover:bg-transparent",
      )}
      onClick={() => {
        if (!pr.isCrossRepo && !isActive) onPick(pr);
      }}
    >
      <span className="flex w-full min-w-0 items-center gap-1.5">
        <GitPullRequest className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span className="shrink-0 font-mono text-xs text-muted-foreground">{`#${pr.number}`}</span>
        <span className="min-w-0 flex-1 truncate"><OutsideName name={pr.title} /></span>
        {pr.isDraft && <span className="shrink-0 rounded bg-muted px-1 text-[10px] font-semibold uppercase text-muted-foreground">Draft</span>}
      </span>
      <span className="flex w-full min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
        <span className="shrink-0 truncate rounded bg-muted px-1" title={visibleControls(`merging ${pr.headRefName} into ${pr.baseRefName}`)}>
          <OutsideName name={pr.baseRefName} /> ← <OutsideName name={pr.headRefName} />
        </span>
        <span>·</span>
        <span className="shrink-0">@<OutsideName name={pr.authorLogin} /></span>
        <span>·</span>
        <span className="shrink-0" title={pr.updatedAt}>
          {relative}
        </span>
        {pr.reviewState !== "None" && (
          <>
            <span>·</span>
            <ReviewBadge pr={pr} />
          </>
        )}
        {languages !== "" && (
          <span className="ml-auto min-w-0 truncate" title={languages}>
            {languages}
          </span>
        )}
      </span>
    </button>
  );
});

export interface PrTabListProps {
  repoPath: string;
  projects: Projects;
  showAll: boolean;
  query: string;
  activePrNumber: number | null;
  onPickPr: (pr: PrSummary) => void;
}

export function PrTabList({ repoPath, projects, showAll, query, activePrNumber, onPickPr }: PrTabListProps) {
  const prs = useTranslationPrs(repoPath, { showAll, projects });
  const shown = useMemo(() => filterPrs(prs.data ?? [], query), [prs.data, query]);
  if (prs.isPending) return <PopupEmptyLabel label="Loading PRs…" />;
  if (prs.isError) return <PopupEmptyLabel label={isAppError(prs.error) ? formatAppError(prs.error) : "Failed to list PRs"} />;
  if (shown.length === 0) return <PopupEmptyLabel label={emptyPrListLabel(query, showAll)} />;
  return (
    <div className="flex flex-col gap-0.5">
      {shown.map((pr) => (
        <PrListItem key={pr.number} pr={pr} isActive={pr.number === activePrNumber} onPick={onPickPr} />
      ))}
    </div>
  );
}

export interface PrTabFooterProps {
  repoPath: string;
  projects: Projects;
  showAll: boolean;
  onToggleShowAll: () => void;
}

export function PrTabFooter({ repoPath, projects, showAll, onToggleShowAll }: PrTabFooterProps) {
  const prs = useTranslationPrs(repoPath, { showAll, projects });
  const refreshing = prs.isFetching;
  return (
    <div className="flex items-center gap-2 border-t border-border p-2 text-xs">
      <Button variant="outline" size="sm" className="h-7 gap-1.5 px-2 text-xs" title="Re-list open PRs" disabled={refreshing} onClick={() => void prs.refetch()}>
        <RefreshCw className={mergeClassNames("h-3.5 w-3.5", refreshing && "animate-spin")} aria-hidden="true" />
        {refreshing ? "Refreshing…" : "Refresh"}
      </Button>
      <label className="ml-auto flex items-center gap-1.5" title="Off: only PRs touching a configured localesDir. On: every open + draft PR in the repo.">
        <input type="checkbox" checked={showAll} onChange={onToggleShowAll} />
        Show PRs without translation changes
      </label>
    </div>
  );
}
