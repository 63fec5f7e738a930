// The editor header's drop-down of every managed clone, opening another repository.
import { useEffect, useState } from "react";
import { Folder, FolderPlus, X } from "lucide-react";
import { Button } from "@/components/Button";
import { SearchableDropdown, type DropdownOption } from "@/components/SearchableDropdown";
import { AlertBox } from "@/components/AlertBox";
import { formatAppError, type AppError } from "@/lib/appError";
import { formatRelativeTime } from "@/lib/relativeTime";
import type { ManagedCloneRecord } from "@/settings/schema";
import { clonePath, type CloneRef } from "./cloneRegistry";
import { toScreenError, useRecentRepoActions, useRecentRepos } from "./recentRepos";

export interface RepositorySwitcherProps {
  activeRepoPath: string | null | undefined;
  onOpened(repoPath: string): Promise<void> | void;
  /** False stops the switch (the user kept their drafts, say). */
  onBeforeSwitch?(repoPath: string): boolean | Promise<boolean>;
  onAddRepo?(): void;
}

interface OpenFailure {
  error: AppError;
  clone: CloneRef | null;
}

/** Clone folder → record, in list order; a later record of the same folder wins. */
async function recordsByPath(list: readonly ManagedCloneRecord[]): Promise<Map<string, ManagedCloneRecord>> {
  const map = new Map<string, ManagedCloneRecord>();
  for (const record of list) map.set(await clonePath(record.owner, record.name), record);
  return map;
}

export function RepositorySwitcher({ activeRepoPath, onOpened, onBeforeSwitch, onAddRepo }: RepositorySwitcherProps) {
  const recent = useRecentRepos();
  const { remove } = useRecentRepoActions();
  const [byPath, setByPath] = useState<Map<string, ManagedCloneRecord>>(() => new Map());
  const [opening, setOpening] = useState(false);
  const [failure, setFailure] = useState<OpenFailure | null>(null);

  useEffect(() => {
    let latest = true;
    void recordsByPath(recent.data ?? []).then((map) => {
      // A map of a list that has changed since is dropped.
      if (latest) setByPath(map);
    });
    return () => {
      latest = false;
    };
  }, [recent.data]);

  const current = activeRepoPath ? byPath.get(activeRepoPath) : undefined;
  const options: DropdownOption[] = [...byPath].map(([path, record]) => ({
    value: path,
    label: record.displayName,
    badge: formatRelativeTime(record.lastOpenedAt),
    subtitle: record.sourceUrl,
  }));

  const pick = async (path: string | null) => {
    if (!path || path === activeRepoPath) return;
    if (onBeforeSwitch && !(await onBeforeSwitch(path))) return;
    setOpening(true);
    setFailure(null);
    try {
      await onOpened(path);
    } catch (reason) {
      const record = byPath.get(path);
      setFailure({
        error: toScreenError(reason, "Unknown error opening the repository"),
        clone: record ? { owner: record.owner, name: record.name } : null,
      });
    } finally {
      setOpening(false);
    }
  };

  const removeFailed = (clone: CloneRef) => {
    setFailure(null);
    void remove(clone.owner, clone.name).catch(() => undefined);
  };

  return (
    <div className="flex flex-col gap-1">
      <SearchableDropdown
        options={options}
        value={activeRepoPath ?? null}
        onChange={(value) => void pick(value)}
        triggerIcon={<Folder className="h-4 w-4" aria-hidden="true" />}
        triggerLabel={current?.displayName ?? (activeRepoPath || "No repository selected")}
        showTriggerBadge={false}
        popupMinWidth={320}
        placeholder="Filter managed clones…"
        ariaLabel="Switch repository"
        emptyOptionsLabel="No managed clones yet"
        footer={(closePopup) => (
          <Button
            variant="outline"
            size="sm"
            className="w-full gap-2"
            disabled={opening || !onAddRepo}
            onClick={() => {
              closePopup();
              onAddRepo?.();
            }}
          >
            <FolderPlus className="h-4 w-4" aria-hidden="true" />
            Add a repo…
          </Button>
        )}
      />
      {failure ? (
        <AlertBox className="flex items-center gap-2 p-2 text-xs">
          <span className="flex-1">{formatAppError(failure.error)}</span>
          {failure.clone ? (
            <Button variant="ghost" size="sm" className="gap-1" onClick={() => removeFailed(failure.clone as CloneRef)}>
              <X className="h-4 w-4" aria-hidden="true" />
              Remove from list
            </Button>
          ) : null}
        </AlertBox>
      ) : null}
    </div>
  );
}
