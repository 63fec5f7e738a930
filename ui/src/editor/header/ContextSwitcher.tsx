// The header's context switcher: the open pull request or branch, and a popup with the Pull
// requests and Branches tabs sharing one filter box.
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { ChevronsUpDown, GitBranch, GitPullRequest, Search } from "lucide-react";
import { mergeClassNames } from "@/components/mergeClassNames";
import { BranchTabFooter, BranchTabList } from "@/editor/header/BranchTab";
import type { HeaderTab } from "@/settings/schema";
import { readLastHeaderTab, saveLastHeaderTab } from "./headerTab";
import { isPrUrl } from "@/prs/prLinks";
import { usePrefetchTranslationPrs } from "@/prs/prCommands";
import type { PrSummary } from "@/prs/prTypes";
import { PrTabFooter, PrTabList } from "@/prs/PrTab";
import { placementStyle } from "@/components/useAnchoredPlacement";
import { usePopupPlacement } from "./usePopupPlacement";

type Projects = ReadonlyArray<{ name: string; localesDir: string }>;

export interface ContextFilterBoxProps {
  inputRef: RefObject<HTMLInputElement | null>;
  activeTab: HeaderTab;
  query: string;
  onQueryChange: (query: string) => void;
  onSubmitPrUrl: (url: string) => void;
}

export function ContextFilterBox({ inputRef, activeTab, query, onQueryChange, onSubmitPrUrl }: ContextFilterBoxProps) {
  const prs = activeTab === "prs";
  const trimmed = query.trim();
  const submittable = prs && isPrUrl(trimmed);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || !submittable) return;
    event.preventDefault();
    onSubmitPrUrl(trimmed);
  };
  return (
    <div className="flex items-center gap-1.5 border-b border-border px-2 py-1.5">
      <Search className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
      <input
        ref={inputRef}
        value={query}
        placeholder={prs ? "Filter PRs or paste a PR URL…" : "Filter branches…"}
        aria-label={prs ? "Filter PRs or paste a PR URL" : "Filter branches"}
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        onChange={(event) => onQueryChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {submittable && (
        <button type="button" className="shrink-0 rounded border border-border px-1.5 text-xs hover:bg-muted" onClick={() => onSubmitPrUrl(trimmed)}>
          Open ↵
        </button>
      )}
    </div>
  );
}

/** Stable while the repository and every project's name and locales folder stay the same. */
function projectsSignature(repoPath: string, projects: Projects): string {
  return JSON.stringify([repoPath, projects.map((p) => [p.name, p.localesDir])]);
}

export interface ContextSwitcherProps {
  repoPath: string;
  activeBranch: string | null;
  activePr: { number: number; headRefName: string } | null;
  projects: Projects;
  onPickBranch: (name: string) => void;
  onPickPr: (pr: PrSummary) => void;
  onResolvePastedPrUrl: (url: string) => void;
}

export function ContextSwitcher({ repoPath, activeBranch, activePr, projects, onPickBranch, onPickPr, onResolvePastedPrUrl }: ContextSwitcherProps) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<HeaderTab>(() => readLastHeaderTab(repoPath));
  const [query, setQuery] = useState("");
  const [showAll, setShowAll] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const placement = usePopupPlacement(open, trigger);

  const chooseTab = (next: HeaderTab) => {
    setTab(next);
    void saveLastHeaderTab(repoPath, next);
  };

  // The list is usually ready when the popup opens: fetched as soon as the tab is "prs".
  const prefetch = usePrefetchTranslationPrs(repoPath, projects);
  const signature = useMemo(() => projectsSignature(repoPath, projects), [repoPath, projects]);
  const prefetched = useRef<string | null>(null);
  useEffect(() => {
    if (tab !== "prs" || projects.length === 0 || prefetched.current === signature) return;
    prefetched.current = signature;
    void prefetch();
  }, [tab, projects.length, signature, prefetch]);

  useEffect(() => {
    if (!open) return;
    const id = setTimeout(() => field.current?.focus(), 0);
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => {
      clearTimeout(id);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open]);

  const label = activePr ? `#${activePr.number} · ${activePr.headRefName}` : (activeBranch ?? "No branch selected");
  const pickPr = useCallback(
    (pr: PrSummary) => {
      setOpen(false);
      onPickPr(pr);
    },
    [onPickPr],
  );
  const pickBranch = useCallback(
    (name: string) => {
      setOpen(false);
      onPickBranch(name);
    },
    [onPickBranch],
  );
  const submitUrl = (url: string) => {
    setOpen(false);
    onResolvePastedPrUrl(url.trim());
    setQuery("");
  };

  return (
    <div ref={box} className="relative min-w-0 shrink">
      <button
        ref={trigger}
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label="Switch context"
        title={visibleControls(label)}
        className="flex max-w-[280px] items-center gap-2 rounded-md border border-border bg-background px-2 py-1 text-left text-sm hover:bg-muted"
        onClick={() => {
          if (!open) setQuery("");
          setOpen(!open);
        }}
      >
        {activePr ? (
          <GitPullRequest className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        ) : (
          <GitBranch className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        )}
        <span className="min-w-0 flex-1 truncate" data-testid="context-trigger-label">
          <OutsideName name={label} />
        </span>
        <ChevronsUpDown className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
      </button>
      {open && placement && (
        <div
          role="dialog"
          aria-label="Switch context"
          className="fixed z-50 flex flex-col overflow-hidden rounded-md border border-border bg-background shadow-lg"
          style={placementStyle(placement)}
        >
          <div role="tablist" className="flex border-b border-border text-sm">
            {(
              [
                ["prs", "Pull requests", GitPullRequest],
                ["branches", "Branches", GitBranch],
              ] as const
            ).map(([id, text, Icon]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={mergeClassNames(
                  "flex items-center gap-1.5 border-b-2 px-3 py-1.5",
                  tab === id ? "border-primary font-medium" : "border-transparent text-muted-foreground hover:text-foreground",
                )}
                onClick={() => chooseTab(id)}
              >
                <Icon className="h-3.5 w-3.5" aria-hidden="true" />
                {text}
              </button>
            ))}
          </div>
          <ContextFilterBox inputRef={field} activeTab={tab} query={query} onQueryChange={setQuery} onSubmitPrUrl={submitUrl} />
          <div className="min-h-0 flex-1 overflow-auto p-1">
            {tab === "prs" ? (
              <PrTabList repoPath={repoPath} projects={projects} showAll={showAll} query={query} activePrNumber={activePr?.number ?? null} onPickPr={pickPr} />
            ) : (
              <BranchTabList repoPath={repoPath} activeBranch={activeBranch ?? ""} query={query} onPickBranch={pickBranch} />
            )}
          </div>
          {tab === "prs" ? (
            <PrTabFooter repoPath={repoPath} projects={projects} showAll={showAll} onToggleShowAll={() => setShowAll((v) => !v)} />
          ) : (
            <BranchTabFooter repoPath={repoPath} />
          )}
        </div>
      )}
    </div>
  );
}
