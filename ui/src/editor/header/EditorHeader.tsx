// The editor's header line: the repository, context and project switchers, the settings link and
// the frame's actions; a switch that would leave drafts behind asks first.
import { useCallback, useMemo, type ReactNode } from "react";
import { Link, useNavigate } from "@tanstack/react-router";
import { Settings } from "lucide-react";
import { Button } from "@/components/Button";
import { useTranslationsConfig } from "@/config/configCommands";
import { UnsavedDraftsDialog } from "@/editor/state/UnsavedDraftsDialog";
import { markCloneOpened } from "@/clones/cloneRegistry";
import { openRepositoryFromHeader } from "@/clones/openRepositoryFromHeader";
import { RepositorySwitcher } from "@/clones/RepositorySwitcher";
import { SwitchBranchDialog } from "@/checkout/SwitchBranchDialog";
import { useClearBranchSwitchPhase } from "@/checkout/switchTarget";
import { ContextSwitcher } from "@/editor/header/ContextSwitcher";
import { savePendingPrModeSetup } from "@/prs/pendingPrModeSetup";
import type { PrSummary } from "@/prs/prTypes";
import { resolvePastedPrUrl } from "@/prs/resolvePastedPrUrl";
import { BranchPickContext, useBranchSwitch } from "@/checkout/useBranchSwitch";
import { ProjectSwitcher } from "./ProjectSwitcher";
import { useGuardedSwitch } from "./useGuardedSwitch";

export interface EditorHeaderProps {
  repoId: string;
  repoPath: string;
  branchName: string;
  projectName: string;
  activePr?: { number: number; headRefName: string } | null;
  pendingPrDiff?: boolean;
  headerSlot: ReactNode;
  /** Drops the open editor's drafts and deletions after the user discarded its branch's drafts. */
  onDraftsDiscarded?: () => void;
  /** The editor body: any part of it can start a branch switch. */
  children?: ReactNode;
}

/** A small icon button that opens the application settings. */
export function SettingsLink() {
  return (
    <Button asChild variant="ghost" size="sm">
      <Link to="/settings" aria-label="Settings" title="App settings (AI key, provider)">
        <Settings className="h-4 w-4" aria-hidden="true" />
      </Link>
    </Button>
  );
}

const basename = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

// From 1024 px the switchers have fixed widths and the separators show; below, they share the width.
const SWITCHER = "min-w-0 flex-1 lg:flex-none";
const SEPARATOR = "hidden text-muted-foreground lg:inline";

export function EditorHeader(props: EditorHeaderProps) {
  const { repoId, repoPath, branchName, projectName, activePr = null, pendingPrDiff = false, headerSlot, onDraftsDiscarded, children } = props;
  const navigate = useNavigate();
  const { handleBranchPick, dialog: switchDialog } = useBranchSwitch({
    repoPath,
    currentBranch: branchName,
    projectName,
    ...(onDraftsDiscarded ? { onDraftsDiscarded } : {}),
  });
  useClearBranchSwitchPhase({ repoPath, branchName, projectName, pendingPrDiff });
  const config = useTranslationsConfig(repoPath);
  const projects = useMemo(() => config.data?.projects ?? [], [config.data]);
  const pickPr = useCallback(
    (pr: PrSummary) => {
      // The editor of the head branch compares with this base even when gh gives no details.
      if (pr.headRefName !== branchName) savePendingPrModeSetup({ targetBranch: pr.headRefName, baseRefName: pr.baseRefName });
      handleBranchPick(pr.headRefName, { pr: pr.number });
    },
    [handleBranchPick, branchName],
  );
  const resolvePasted = useCallback((url: string) => void resolvePastedPrUrl(url, repoPath, handleBranchPick), [repoPath, handleBranchPick]);
  const { dialog, guardedSwitch } = useGuardedSwitch({
    repoPath,
    currentBranch: branchName,
    currentProject: projectName,
    currentRepoBasename: basename(repoPath),
  });

  const pickProject = (name: string) => {
    if (name === projectName) return;
    guardedSwitch("project", name, () =>
      navigate({ to: "/repo/$repoId/branch/$branchName/project/$projectName", params: { repoId, branchName, projectName: name } }),
    );
  };

  return (
    <>
    <div className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3 text-sm">
      <div className={`${SWITCHER} lg:w-[200px]`}>
        <RepositorySwitcher
          activeRepoPath={repoPath}
          onOpened={(path) =>
            openRepositoryFromHeader(path, {
              activeRepoPath: repoPath,
              requestGuardedSwitch: (request) =>
                guardedSwitch("repo", request.target, request.perform, { targetBasename: request.targetBasename }),
              navigate: (target) => navigate(target),
              recordOpen: markCloneOpened,
            })
          }
          onAddRepo={() => void navigate({ to: "/repos" })}
        />
      </div>
      <span className={SEPARATOR} aria-hidden="true">
        /
      </span>
      <div className={`${SWITCHER} lg:w-[280px]`}>
        <ContextSwitcher
          repoPath={repoPath}
          activeBranch={branchName}
          activePr={activePr}
          projects={projects}
          onPickBranch={handleBranchPick}
          onPickPr={pickPr}
          onResolvePastedPrUrl={resolvePasted}
        />
      </div>
      <span className={SEPARATOR} aria-hidden="true">
        /
      </span>
      <div className={`${SWITCHER} lg:w-[200px]`}>
        <ProjectSwitcher
          repoId={repoId}
          projects={projects}
          activeProjectName={projectName}
          activeBranchName={branchName}
          onPickProject={pickProject}
        />
      </div>
      <div className="flex-1" />
      <SettingsLink />
      <div className="flex shrink-0 items-center gap-2">{headerSlot}</div>
      {dialog && <UnsavedDraftsDialog {...dialog} />}
    </div>
    <BranchPickContext.Provider value={handleBranchPick}>{children}</BranchPickContext.Provider>
    {switchDialog && <SwitchBranchDialog {...switchDialog} />}
    </>
  );
}
