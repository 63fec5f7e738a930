// The route of one project's editor: decodes the link, waits for the configuration, then shows the
// screen, or sends the user where a missing configuration or project is handled.
import { useEffect, useState } from "react";
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { editorLoadingPhases } from "@/lib/loadingPhases";
import { useTranslationsConfig } from "@/config/configCommands";
import { formatAppError, toAppErrorOrUnknown } from "@/lib/appError";
import { InvalidRepoLinkScreen } from "@/components/InvalidRepoLinkScreen";
import { AlertBox } from "@/components/AlertBox";
import { EditorLoadFrame } from "./editorPieces";
import { ProjectEditorScreen } from "./ProjectEditorScreen";
import { useLoadingPhase } from "@/lib/useLoadingPhase";

const repoRoute = getRouteApi("/repo/$repoId");
const editorRoute = getRouteApi("/repo/$repoId/branch/$branchName/project/$projectName");

export interface ProjectConfigGateProps {
  repoPath: string;
  repoId: string;
  branchName: string;
  projectName: string;
  activePrNumber: number | null;
}

export function ProjectConfigGate({ repoPath, repoId, branchName, projectName, activePrNumber }: ProjectConfigGateProps) {
  const query = useTranslationsConfig(repoPath);
  const navigate = useNavigate();
  // A failure cached from before (say, the wizard's screen before its first Save) is asked again
  // once; only an answer given after this gate appeared decides where the user goes.
  const [openedAt] = useState(() => Date.now());
  const { refetch } = query;
  const failedBefore = query.isError && query.errorUpdatedAt < openedAt;
  useEffect(() => {
    if (failedBefore) void refetch();
  }, [failedBefore, refetch]);
  const waiting = query.isPending || (query.isError && (failedBefore || query.isFetching));
  useLoadingPhase("config", waiting, editorLoadingPhases.config);

  const error = query.isError && !waiting ? toAppErrorOrUnknown(query.error) : null;
  const configGone = error !== null && (error.kind === "local_config_missing" || error.kind === "config_invalid");
  const project = query.data?.projects.find((p) => p.name === projectName);
  const projectGone = query.isSuccess && project === undefined;

  useEffect(() => {
    if (configGone) void navigate({ to: "/repo/$repoId", params: { repoId }, replace: true });
    else if (projectGone) void navigate({ to: "/repo/$repoId/branch/$branchName", params: { repoId, branchName }, replace: true });
  }, [configGone, projectGone, navigate, repoId, branchName]);

  const frame = { repoId, branchName, projectName, repoPath };
  if (error !== null && !configGone) {
    return (
      <EditorLoadFrame {...frame}>
        <AlertBox>{formatAppError(error)}</AlertBox>
      </EditorLoadFrame>
    );
  }
  if (!project || !query.data) return <EditorLoadFrame {...frame} />;
  const aiSystemPrompt = typeof query.data.aiSystemPrompt === "string" ? query.data.aiSystemPrompt : undefined;
  return (
    <ProjectEditorScreen
      key={`${repoPath}::${branchName}::${projectName}`}
      repoPath={repoPath}
      repoId={repoId}
      branchName={branchName}
      project={project}
      activePrNumber={activePrNumber}
      aiSystemPrompt={aiSystemPrompt}
      aiLanguagePrompts={query.data.aiLanguagePrompts}
    />
  );
}

function ProjectEditorRoute() {
  const { repoPath } = repoRoute.useLoaderData();
  const { repoId, branchName, projectName } = editorRoute.useParams();
  const { pr } = editorRoute.useSearch();
  if (repoPath === null) return <InvalidRepoLinkScreen />;
  return <ProjectConfigGate repoPath={repoPath} repoId={repoId} branchName={branchName} projectName={projectName} activePrNumber={pr ?? null} />;
}

export const component = ProjectEditorRoute;
