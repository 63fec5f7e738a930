// The configuration wizard as hosts mount it.
//
// Props:
// - repoPath: absolute path of the managed clone.
// - onSuccess(): called after a successful Save, once the saved configuration has been reloaded.
//   The host decides where to go next (the repository route lands on the clone's start destination,
//   the edit route returns to where it was opened from).
// - mode: "create" (default) or "edit". Edit mode keeps, on Save and Export, every member of the
//   saved configuration that the form does not show.
// - prefilledProjects: the projects to edit, in the saved configuration's order (entry i must be
//   project i of the saved configuration). Empty or absent: the working tree is scanned first and
//   the form starts in create mode from its proposals.
// - initialAiSystemPrompt, initialAiLanguagePrompts: the saved prompts; empty by default.
// - onCancel(): the back button's action in edit mode; without it the back button goes to /repos.

import { useMemo, useState } from "react";
import { Sparkles } from "lucide-react";
import { ConfigWizard } from "./ConfigWizard";
import { draftFromCandidate, newDraftProject, type DraftProject } from "./configText";
import { useDiscoverSources } from "@/config/configCommands";
import { WizardFrame, type WizardMode } from "./WizardFrame";
import * as wizard from "./wizardClasses";

/** One project to edit, as the saved configuration holds it. */
export interface PrefilledProject {
  name: string;
  localesDir: string;
  sourceLanguage: string;
  languageBcp47?: Record<string, string>;
  /** The language folders found for the project; absent when none were found. */
  languages?: string[];
}

export interface ConfigWizardScreenProps {
  repoPath: string;
  onSuccess: () => void;
  mode?: WizardMode;
  prefilledProjects?: PrefilledProject[];
  initialAiSystemPrompt?: string;
  initialAiLanguagePrompts?: Record<string, string>;
  onCancel?: () => void;
}

const noPrompts: Record<string, string> = {};

/** The form for the given projects, or a scan of the working tree first when there are none. */
export function ConfigWizardScreen({
  repoPath,
  onSuccess,
  mode = "create",
  prefilledProjects,
  initialAiSystemPrompt = "",
  initialAiLanguagePrompts = noPrompts,
  onCancel,
}: ConfigWizardScreenProps) {
  const [prefilledDrafts] = useState<DraftProject[]>(() =>
    (prefilledProjects ?? []).map((project, index) =>
      newDraftProject({ ...project, origin: { index, name: project.name, localesDir: project.localesDir } }),
    ),
  );
  if (prefilledDrafts.length === 0) return <WizardScanStep repoPath={repoPath} onSuccess={onSuccess} />;
  return (
    <ConfigWizard
      repoPath={repoPath}
      onSuccess={onSuccess}
      initialDrafts={prefilledDrafts}
      initialAiSystemPrompt={initialAiSystemPrompt}
      initialAiLanguagePrompts={initialAiLanguagePrompts}
      mode={mode}
      onCancel={onCancel}
    />
  );
}

/** Scans the working tree, then opens the form in create mode with one card per proposal. */
export function WizardScanStep({ repoPath, onSuccess }: { repoPath: string; onSuccess: () => void }) {
  const scan = useDiscoverSources(repoPath);
  const candidates = scan.data?.candidates;
  const drafts = useMemo(
    () => (candidates && candidates.length > 0 ? candidates.map(draftFromCandidate) : [newDraftProject()]),
    [candidates],
  );
  if (scan.isPending) {
    return (
      <WizardFrame mode="create">
        <p className="flex items-center gap-2 text-sm leading-normal text-muted-foreground">
          <Sparkles className={wizard.icon} aria-hidden="true" />
          Scanning {repoPath}…
        </p>
      </WizardFrame>
    );
  }
  return (
    <ConfigWizard
      repoPath={repoPath}
      onSuccess={onSuccess}
      initialDrafts={drafts}
      initialAiSystemPrompt=""
      initialAiLanguagePrompts={noPrompts}
      mode="create"
    />
  );
}
