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
import { mergeClassNames } from "@/components/mergeClassNames";
import { errorText } from "@/lib/appError";
import { emptyScanFindings, type EmptyScanFinding, type LayoutDiscovery, type TruncationReason } from "./layoutInference";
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

const stoppedBecause: Record<Exclude<TruncationReason, "none">, string> = {
  timeout: "it ran out of time",
  entry_cap: "it had looked at 5000 folders",
  depth: "it looks no deeper than 6 folders",
};

function EmptyScanFindingText({ finding }: { finding: EmptyScanFinding }) {
  switch (finding.kind) {
    case "one-file-per-language":
      return (
        <>
          <code>{finding.path}</code> holds one JSON file per language (such as <code>{finding.path}/en.json</code>), a
          layout the editor does not read.
        </>
      );
    case "no-language-folder":
      return (
        <>
          <code>{finding.path}</code> has folders, but none is named with a language tag (such as <code>en</code> or{" "}
          <code>pt_BR</code>).
        </>
      );
    case "stopped":
      return <>The scan stopped before it saw the whole repository: {stoppedBecause[finding.reason]}.</>;
    case "nothing":
      return (
        <>
          No folder named <code>locales</code>, <code>i18n</code> or <code>translations</code> with language folders was
          found.
        </>
      );
  }
}

/** Why the scan proposes no project, and the layout the editor reads. */
export function EmptyScanNotice({ discovery, error }: { discovery: LayoutDiscovery | undefined; error: unknown }) {
  const findings = discovery ? emptyScanFindings(discovery) : [];
  return (
    <section role="note" aria-label="Nothing found to propose" className={mergeClassNames(wizard.box, "text-sm leading-normal")}>
      <h2 className={wizard.heading}>No translation project found</h2>
      {error ? <p>The scan could not run: {errorText(error)}</p> : null}
      {findings.length > 0 ? (
        <ul className="list-disc pl-5">
          {findings.map((finding, i) => (
            <li key={i}>
              <EmptyScanFindingText finding={finding} />
            </li>
          ))}
        </ul>
      ) : null}
      <p>
        The editor reads one folder per language with one JSON file per namespace, such as{" "}
        <code>locales/en/common.json</code>. Enter the folder that holds the language folders (<code>locales</code>{" "}
        there) under <strong>Locales directory</strong> below.
      </p>
    </section>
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
      notice={candidates && candidates.length > 0 ? undefined : <EmptyScanNotice discovery={scan.data} error={scan.error} />}
    />
  );
}
