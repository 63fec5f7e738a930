// What each draft started from: the saved value of its cell when the draft was made. When the
// saved value changes under a draft (origin's work came in), the draft is in conflict until the
// user keeps it or takes the new value.
import type { DraftMap } from "./drafts";

/** Cell key → the saved value ("" for none) the cell's draft started from. */
export type DraftBases = ReadonlyMap<string, string>;

export const NO_BASES: DraftBases = new Map();

/**
 * The bases once `drafts` holds (or no longer holds) `key`: a draft keeps the base it started
 * from, a new one starts from `baseline`, and a cell without a draft has no base. The same map
 * when nothing changes.
 */
export function baseAfterDraft(bases: DraftBases, drafts: DraftMap, key: string, baseline: string): DraftBases {
  if (!drafts.has(key)) return dropBase(bases, key);
  if (bases.has(key)) return bases;
  const next = new Map(bases);
  next.set(key, baseline);
  return next;
}

/** The bases without `key`; the same map when it had none. */
export function dropBase(bases: DraftBases, key: string): DraftBases {
  if (!bases.has(key)) return bases;
  const next = new Map(bases);
  next.delete(key);
  return next;
}

/** The bases of cells that still have a draft; the same map when every base has one. */
export function basesOfDrafts(bases: DraftBases, drafts: DraftMap): DraftBases {
  let next: Map<string, string> | null = null;
  for (const key of bases.keys()) {
    if (drafts.has(key)) continue;
    next ??= new Map(bases);
    next.delete(key);
  }
  return next ?? bases;
}

/** A draft whose cell's saved value is no longer the one it started from. */
export interface DraftConflict {
  key: string;
  draft: string;
  /** The saved value the draft started from ("" for none). */
  base: string;
  /** The saved value now; undefined when the cell has none (its key is gone, or it was emptied). */
  saved: string | undefined;
}

/**
 * The drafts whose saved value changed since they were made, in draft order. A draft without a
 * base (stored by an older build) is never in conflict; nor is one that already equals the new value.
 */
export function draftConflicts(drafts: DraftMap, bases: DraftBases, saved: (cellKey: string) => string | undefined): DraftConflict[] {
  const conflicts: DraftConflict[] = [];
  if (bases.size === 0) return conflicts;
  for (const [key, draft] of drafts) {
    const base = bases.get(key);
    if (base === undefined) continue;
    const now = saved(key);
    if ((now ?? "") === base || now === draft) continue;
    conflicts.push({ key, draft, base, saved: now });
  }
  return conflicts;
}

/** The user keeps their draft over the new saved value: the draft now starts from that value. */
export function keepDraftOver(bases: DraftBases, key: string, saved: string | undefined): DraftBases {
  const base = saved ?? "";
  if (bases.get(key) === base) return bases;
  const next = new Map(bases);
  next.set(key, base);
  return next;
}

/** Reads stored bases (cell key → text), skipping values that are not texts. */
export function basesFromObject(stored: unknown): DraftBases {
  const bases = new Map<string, string>();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return bases;
  for (const [key, value] of Object.entries(stored)) if (typeof value === "string") bases.set(key, value);
  return bases;
}
