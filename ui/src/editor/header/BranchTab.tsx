// The small pieces of the editor's Branches tab.
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";
import { memo, useEffect, useState } from "react";
import { GitBranch } from "lucide-react";
import { mergeClassNames } from "@/components/mergeClassNames";
import type { ListedBranch } from "@/git/branchSections";
import { useBranches } from "@/git/gitCommands";
import { RefreshBranchesButton } from "@/git/RefreshBranchesButton";
import { PopupEmptyLabel } from "@/components/PopupEmptyLabel";

export interface BranchTabItemProps {
  branch: ListedBranch;
  active: boolean;
  onPick: (name: string) => void;
}

/** One branch; picking the active one does nothing. */
export const BranchTabItem = memo(function BranchTabItem({ branch, active, onPick }: BranchTabItemProps) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={mergeClassNames(
        "flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-muted",
        active && "bg-muted font-medium",
      )}
      onClick={() => {
        if (!active) onPick(branch.name);
      }}
    >
      <GitBranch className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate" title={visibleControls(branch.name)}>
        <OutsideName name={branch.name} />
      </span>
      <span className="shrink-0 rounded bg-muted px-1.5 py-0.5 text-[10px] font-semibold text-muted-foreground uppercase">
        {branch.isCurrent ? "current" : branch.kind}
      </span>
    </button>
  );
});

export interface BranchTabListProps {
  repoPath: string;
  activeBranch: string;
  query: string;
  onPickBranch: (name: string) => void;
}

/** Items drawn each frame after the first: thousands of branches drawn in one go hold the popup's first frame for seconds. */
export const BRANCHES_PER_FRAME = 150;
/** Items drawn in the popup's first frame: more than a tall popup shows, and the frame that opens it stays short. */
export const FIRST_BRANCHES = 40;

/** How many of `count` items to draw: the first few, then a page more each frame until all are there; from the first few again for each new `key`. */
function useGrowingCount(count: number, key: string): number {
  const [grown, setGrown] = useState({ key, limit: FIRST_BRANCHES });
  const limit = grown.key === key ? grown.limit : FIRST_BRANCHES;
  useEffect(() => {
    if (limit >= count) return;
    const frame = requestAnimationFrame(() => setGrown({ key, limit: limit + BRANCHES_PER_FRAME }));
    return () => cancelAnimationFrame(frame);
  }, [limit, count, key]);
  return Math.min(limit, count);
}

/** The repository's branches matching the query; a failed listing shows as an empty one. */
export function BranchTabList({ repoPath, activeBranch, query, onPickBranch }: BranchTabListProps) {
  const branches = useBranches(repoPath);
  const needle = query.trim().toLowerCase();
  const shown = (branches.data ?? []).filter((b) => needle === "" || b.name.toLowerCase().includes(needle));
  const drawn = useGrowingCount(shown.length, needle);
  if (branches.isPending) return <PopupEmptyLabel label="Loading branches…" />;
  if (shown.length === 0) return <PopupEmptyLabel label={needle !== "" ? "No branches match" : "No branches yet"} />;
  return (
    <div className="flex flex-col gap-0.5">
      {shown.slice(0, drawn).map((branch) => (
        <BranchTabItem key={`${branch.kind}:${branch.name}`} branch={branch} active={branch.name === activeBranch} onPick={onPickBranch} />
      ))}
    </div>
  );
}

export function BranchTabFooter({ repoPath }: { repoPath: string }) {
  return (
    <div className="flex justify-end border-t p-2">
      <RefreshBranchesButton repoPath={repoPath} />
    </div>
  );
}
