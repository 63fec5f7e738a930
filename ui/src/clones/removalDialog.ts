// What the removal dialog says about the app's own state for a clone, and when its Remove button
// may be pressed: only once everything the dialog counts is in.
import type { MarkCounting, WorkListing } from "./cloneTypes";

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** "1 draft, 2 pending deletions, 0 viewed marks"; pending while counted, never a false 0. */
export function marksLine(counting: MarkCounting): string {
  if (counting.state === "loading") return "Counting drafts, pending deletions and viewed marks…";
  if (counting.state === "failed") return "Couldn't count the drafts, pending deletions and viewed marks.";
  const { draftCount, deletionCount, viewedMarkCount } = counting.counts;
  return [
    plural(draftCount, "draft", "drafts"),
    plural(deletionCount, "pending deletion", "pending deletions"),
    plural(viewedMarkCount, "viewed mark", "viewed marks"),
  ].join(", ");
}

export interface RemovalProgress {
  sizeLoading: boolean;
  counting: MarkCounting;
  work: WorkListing;
  pending: boolean;
}

/** Remove is pressable once the size, the counts and the listing are in (an answer or a failure) and no removal runs. */
export function canConfirmRemoval({ sizeLoading, counting, work, pending }: RemovalProgress): boolean {
  return !pending && !sizeLoading && counting.state !== "loading" && work.state !== "loading";
}
