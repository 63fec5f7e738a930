// Where the editor header's context switcher (pull requests and branches) goes; until it is
// there, the branch or pull request the editor shows.
import { GitBranch } from "lucide-react";

export interface ContextSwitcherSlotProps {
  repoPath: string;
  branchName: string;
  activePr: { number: number; headRefName: string } | null;
  pendingPrDiff: boolean;
}

export function ContextSwitcherSlot({ branchName, activePr }: ContextSwitcherSlotProps) {
  const label = activePr ? `#${activePr.number} ${activePr.headRefName}` : branchName;
  return (
    <span className="flex min-w-0 items-center gap-1.5 px-2 text-sm" title={label}>
      <GitBranch className="h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="truncate">{label}</span>
    </span>
  );
}
