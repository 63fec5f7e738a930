// The phrases the header's buttons and the Discard dialog use for unsaved work.

function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** "2 unsaved drafts and 1 pending deletion", leaving out a phrase whose count is 0. */
export function changesPhrase(draftCount: number, deletionCount: number): string {
  const parts: string[] = [];
  if (draftCount > 0) parts.push(counted(draftCount, "unsaved draft"));
  if (deletionCount > 0) parts.push(counted(deletionCount, "pending deletion"));
  return parts.join(" and ");
}

/** The Discard button's label and title, or null when there is nothing to discard. */
export function discardLabel(draftCount: number, deletionCount: number): string | null {
  if (draftCount === 0 && deletionCount === 0) return null;
  return `Discard ${changesPhrase(draftCount, deletionCount)}`;
}

/** The Save button's label and title. */
export function saveLabel(draftCount: number, deletionCount: number): string {
  const total = draftCount + deletionCount;
  return total > 0 ? `Save (${total} unsaved)` : "No unsaved changes";
}
