// Drafts whose saved value changed under them, for the cells and the Save dialog: each shows the
// new saved text beside the draft and lets the user keep theirs or take origin's.
import { createContext, useContext, type ReactNode } from "react";
import { Button } from "@/components/Button";
import type { DraftConflict } from "@/locale/draftBases";

export interface DraftConflictActions {
  /** Keeps the draft over the value now saved. */
  keepMine(conflict: DraftConflict): void;
  /** Drops the draft: the saved value (or the key's absence) stays. */
  takeOrigins(conflict: DraftConflict): void;
}

interface ConflictsValue {
  byKey: ReadonlyMap<string, DraftConflict>;
  actions: DraftConflictActions;
}

const ConflictsContext = createContext<ConflictsValue | null>(null);

export function DraftConflictsProvider({ value, children }: { value: ConflictsValue; children: ReactNode }) {
  return <ConflictsContext.Provider value={value}>{children}</ConflictsContext.Provider>;
}

/** The cell's conflict and what can be done about it; null when its draft is not in conflict. */
export function useDraftConflict(cellKey: string): { conflict: DraftConflict; actions: DraftConflictActions } | null {
  const value = useContext(ConflictsContext);
  const conflict = value?.byKey.get(cellKey);
  return value && conflict ? { conflict, actions: value.actions } : null;
}

/** "Changed on origin: <text>" or "Removed on origin", with Keep mine and Take origin's. */
export function DraftConflictNote({ conflict, actions, label }: { conflict: DraftConflict; actions: DraftConflictActions; label?: string }) {
  const removed = conflict.saved === undefined;
  return (
    <div role="group" aria-label={label ?? "Changed on origin"} className="flex flex-wrap items-center gap-2 border-l-2 border-amber-500 bg-amber-50 px-2 py-1 text-xs text-amber-900">
      {removed ? (
        <span>Removed on origin since you drafted it.</span>
      ) : (
        <span>
          Changed on origin: <span data-testid="origin-value" className="whitespace-pre-wrap font-medium">{conflict.saved}</span>
        </span>
      )}
      <Button size="sm" variant="outline" type="button" onClick={() => actions.keepMine(conflict)}>
        Keep mine
      </Button>
      <Button size="sm" variant="outline" type="button" onClick={() => actions.takeOrigins(conflict)}>
        {removed ? "Drop mine" : "Take origin's"}
      </Button>
    </div>
  );
}
