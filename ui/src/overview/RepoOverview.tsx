// The repository overview: where the clone is, its projects and its branches; leaving it or opening
// another branch asks first while drafts are stored.
import { useMemo, useState } from "react";
import { Link, useNavigate } from "@tanstack/react-router";
import { ArrowLeft, GitBranch, Settings } from "lucide-react";
import { Button } from "@/components/Button";
import { draftsSummary, restoreDraftsToScope, storedChangesPerBranch } from "@/editing/editorPersistence";
import { storedChangesText, type DraftsSummary } from "@/editing/storedChanges";
import { withPromptLanguages } from "@/locale/localeFiles";
import { UnsavedDraftsDialog, type UnsavedDraftsCounts, type UnsavedDraftsMode } from "@/editor/state/UnsavedDraftsDialog";
import { useBranches } from "@/git/gitCommands";
import { KeptCommitsPanel } from "@/git/KeptCommitsPanel";
import { useKeptCommits, type PlaceDrafts } from "@/git/keptCommits";
import type { TranslationsConfig } from "@/lib/translationsConfig";
import { encodeRepoId } from "@/lib/repoId";
import { BranchList } from "./BranchList";
import { draftBranches, type DraftBranch } from "@/git/branchSections";
import { branchToOpen } from "@/checkout/whatToOpen";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";

interface Guard {
  mode: UnsavedDraftsMode;
  counts: UnsavedDraftsCounts;
  go: () => void;
}

// Settings not loaded yet count as no drafts: nothing is known to be lost.
function summaryOf(repoPath: string): DraftsSummary {
  try {
    return draftsSummary(repoPath);
  } catch {
    return { totalDrafts: 0, branchesWithDrafts: 0, perBranch: {}, perBranchProject: {} };
  }
}

/** The folder name of a repository path, or the whole path when it ends in "/". */
export function repoFolderName(repoPath: string): string {
  const last = repoPath.slice(repoPath.lastIndexOf("/") + 1);
  return last === "" ? repoPath : last;
}

/** "2 projects: web, api"; nothing without projects. */
export function projectsLine(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  return `${names.length} ${names.length === 1 ? "project" : "projects"}: ${names.join(", ")}`;
}

export function RepoOverview({ repoPath, config }: { repoPath: string; config: TranslationsConfig }) {
  const repoId = encodeRepoId(repoPath);
  const navigate = useNavigate();
  const branches = useBranches(repoPath);
  const current = branches.data?.find((b) => b.isCurrent)?.name ?? null;
  const [guard, setGuard] = useState<Guard | null>(null);
  const projects = projectsLine(config.projects.map((p) => p.name));

  const leaveRepo = () => {
    const go = () => void navigate({ to: "/repos" });
    const summary = summaryOf(repoPath);
    if (summary.totalDrafts === 0) go();
    else setGuard({ mode: "leave-repo", counts: { drafts: summary.totalDrafts, branches: summary.branchesWithDrafts }, go });
  };

  const openBranch = (name: string) => {
    const go = () => void navigate({ to: "/repo/$repoId/branch/$branchName", params: { repoId, branchName: branchToOpen(name) } });
    const drafts = current === null ? 0 : (summaryOf(repoPath).perBranch[current] ?? 0);
    if (current === null || name === current || drafts === 0) go();
    else setGuard({ mode: "branch-switch", counts: { drafts, currentBranch: current, targetBranch: name }, go });
  };

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-6 p-8">
      <div className="flex items-center justify-between gap-2">
        <Button variant="ghost" size="sm" className="gap-2" onClick={leaveRepo}>
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Back to repositories
        </Button>
        <Button asChild variant="outline" size="sm">
          <Link to="/repo/$repoId/config" params={{ repoId }} className="gap-2">
            <Settings className="h-4 w-4" aria-hidden="true" />
            Edit project config
          </Link>
        </Button>
      </div>
      <div className="flex flex-col gap-1">
        <h1 className="text-xl font-semibold"><OutsideName name={repoFolderName(repoPath)} /></h1>
        <p className="text-xs break-all text-muted-foreground"><OutsideName name={repoPath} /></p>
        <div className="mt-2 flex flex-wrap items-center gap-3 text-sm">
          {current !== null && (
            <span data-testid="current-branch" className="inline-flex items-center gap-1.5 rounded-full border border-border px-2.5 py-0.5 text-xs">
              <GitBranch className="h-3.5 w-3.5" aria-hidden="true" />
              <OutsideName name={current} />
            </span>
          )}
          {projects !== null && <span className="text-muted-foreground">{projects}</span>}
        </div>
      </div>
      <KeptInRepo repoPath={repoPath} config={config} />
      <StoredDrafts entries={draftBranches(storedChangesPerBranch(repoPath), branches.data ?? [])} onOpen={openBranch} />
      <BranchList branches={branches} repoId={repoId} repoPath={repoPath} onBranchClick={openBranch} />
      {guard && (
        <UnsavedDraftsDialog
          open
          mode={guard.mode}
          counts={guard.counts}
          onContinue={() => {
            setGuard(null);
            guard.go();
          }}
          onCancel={() => setGuard(null)}
        />
      )}
    </div>
  );
}

/** Every kept commit of the repository; brought back, its drafts wait on its branch. */
function KeptInRepo({ repoPath, config }: { repoPath: string; config: TranslationsConfig }) {
  const kept = useKeptCommits(repoPath).data ?? [];
  const projects = useMemo(() => config.projects.map((p) => withPromptLanguages(p, config.aiLanguagePrompts)), [config]);
  const place: PlaceDrafts = (project, branch, { drafts, deletions }) => restoreDraftsToScope({ repo: repoPath, branch, project }, drafts, deletions);
  return <KeptCommitsPanel repoPath={repoPath} entries={kept} projects={projects} place={place} />;
}

function whereText(entry: DraftBranch): string | null {
  if (entry.onOrigin) return null;
  return entry.local ? "not on origin" : "not in this clone";
}

/** The branches holding stored drafts or deletions: each opens its branch, one gone from origin included. */
function StoredDrafts({ entries, onOpen }: { entries: readonly DraftBranch[]; onOpen: (branch: string) => void }) {
  if (entries.length === 0) return null;
  return (
    <section aria-label="Stored drafts" className="flex flex-col gap-2">
      <h2 className="text-base font-semibold">Stored drafts</h2>
      <ul className="rounded-md border border-border">
        {entries.map((entry) => {
          const where = whereText(entry);
          return (
            <li key={entry.branch}>
              <button
                type="button"
                data-draft-branch={entry.branch}
                className="flex w-full items-center gap-2 px-2 py-1.5 text-left text-sm hover:bg-muted"
                onClick={() => onOpen(entry.branch)}
              >
                <GitBranch className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate" title={visibleControls(entry.branch)}>
                  <OutsideName name={entry.branch} />
                </span>
                {where !== null && (
                  <span className="shrink-0 rounded-full bg-amber-100 px-2 py-0.5 text-[10px] font-semibold text-amber-900">{where}</span>
                )}
                <span className="shrink-0 text-xs text-muted-foreground">{storedChangesText(entry)}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
