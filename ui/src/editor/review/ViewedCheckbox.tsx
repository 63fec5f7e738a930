// The "Viewed" ticks of a review: one per row, and one for every visible row at once.
import { useEffect, useRef, type ChangeEvent } from "react";
import { mergeClassNames } from "@/components/mergeClassNames";

function boxClasses(emphasised: boolean, disabled = false) {
  return mergeClassNames(
    "inline-flex shrink-0 items-center gap-1.5 rounded border px-2 py-0.5 text-xs select-none",
    emphasised ? "border-primary/40 bg-muted font-medium text-foreground" : "text-muted-foreground",
    disabled ? "opacity-50" : "cursor-pointer",
  );
}

export interface ViewedCheckboxProps {
  rowId: string;
  isViewed: boolean;
  onToggle: (rowId: string) => void;
}

/** One row's mark; its clicks stay with it, not the row behind. */
export function ViewedCheckbox({ rowId, isViewed, onToggle }: ViewedCheckboxProps) {
  return (
    <label className={boxClasses(isViewed)} onClick={(e) => e.stopPropagation()}>
      <input
        type="checkbox"
        checked={isViewed}
        aria-label={`Mark ${rowId} as ${isViewed ? "not viewed" : "viewed"}`}
        onChange={() => onToggle(rowId)}
      />
      Viewed
    </label>
  );
}

export interface BulkViewedCheckboxProps {
  visibleRowCount: number;
  visibleViewedCount: number;
  onMarkAllVisible: () => void;
  onUnmarkAllVisible: () => void;
  pending: boolean;
}

/** Checked when every visible row is viewed, mixed when some are. */
export function BulkViewedCheckbox(props: BulkViewedCheckboxProps) {
  const { visibleRowCount, visibleViewedCount, pending } = props;
  const checked = visibleRowCount > 0 && visibleViewedCount >= visibleRowCount;
  const mixed = visibleViewedCount > 0 && !checked;
  const disabled = visibleRowCount === 0 || pending;
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (input.current) input.current.indeterminate = mixed;
  }, [mixed]);
  const onChange = (e: ChangeEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (disabled) return;
    if (checked) props.onUnmarkAllVisible();
    else props.onMarkAllVisible();
  };
  return (
    <label className={boxClasses(checked, disabled)}>
      <input
        ref={input}
        type="checkbox"
        checked={checked}
        disabled={disabled}
        aria-checked={mixed ? "mixed" : checked}
        aria-label={checked ? "Mark every visible row as not viewed" : "Mark every visible row as viewed"}
        onChange={onChange}
      />
      Viewed
    </label>
  );
}
