// The header's context place: the open branch, and a popup with the Branches tab to pick another.
import { useEffect, useRef, useState } from "react";
import { ChevronsUpDown, GitBranch, Search, X } from "lucide-react";
import { BranchTabFooter, BranchTabList } from "./BranchTab";

export interface BranchSwitcherProps {
  repoPath: string;
  activeBranch: string;
  onPickBranch: (name: string) => void;
}

export function BranchSwitcher({ repoPath, activeBranch, onPickBranch }: BranchSwitcherProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const close = () => setOpen(false);

  useEffect(() => {
    if (!open) return;
    field.current?.focus();
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div ref={box} className="relative min-w-0 shrink">
      <button
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label="Switch branch"
        title={activeBranch}
        className="flex max-w-[280px] items-center gap-2 rounded-md border border-border bg-background px-2 py-1 text-left text-sm hover:bg-muted"
        onClick={() => {
          if (!open) setQuery("");
          setOpen(!open);
        }}
      >
        <GitBranch className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span className="min-w-0 flex-1 truncate">{activeBranch}</span>
        <ChevronsUpDown className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Branches"
          className="absolute top-full left-0 z-50 mt-1 flex max-h-[60vh] w-[320px] flex-col overflow-hidden rounded-md border border-border bg-background shadow-lg"
        >
          <div className="flex items-center gap-1.5 border-b border-border px-2 py-1.5">
            <Search className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
            <input
              ref={field}
              value={query}
              placeholder="Search branches…"
              aria-label="Search branches"
              className="min-w-0 flex-1 bg-transparent text-sm outline-none"
              onChange={(event) => setQuery(event.target.value)}
            />
            {query !== "" && (
              <button type="button" aria-label="Clear search" className="text-muted-foreground hover:text-foreground" onClick={() => setQuery("")}>
                <X className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-auto p-1">
            <BranchTabList
              repoPath={repoPath}
              activeBranch={activeBranch}
              query={query}
              onPickBranch={(name) => {
                close();
                onPickBranch(name);
              }}
            />
          </div>
          <BranchTabFooter repoPath={repoPath} activeBranch={activeBranch} closePopup={close} />
        </div>
      )}
    </div>
  );
}
