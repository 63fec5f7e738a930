// The kept commits that touch this editor's project, whichever project the user had open when
// they were kept: brought back, a commit's translations become drafts in every project it touches.
import { useMemo } from "react";
import { useTranslationsConfig } from "@/config/configCommands";
import { withPromptLanguages } from "@/locale/localeFiles";
import { restoreDraftsToScope } from "@/editing/editorPersistence";
import type { RestoredDraft } from "@/editing/useEditorState";
import { KeptCommitsPanel } from "@/git/KeptCommitsPanel";
import { useKeptCommits, type KeptProject, type PlaceDrafts } from "@/git/keptCommits";
import { keptForProject } from "@/git/keptLogic";

export interface KeptCommitsBannerProps {
  repoPath: string;
  branchName: string;
  projectName: string;
  /** Adds drafts to the scope this editor has open. */
  onRestoreDrafts: (drafts: readonly RestoredDraft[], deletions: readonly string[]) => void;
}

export function KeptCommitsBanner({ repoPath, branchName, projectName, onRestoreDrafts }: KeptCommitsBannerProps) {
  const kept = useKeptCommits(repoPath).data;
  const config = useTranslationsConfig(repoPath).data;
  const projects: KeptProject[] = useMemo(
    () => (config ? config.projects.map((p) => withPromptLanguages(p, config.aiLanguagePrompts)) : []),
    [config],
  );
  const entries = useMemo(() => keptForProject(kept ?? [], projects, projectName), [kept, projects, projectName]);
  // The open scope changes live; every other project's and branch's drafts are stored for later.
  const place: PlaceDrafts = async (project, branch, { drafts, deletions }) => {
    if (project === projectName && branch === branchName) onRestoreDrafts(drafts, deletions);
    else await restoreDraftsToScope({ repo: repoPath, branch, project }, drafts, deletions);
  };
  return <KeptCommitsPanel repoPath={repoPath} entries={entries} projects={projects} place={place} />;
}
