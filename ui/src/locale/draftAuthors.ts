// Who wrote each draft: the user (typing, or accepting a suggestion), the chat or a bulk AI run.
// Only the machine's drafts are recorded; a draft without an entry is the user's, which is also
// how drafts stored by an older build read.
import type { DraftMap } from "./drafts";

export type DraftAuthor = "user" | "chat" | "bulk";

/** Cell key → the machine writer of its draft; the user's drafts have no entry. */
export type DraftAuthors = ReadonlyMap<string, Exclude<DraftAuthor, "user">>;

export const NO_AUTHORS: DraftAuthors = new Map();

export function authorOf(authors: DraftAuthors, key: string): DraftAuthor {
  return authors.get(key) ?? "user";
}

/** The authors once `drafts` holds (or no longer holds) `key`, written by `author`; the same map when nothing changes. */
export function authorAfterDraft(authors: DraftAuthors, drafts: DraftMap, key: string, author: DraftAuthor): DraftAuthors {
  const now = drafts.has(key) && author !== "user" ? author : undefined;
  if (authors.get(key) === now) return authors;
  const next = new Map(authors);
  if (now === undefined) next.delete(key);
  else next.set(key, now);
  return next;
}

/** The authors of cells that still have a draft; the same map when every entry has one. */
export function authorsOfDrafts(authors: DraftAuthors, drafts: DraftMap): DraftAuthors {
  let next: Map<string, Exclude<DraftAuthor, "user">> | null = null;
  for (const key of authors.keys()) {
    if (drafts.has(key)) continue;
    next ??= new Map(authors);
    next.delete(key);
  }
  return next ?? authors;
}

/** Reads stored authors (cell key → "chat" | "bulk"), skipping anything else. */
export function authorsFromObject(stored: unknown): DraftAuthors {
  const authors = new Map<string, Exclude<DraftAuthor, "user">>();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return authors;
  for (const [key, value] of Object.entries(stored)) if (value === "chat" || value === "bulk") authors.set(key, value);
  return authors;
}

/** The keys whose author differs between two maps, with the author in `to` (undefined: the user's). */
export function diffAuthors(from: DraftAuthors, to: DraftAuthors): [string, Exclude<DraftAuthor, "user"> | undefined][] {
  if (from === to) return [];
  const changes: [string, Exclude<DraftAuthor, "user"> | undefined][] = [];
  for (const [key, author] of to) if (from.get(key) !== author) changes.push([key, author]);
  for (const key of from.keys()) if (!to.has(key)) changes.push([key, undefined]);
  return changes;
}
