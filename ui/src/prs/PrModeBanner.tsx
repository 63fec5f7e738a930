// The pull-request banner above the grid, with the comparison's status and the way out, and the
// notice for a merged or closed pull request.
import { Loader2, X } from "lucide-react";
import { Button } from "@/components/Button";
import type { BaseComparison } from "@/locale/baseComparison";
import { formatAppError, isAppError } from "@/lib/appError";
import { baseStatusLine, type PrResolution } from "./prResolution";

/** The branch here against origin's, when they differ (pull-request mode). */
export interface HeadMovedNote {
  standing: "behind" | "diverged";
  localSha: string;
  originSha: string;
}

export interface PrModeBannerProps {
  prDiff: BaseComparison;
  /** A merged or closed pull request's note; null while it is open. */
  stateNote?: string | null;
  headMoved?: HeadMovedNote | null;
  onUpdateHead?: () => void;
  updatingHead?: boolean;
  baseRef: string | null;
  prNumber: number | null;
  headRefName: string | null;
  onExit: () => void;
  onOpenChooser: () => void;
  onRetry: () => void;
}

function ShortRow({ baseRef, onOpenChooser, onExit }: { baseRef: string; onOpenChooser: () => void; onExit: () => void }) {
  return (
    <div className="flex items-center gap-2">
      <button type="button" className="font-medium hover:underline" title="Change base" onClick={onOpenChooser}>
        {`vs ${baseRef}`}
      </button>
      <button type="button" className="rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground" title="Exit PR mode" aria-label="Exit PR mode" onClick={onExit}>
        <X className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}

function errorText(error: unknown): string {
  return formatAppError(isAppError(error) ? error : { kind: "unexpected", message: "Unknown error" });
}

function HeadMovedLine({ moved, onUpdate, updating }: { moved: HeadMovedNote; onUpdate?: () => void; updating: boolean }) {
  const origin = moved.originSha.slice(0, 7);
  const here = moved.localSha.slice(0, 7);
  return (
    <div role="status" data-testid="pr-head-moved" className="flex items-center gap-2 text-xs text-amber-900">
      <span>
        {moved.standing === "behind"
          ? `Origin's head is ahead: ${origin}. This review shows ${here}.`
          : `Origin's head (${origin}) and this clone's (${here}) have both moved on.`}
      </span>
      {onUpdate && (
        <Button variant="outline" size="sm" className="h-6 px-2 text-xs" disabled={updating} onClick={onUpdate}>
          {updating ? "Updating…" : "Update to origin's head"}
        </Button>
      )}
    </div>
  );
}

export function PrModeBanner({
  prDiff,
  baseRef,
  prNumber,
  headRefName,
  onExit,
  onOpenChooser,
  onRetry,
  stateNote = null,
  headMoved = null,
  onUpdateHead,
  updatingHead = false,
}: PrModeBannerProps) {
  if (baseRef === null || baseRef === "") {
    return (
      <button type="button" className="text-sm font-medium text-primary hover:underline" onClick={onOpenChooser}>
        Pick a base…
      </button>
    );
  }
  if (prDiff.error) {
    return (
      <div className="flex flex-col gap-2">
        <ShortRow baseRef={baseRef} onOpenChooser={onOpenChooser} onExit={onExit} />
        <div role="alert" className="text-sm whitespace-pre-line break-words text-red-700">
          {errorText(prDiff.error)}
        </div>
        <div>
          <Button variant="outline" size="sm" className="h-7 px-2 text-xs" onClick={onRetry}>
            Try again
          </Button>
        </div>
      </div>
    );
  }
  const status = baseStatusLine(prDiff, { stateNoteShown: stateNote !== null });
  return (
    <div className="flex flex-col gap-0.5">
      {prNumber !== null && headRefName ? (
        <div className="flex items-center gap-2">
          <span data-testid="pr-banner-title">
            {`Viewing PR #${prNumber} against ${baseRef} (head: ${headRefName}`}
            {prDiff.headSha ? ` @ ${prDiff.headSha.slice(0, 7)}` : ""}
            {")"}
          </span>
          <Button variant="outline" size="sm" className="ml-auto h-7 px-2 text-xs" title="Exit PR mode" aria-label="Exit PR mode" onClick={onExit}>
            Exit
          </Button>
        </div>
      ) : (
        <ShortRow baseRef={baseRef} onOpenChooser={onOpenChooser} onExit={onExit} />
      )}
      {stateNote !== null && (
        <p role="status" data-testid="pr-state-note" className="font-medium text-amber-900">
          {stateNote}
        </p>
      )}
      {headMoved && <HeadMovedLine moved={headMoved} onUpdate={onUpdateHead} updating={updatingHead} />}
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <span className="flex items-center gap-1.5" data-testid="pr-status-line" title={prDiff.baseFetchError ? errorText(prDiff.baseFetchError) : undefined}>
          {status.kind !== "merge-base" && <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" />}
          <span>{status.text}</span>
        </span>
        {status.kind === "merge-base" && prDiff.baseFetchError && (
          <Button variant="outline" size="sm" className="h-6 px-2 text-xs" onClick={onRetry}>
            Try again
          </Button>
        )}
      </div>
    </div>
  );
}

export function PrModeBannerSlot({ active, ...props }: PrModeBannerProps & { active: boolean }) {
  if (!active) return null;
  return (
    <div className="shrink-0 border-b border-border bg-sky-50 px-3 py-2 text-sm" data-testid="pr-mode-banner">
      <PrModeBanner {...props} />
    </div>
  );
}

export interface PrResolutionBannerProps {
  resolution: PrResolution & { kind: "merged-or-closed" };
  onDismiss: () => void;
}

export function PrResolutionBanner({ resolution, onDismiss }: PrResolutionBannerProps) {
  return (
    <div role="status" className="shrink-0 border-b border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900">
      <p>
        {"This PR is "}
        {resolution.closed ? "closed (not merged)" : "merged"}
        {`. Showing as it would compare against ${resolution.info.baseRefName}.`}
      </p>
      <div className="flex justify-end">
        <Button variant="ghost" size="sm" className="h-7 px-2 text-xs" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}

export function PrResolutionBannerSlot({ resolution, onDismiss }: { resolution: PrResolution | null; onDismiss: () => void }) {
  if (resolution?.kind !== "merged-or-closed") return null;
  return <PrResolutionBanner resolution={resolution} onDismiss={onDismiss} />;
}
