// The screen of "/repo/$repoId": the configuration gate in front of the repository overview.
import { useCallback, useEffect, useRef } from "react";
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { ConfigWizardScreen } from "@/config/wizard/ConfigWizardScreen";
import { InvalidConfigScreen } from "@/config/InvalidConfigScreen";
import { firstProjectName, useTranslationsConfig } from "@/config/configCommands";
import { readGitStatus } from "@/git/gitCommands";
import { formatAppError, toAppErrorOrUnknown, type AppError } from "@/lib/appError";
import { clonePath, findCloneByPath, resolveStartDestination } from "@/clones/cloneRegistry";
import { CenteredMessage } from "@/components/CenteredMessage";
import { BackToRepositories, InvalidRepoLinkScreen } from "@/components/InvalidRepoLinkScreen";
import { landAfterWizardSave, type LandingDeps } from "./landAfterWizardSave";
import { RepoOverview } from "./RepoOverview";
import { AlertBox } from "@/components/AlertBox";

const routeApi = getRouteApi("/repo/$repoId");

const liveLanding: LandingDeps = {
  findClone: (repoPath) => findCloneByPath(repoPath, (record) => clonePath(record.owner, record.name)),
  resolveStartDestination,
  callbacks: {
    clonePath,
    gitStatus: readGitStatus,
    firstProject: firstProjectName,
  },
};

function CouldNotLoad({ repoPath, error }: { repoPath: string; error: AppError }) {
  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 p-8">
      <div>
        <BackToRepositories variant="ghost" />
      </div>
      <h1 className="text-lg font-semibold">Could not load {repoPath}</h1>
      <AlertBox>{formatAppError(error)}</AlertBox>
    </div>
  );
}

/** Wizard, invalid-configuration screen, error page or overview, after the saved configuration. */
export function RepoConfigGate({ repoPath, landing = liveLanding }: { repoPath: string; landing?: LandingDeps }) {
  const query = useTranslationsConfig(repoPath);
  const navigate = useNavigate();
  const { refetch } = query;
  const reload = useCallback(() => void refetch(), [refetch]);

  const onWizardSaved = useCallback(async () => {
    const target = await landAfterWizardSave(repoPath, landing);
    if (target) await navigate({ ...target, replace: true });
    else reload();
  }, [repoPath, landing, navigate, reload]);

  // A refetch of a query without data starts over as pending; the screen of the last failure stays
  // up meanwhile, so Recheck can show that it runs and the wizard outlives its own Save.
  const lastFailure = useRef<unknown>(null);
  useEffect(() => {
    if (query.status === "error") lastFailure.current = query.error;
    else if (query.status === "success") lastFailure.current = null;
  }, [query.status, query.error]);
  const failure =
    query.status === "error" ? query.error : query.status === "pending" && query.isFetching ? lastFailure.current : null;

  if (failure === null && query.status === "pending") return <CenteredMessage message={`Reading ${repoPath}…`} />;
  if (failure !== null) {
    const error = toAppErrorOrUnknown(failure);
    switch (error.kind) {
      case "local_config_missing":
        return <ConfigWizardScreen repoPath={repoPath} onSuccess={() => void onWizardSaved()} />;
      case "config_invalid":
        return (
          <InvalidConfigScreen
            issues={error.issues}
            rechecking={query.isFetching}
            onRecheck={reload}
            repoPath={repoPath}
            onResetToWizard={reload}
          />
        );
      default:
        return <CouldNotLoad repoPath={repoPath} error={error} />;
    }
  }
  if (query.data === undefined) return <CenteredMessage message={`Reading ${repoPath}…`} />;
  return <RepoOverview repoPath={repoPath} config={query.data} />;
}

/** The screen of "/repo/$repoId". */
function RepoOverviewRoute() {
  const { repoPath } = routeApi.useLoaderData();
  if (repoPath === null) return <InvalidRepoLinkScreen />;
  return <RepoConfigGate key={repoPath} repoPath={repoPath} />;
}

export const component = RepoOverviewRoute;
