// Test helper: a managed-clone record as the registry stores it.
import type { ManagedCloneRecord } from "@/settings/schema";

/** owner/name added and opened on 2024-01-01, with `over` on top. */
export const cloneRecord = (owner: string, name: string, over: Partial<ManagedCloneRecord> = {}): ManagedCloneRecord => ({
  owner,
  name,
  displayName: `${owner}/${name}`,
  sourceUrl: `https://github.com/${owner}/${name}`,
  addedAt: "2024-01-01T10:00:00Z",
  lastOpenedAt: "2024-01-01T10:00:00Z",
  ...over,
});
