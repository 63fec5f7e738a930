// The overview's branch list: Refresh, a filter and the Current, Local and Remote sections.
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";
import { useDeferredValue, useLayoutEffect, useMemo, useState, type MouseEvent } from "react";
import { Link } from "@tanstack/react-router";
import type { UseQueryResult } from "@tanstack/react-query";
import { Cloud, GitBranch, Search, X } from "lucide-react";
import { Input } from "@/components/Input";
import { RefreshBranchesButton } from "@/git/RefreshBranchesButton";
import type { Branch } from "@/git/gitTypes";
import type { AppError } from "@/lib/appError";
import { formatRelativeTime } from "@/lib/relativeTime";
import { branchToOpen } from "@/checkout/whatToOpen";
import { branchCountLine, branchSections } from "@/git/branchSections";

export interface BranchListProps {
  branches: UseQueryResult<Branch[], AppError>;
  repoId: string;
  repoPath: string;
  /** Gets every click on a row; the row's link is there for its address only. */
  onBranchClick: (name: string) => void;
}

// Rows, headers and the empty line have fixed heights, so that only the rows in view are drawn
// (a list of ten thousand branches stays as quick as one of a hundred) while every section keeps
// its full height and its sticky header.
const ROW_HEIGHT = 32;
const HEADER_HEIGHT = 24;
const EMPTY_HEIGHT = 28;
const OVERSCAN = 10;
// The box's height before it is laid out: 28 rem.
const BOX_HEIGHT = 448;

interface ScrollView {
  top: number;
  height: number;
}

/** The box's scroll position and height, updated once per frame while it scrolls or resizes. */
function useScrollView(el: HTMLDivElement | null): ScrollView {
  const [view, setView] = useState<ScrollView>({ top: 0, height: BOX_HEIGHT });
  useLayoutEffect(() => {
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const next = { top: el.scrollTop, height: el.clientHeight || BOX_HEIGHT };
      setView((held) => (held.top === next.top && held.height === next.height ? held : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener("scroll", schedule, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", schedule);
      observer?.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [el]);
  return view;
}

/** The height a section takes in the box. */
function sectionHeight(count: number): number {
  return HEADER_HEIGHT + (count === 0 ? EMPTY_HEIGHT : count * ROW_HEIGHT);
}

/** The indexes of the rows of a list starting at `offset` in the box that are in view, widened by the overscan. */
function rowsInView(count: number, offset: number, view: ScrollView): { first: number; last: number } {
  const first = Math.max(0, Math.floor((view.top - offset) / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count - 1, Math.ceil((view.top + view.height - offset) / ROW_HEIGHT) + OVERSCAN);
  return { first, last };
}

function BranchRow({ branch, repoId, top, onClick }: { branch: Branch; repoId: string; top: number; onClick: (name: string) => void }) {
  const Icon = branch.kind === "remote" ? Cloud : GitBranch;
  return (
    <li className="absolute inset-x-0" style={{ top, height: ROW_HEIGHT }}>
      <Link
        to="/repo/$repoId/branch/$branchName"
        params={{ repoId, branchName: branchToOpen(branch.name) }}
        data-branch={branch.name}
        className="flex h-8 items-center gap-2 rounded px-2 text-sm hover:bg-muted"
        onClick={(event: MouseEvent) => {
          event.preventDefault();
          onClick(branch.name);
        }}
      >
        <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span className="min-w-0 flex-1 truncate" title={visibleControls(branch.name)}>
          <OutsideName name={branch.name} />
        </span>
        {branch.isCurrent && (
          <span className="shrink-0 rounded-full bg-emerald-100 px-2 py-0.5 text-[10px] font-semibold text-emerald-800">current</span>
        )}
        <span className="shrink-0 text-xs text-muted-foreground">{formatRelativeTime(branch.lastCommitDate)}</span>
      </Link>
    </li>
  );
}

interface SectionProps {
  label: string;
  branches: Branch[];
  repoId: string;
  /** Where the section starts in the box's content. */
  offset: number;
  view: ScrollView;
  onClick: (name: string) => void;
}

function Section({ label, branches, repoId, offset, view, onClick }: SectionProps) {
  const { first, last } = rowsInView(branches.length, offset + HEADER_HEIGHT, view);
  const rows = [];
  for (let i = first; i <= last; i++) {
    const branch = branches[i]!;
    rows.push(<BranchRow key={`${branch.kind}:${branch.name}`} branch={branch} repoId={repoId} top={i * ROW_HEIGHT} onClick={onClick} />);
  }
  return (
    <section aria-label={label}>
      <h3
        className="sticky top-0 z-10 flex items-center justify-between bg-background px-2 text-xs font-semibold text-muted-foreground uppercase"
        style={{ height: HEADER_HEIGHT }}
      >
        <span>{label}</span>
        <span>{branches.length}</span>
      </h3>
      {branches.length === 0 ? (
        <p className="flex items-center px-2 text-xs text-muted-foreground" style={{ height: EMPTY_HEIGHT }}>
          No matches
        </p>
      ) : (
        <ul className="relative" style={{ height: branches.length * ROW_HEIGHT }}>
          {rows}
        </ul>
      )}
    </section>
  );
}

/** What a clone whose git folder is gone shows, with the way on. */
export const DAMAGED_CLONE_MESSAGE =
  "This clone is damaged: its git folder is missing. Remove it on the Repositories screen and add it again.";

export function BranchList({ branches, repoId, repoPath, onBranchClick }: BranchListProps) {
  const [filter, setFilter] = useState("");
  // Typing stays responsive on long lists: the sections follow a deferred copy.
  const deferred = useDeferredValue(filter);
  const sections = useMemo(() => branchSections(branches.data ?? [], deferred), [branches.data, deferred]);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const view = useScrollView(box);
  const currentHeight = sections.current.length > 0 ? sectionHeight(sections.current.length) : 0;

  let body;
  if (branches.isPending) body = <p className="text-sm text-muted-foreground">Loading branches…</p>;
  else if (branches.isError && branches.error?.kind === "not_a_git_repo") body = <p className="text-sm text-red-700">{DAMAGED_CLONE_MESSAGE}</p>;
  else if (branches.isError) body = <p className="text-sm text-red-700">Could not load branches.</p>;
  else if (branches.data.length === 0) body = <p className="text-sm text-muted-foreground">No local or remote branches yet.</p>;
  else {
    body = (
      <>
        <div className="relative">
          <Search className="pointer-events-none absolute top-1/2 left-2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
          <Input
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            placeholder="Filter branches…"
            aria-label="Filter branches"
            className="pr-8 pl-8"
          />
          {filter !== "" && (
            <button
              type="button"
              aria-label="Clear filter"
              className="absolute top-1/2 right-2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
              onClick={() => setFilter("")}
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          )}
        </div>
        <p data-testid="branch-count" className="text-xs text-muted-foreground">
          {branchCountLine(sections.shown, sections.total)}
        </p>
        <div ref={setBox} className="max-h-[28rem] overflow-y-auto rounded-md border border-border">
          {sections.current.length > 0 && (
            <Section label="Current" branches={sections.current} repoId={repoId} offset={0} view={view} onClick={onBranchClick} />
          )}
          <Section label="Local" branches={sections.local} repoId={repoId} offset={currentHeight} view={view} onClick={onBranchClick} />
          <Section
            label="Remote"
            branches={sections.remote}
            repoId={repoId}
            offset={currentHeight + sectionHeight(sections.local.length)}
            view={view}
            onClick={onBranchClick}
          />
        </div>
      </>
    );
  }

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <h2 className="text-base font-semibold">Branches</h2>
        <RefreshBranchesButton repoPath={repoPath} label="Refresh branches" />
      </div>
      {body}
    </div>
  );
}
