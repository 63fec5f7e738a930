// The route that opens the wizard on a repository's saved configuration and returns afterwards.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useQueries, useQueryClient } from "@tanstack/react-query";
import { getRouteApi, useNavigate } from "@tanstack/react-router";
import { ConfigWizardScreen, type PrefilledProject } from "@/config/wizard/ConfigWizardScreen";
import { projectLanguagesQuery, translationsConfigQueryKey, useTranslationsConfig } from "@/config/configCommands";
import { configuredLanguageFolders } from "@/lib/languageFolders";
import type { ProjectConfig, TranslationsConfig } from "@/lib/translationsConfig";
import { CenteredMessage } from "@/components/CenteredMessage";
import { returnFromConfigEdit, type ConfigEditReturnTarget } from "./returnFromConfigEdit";

const repoRouteApi = getRouteApi("/repo/$repoId");
const routeApi = getRouteApi("/repo/$repoId/config");

/**
 * The wizard's projects, in configuration order: name, folder and source language, a copy of the
 * BCP 47 map when there is one, and the listed languages when the listing found any.
 */
export function prefilledProjects(
  projects: readonly ProjectConfig[],
  languagesOf: (localesDir: string) => readonly string[] | undefined,
): PrefilledProject[] {
  return projects.map((project) => {
    const prefilled: PrefilledProject = {
      name: project.name,
      localesDir: project.localesDir,
      sourceLanguage: project.sourceLanguage,
    };
    if (project.languageBcp47) prefilled.languageBcp47 = { ...project.languageBcp47 };
    const languages = languagesOf(project.localesDir);
    if (languages && languages.length > 0) prefilled.languages = [...languages];
    return prefilled;
  });
}

export interface ConfigEditFormProps {
  repoPath: string;
  projects: ProjectConfig[];
  aiSystemPrompt?: string;
  aiLanguagePrompts?: Record<string, string>;
  onSuccess: () => void;
  onCancel: () => void;
}

/** Lists every project's languages (one listing per folder), then shows the wizard in edit mode. */
export function ConfigEditForm({ repoPath, projects, aiSystemPrompt, aiLanguagePrompts, onSuccess, onCancel }: ConfigEditFormProps) {
  const folders = useMemo(() => [...new Set(projects.map((p) => p.localesDir))], [projects]);
  // Folders the configuration names are languages whatever their names, so they can be picked.
  const configured = useMemo(() => {
    const prompts = Object.keys(aiLanguagePrompts ?? {});
    return folders.map((dir) => [
      ...new Set(projects.filter((p) => p.localesDir === dir).flatMap((p) => configuredLanguageFolders(p, prompts))),
    ]);
  }, [folders, projects, aiLanguagePrompts]);
  const listings = useQueries({ queries: folders.map((dir, i) => projectLanguagesQuery(repoPath, dir, configured[i])) });
  const anyPending = listings.some((listing) => listing.isPending);

  // Taken once: a refetch after Save must not unmount the form while it finishes.
  const [prefill, setPrefill] = useState<PrefilledProject[] | null>(null);
  useEffect(() => {
    if (prefill !== null || anyPending) return;
    const byFolder = new Map(folders.map((dir, i) => [dir, listings[i]?.data]));
    setPrefill(prefilledProjects(projects, (dir) => byFolder.get(dir)));
  }, [prefill, anyPending, folders, listings, projects]);

  if (prefill === null) return <CenteredMessage message="Reading project languages…" />;
  return (
    <ConfigWizardScreen
      repoPath={repoPath}
      mode="edit"
      prefilledProjects={prefill}
      initialAiSystemPrompt={aiSystemPrompt ?? ""}
      initialAiLanguagePrompts={aiLanguagePrompts ?? {}}
      onSuccess={onSuccess}
      onCancel={onCancel}
    />
  );
}

interface ConfigEditLoaderProps {
  repoPath: string;
  repoId: string;
  returnBranch?: string;
  returnProject?: string;
}

/** Loads the saved configuration; without one it goes back to the repository route. */
export function ConfigEditLoader({ repoPath, repoId, returnBranch, returnProject }: ConfigEditLoaderProps) {
  const query = useTranslationsConfig(repoPath);
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const leaving = query.isError || (!query.isPending && !query.data);

  useEffect(() => {
    if (leaving) void navigate({ to: "/repo/$repoId", params: { repoId }, replace: true });
  }, [leaving, navigate, repoId]);

  const back = useCallback(() => {
    // After Save the query holds what was just written; a renamed project must count.
    const latest = queryClient.getQueryData<TranslationsConfig>(translationsConfigQueryKey(repoPath)) ?? query.data;
    returnFromConfigEdit(
      (target: ConfigEditReturnTarget) => navigate(target),
      { repoId, returnBranch, returnProject },
      latest,
    );
  }, [queryClient, repoPath, query.data, navigate, repoId, returnBranch, returnProject]);

  if (query.isPending) return <CenteredMessage message="Reading config…" />;
  if (leaving || !query.data) return <CenteredMessage message="Returning to overview…" />;
  const config = query.data;
  return (
    <ConfigEditForm
      repoPath={repoPath}
      projects={config.projects}
      aiSystemPrompt={config.aiSystemPrompt}
      aiLanguagePrompts={config.aiLanguagePrompts}
      onSuccess={back}
      onCancel={back}
    />
  );
}

/** The screen of "/repo/$repoId/config". */
function ConfigEditRoute() {
  const { repoId } = routeApi.useParams();
  const { returnBranch, returnProject } = routeApi.useSearch();
  const navigate = useNavigate();
  const { repoPath } = repoRouteApi.useLoaderData();

  useEffect(() => {
    if (repoPath === null) void navigate({ to: "/repos", replace: true });
  }, [repoPath, navigate]);

  if (repoPath === null) return <CenteredMessage message="Invalid repository link" />;
  return (
    <ConfigEditLoader
      key={repoPath}
      repoPath={repoPath}
      repoId={repoId}
      returnBranch={returnBranch}
      returnProject={returnProject}
    />
  );
}

export const component = ConfigEditRoute;
