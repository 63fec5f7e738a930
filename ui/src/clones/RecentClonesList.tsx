import { Loader2, X } from "lucide-react";
import { Button } from "@/components/Button";
import { formatRelativeTime } from "@/lib/relativeTime";
import type { ManagedCloneRecord } from "@/settings/schema";
import { asciiLower, cloneIdentity } from "@/settings/settingsStore";
import type { RunningClone } from "./runningClones";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";

export interface RecentClonesListProps {
  loading: boolean;
  items: readonly ManagedCloneRecord[];
  onOpen(record: ManagedCloneRecord): void;
  onRemove(record: ManagedCloneRecord): void;
  /** Clones being made, shown above the managed ones with git's progress and a Cancel. */
  running: readonly RunningClone[];
  onCancel(clone: RunningClone): void;
}

function RunningCloneRow({ clone, onCancel }: { clone: RunningClone; onCancel(clone: RunningClone): void }) {
  return (
    <li className="flex items-center gap-2 px-2">
      <div className="flex min-w-0 flex-1 flex-col items-start gap-1 px-2 py-3" aria-live="polite">
        <span className="text-sm font-medium"><OutsideName name={clone.displayName} /></span>
        <span className="flex max-w-full items-center gap-1 text-xs text-muted-foreground">
          <Loader2 className="h-3 w-3 shrink-0 animate-spin" aria-hidden="true" />
          <span className="truncate">{clone.cancelling ? "Cancelling…" : (clone.progress ?? "Cloning…")}</span>
        </span>
      </div>
      <Button
        variant="outline"
        size="sm"
        aria-label={`Cancel cloning ${visibleControls(clone.displayName)}`}
        disabled={clone.cancelling}
        onClick={() => onCancel(clone)}
      >
        Cancel
      </Button>
    </li>
  );
}

/** The managed clones, one row each: open with the row, remove with its X. */
export function RecentClonesList({ loading, items, onOpen, onRemove, running, onCancel }: RecentClonesListProps) {
  const cloning =
    running.length === 0 ? null : (
      <section className="flex flex-col gap-2">
        <h2 className="text-xs font-semibold text-muted-foreground">Cloning</h2>
        <ul className="flex flex-col divide-y rounded-md border border-border">
          {running.map((clone) => (
            <RunningCloneRow key={cloneIdentity(clone)} clone={clone} onCancel={onCancel} />
          ))}
        </ul>
      </section>
    );
  if (loading) return <p className="text-sm text-muted-foreground">Loading managed clones…</p>;
  if (items.length === 0) {
    return (
      cloning ?? (
        <p className="rounded-md border border-border bg-muted/50 p-4 text-sm text-muted-foreground">
          No managed clones yet. Add one above to get started.
        </p>
      )
    );
  }
  return (
    <>
      {cloning}
      <section className="flex flex-col gap-2">
      <h2 className="text-xs font-semibold text-muted-foreground">Recent</h2>
      <ul className="flex flex-col divide-y rounded-md border border-border">
        {items.map((record) => (
          <li key={`${asciiLower(record.owner)}/${asciiLower(record.name)}`} className="flex items-center gap-2 px-2">
            <button
              type="button"
              className="flex min-w-0 flex-1 flex-col items-start gap-1 px-2 py-3 text-left hover:bg-muted"
              onClick={() => onOpen(record)}
            >
              <span className="text-sm font-medium"><OutsideName name={record.displayName} /></span>
              <span className="truncate text-xs text-muted-foreground"><OutsideName name={record.sourceUrl} /></span>
              <span className="text-xs text-muted-foreground">Opened {formatRelativeTime(record.lastOpenedAt)}</span>
            </button>
            <Button
              variant="ghost"
              size="sm"
              aria-label={`Remove ${visibleControls(record.displayName)} from list`}
              onClick={() => onRemove(record)}
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </Button>
          </li>
        ))}
      </ul>
      </section>
    </>
  );
}
