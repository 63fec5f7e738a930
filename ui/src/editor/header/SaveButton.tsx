import { Save, Undo2 } from "lucide-react";
import { Button } from "@/components/Button";
import { discardLabel, saveLabel } from "./changeCounts";

export interface ChangeButtonProps {
  draftCount: number;
  deletionCount: number;
  onClick: () => void;
}

/** Opens the Save dialog; disabled while there is nothing to save. */
export function SaveButton({ draftCount, deletionCount, onClick }: ChangeButtonProps) {
  const total = draftCount + deletionCount;
  const label = saveLabel(draftCount, deletionCount);
  if (total === 0) {
    return (
      <Button variant="outline" size="sm" disabled aria-label={label} title={label}>
        <Save className="mr-1 h-4 w-4" aria-hidden />
        Save
      </Button>
    );
  }
  return (
    <Button size="sm" aria-label={label} title={label} onClick={onClick}>
      <Save className="mr-1 h-4 w-4" aria-hidden />
      Save
      <span className="ml-1.5 rounded-full bg-primary-foreground px-1.5 text-xs text-primary">{total}</span>
    </Button>
  );
}

/** Opens the Discard dialog; hidden while there is nothing to discard. */
export function DiscardButton({ draftCount, deletionCount, onClick }: ChangeButtonProps) {
  const label = discardLabel(draftCount, deletionCount);
  if (label === null) return null;
  return (
    <Button variant="outline" size="sm" aria-label={label} title={label} onClick={onClick}>
      <Undo2 className="mr-1 h-4 w-4" aria-hidden />
      Discard
    </Button>
  );
}
