import { useMemo, useReducer } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Download, Plus, Save, Share } from "lucide-react";
import { toast } from "sonner";
import { Button } from "@/components/Button";
import { readRepoConfig, readStoredConfig, translationsConfigQueryKey, writeLocalConfig, writeRepoConfig } from "@/config/configCommands";
import { formatAppError } from "@/lib/appError";
import { parseAiPrompts } from "@/lib/translationsConfig";
import { buildConfigJson, builtConfigIssues, newDraftProject, type ConfigForm, type DraftProject } from "./configText";
import { ProjectCard } from "./ProjectCard";
import { AiSystemPromptField, ImportFailureNotice, IssueList, LanguagePromptFields } from "./PromptFields";
import { WizardFrame, type WizardMode } from "./WizardFrame";
import {
  controlStates,
  describeImportedPrompts,
  initialWizardState,
  listPromptLanguages,
  systemPromptOverLimit,
  toWizardError,
  wizardReducer,
  type WizardAction,
} from "./wizardState";

export interface ConfigWizardProps {
  repoPath: string;
  onSuccess: () => void;
  initialDrafts: DraftProject[];
  initialAiSystemPrompt: string;
  initialAiLanguagePrompts: Readonly<Record<string, string>>;
  mode: WizardMode;
  onCancel?: () => void;
}

const toastDuration = 6000;

const savedDescriptions: Record<WizardMode, string> = {
  edit: "Your edits are saved locally for this repo. Branch switches keep them.",
  create: "Saved to your local app data. Switch branches freely — your config travels with the repo, not the working tree.",
};

const rejectedLead: Record<WizardAction, string> = {
  save: "This configuration would not load, so it was not saved:",
  export: "This configuration would not load, so it was not exported:",
};

/** The projects-and-prompts form with Save, Export, Overwrite and Import. */
export function ConfigWizard({
  repoPath,
  onSuccess,
  initialDrafts,
  initialAiSystemPrompt,
  initialAiLanguagePrompts,
  mode,
  onCancel,
}: ConfigWizardProps) {
  const [state, dispatch] = useReducer(wizardReducer, undefined, () =>
    initialWizardState(initialDrafts, initialAiSystemPrompt, initialAiLanguagePrompts),
  );
  const queryClient = useQueryClient();
  const controls = controlStates(state);
  const promptLanguages = useMemo(
    () => listPromptLanguages(state.draftProjects, state.languagePrompts),
    [state.draftProjects, state.languagePrompts],
  );
  const form: ConfigForm = {
    draftProjects: state.draftProjects,
    systemPrompt: state.systemPrompt,
    languagePrompts: state.languagePrompts,
  };

  // Editing keeps every stored member the form does not show; a text the app would refuse is not written.
  async function checkedText(snapshot: ConfigForm, action: WizardAction): Promise<string | null> {
    const stored = mode === "edit" ? await readStoredConfig(repoPath) : undefined;
    const text = buildConfigJson(snapshot, stored);
    const issues = builtConfigIssues(text);
    if (issues.length > 0) {
      dispatch({ type: "rejected", action, issues });
      return null;
    }
    return text;
  }

  async function save() {
    const snapshot = form;
    dispatch({ type: "saveStarted" });
    try {
      const text = await checkedText(snapshot, "save");
      if (text === null) return;
      await writeLocalConfig(repoPath, text);
      try {
        await queryClient.invalidateQueries({ queryKey: translationsConfigQueryKey(repoPath) });
      } catch {
        // The save itself succeeded; screens report their own load failures.
      }
      toast.success("Configuration saved", { description: savedDescriptions[mode], duration: toastDuration });
      onSuccess();
    } catch (failure) {
      dispatch({ type: "failed", error: toWizardError(failure) });
    } finally {
      dispatch({ type: "saveFinished" });
    }
  }

  async function writeExport(text: string, overwrite: boolean) {
    try {
      await writeRepoConfig(repoPath, text, overwrite);
      toast.success("Exported", {
        description: "Commit `.translations.json` to share this config with your team.",
        duration: toastDuration,
      });
      dispatch({ type: "exportSucceeded" });
    } catch (failure) {
      const error = toWizardError(failure);
      if (error.kind === "config_already_exists") dispatch({ type: "exportRefused", text });
      else dispatch({ type: "exportFailed", error });
    }
  }

  async function exportToRepo() {
    const snapshot = form;
    dispatch({ type: "exportStarted" });
    try {
      const text = await checkedText(snapshot, "export");
      if (text !== null) await writeExport(text, false);
    } catch (failure) {
      dispatch({ type: "exportFailed", error: toWizardError(failure) });
    } finally {
      dispatch({ type: "exportFinished" });
    }
  }

  async function overwrite() {
    const text = state.pendingOverwrite;
    if (text === null) return;
    dispatch({ type: "exportStarted" });
    try {
      await writeExport(text, true);
    } finally {
      dispatch({ type: "exportFinished" });
    }
  }

  async function importPrompts() {
    dispatch({ type: "importStarted" });
    try {
      let text: string;
      try {
        text = await readRepoConfig(repoPath);
      } catch (failure) {
        dispatch({ type: "importFailed", failure: { kind: "unreadable", detail: formatAppError(toWizardError(failure)) } });
        return;
      }
      const parsed = parseAiPrompts(text);
      if (!parsed.ok) {
        dispatch({ type: "importFailed", failure: { kind: "invalid", issues: parsed.issues } });
        return;
      }
      dispatch({ type: "importSucceeded", prompts: parsed.prompts });
      toast.success("Prompts imported", {
        description: describeImportedPrompts(parsed.prompts),
        duration: toastDuration,
      });
    } finally {
      dispatch({ type: "importFinished" });
    }
  }

  const removable = mode === "edit" || state.draftProjects.length > 1;
  return (
    <WizardFrame mode={mode} onCancel={mode === "edit" ? onCancel : undefined}>
      <section className="wizard-stack">
        <div className="wizard-row">
          <h2 className="wizard-heading">AI translation prompts</h2>
          <Button
            variant="outline"
            size="sm"
            className="wizard-button"
            title="Replace these prompts with the ones in the repo's committed `.translations.json`."
            disabled={!controls.importEnabled}
            onClick={() => void importPrompts()}
          >
            <Download className="wizard-icon" aria-hidden="true" />
            {state.importing ? "Importing…" : "Import prompts from repo"}
          </Button>
        </div>
        {state.importFailure ? <ImportFailureNotice failure={state.importFailure} /> : null}
        <AiSystemPromptField
          value={state.systemPrompt}
          onChange={(text) => dispatch({ type: "setSystemPrompt", text })}
          overLimit={systemPromptOverLimit(state.systemPrompt)}
        />
        <LanguagePromptFields
          languages={promptLanguages}
          values={state.languagePrompts}
          open={state.promptsOpen}
          onToggle={() => dispatch({ type: "togglePrompts" })}
          onChange={(code, text) => dispatch({ type: "setLanguagePrompt", code, text })}
        />
      </section>

      {state.draftProjects.map((draft, index) => (
        <ProjectCard
          key={draft.id}
          draft={draft}
          index={index}
          removable={removable}
          onChange={(id, patch) => dispatch({ type: "patchProject", id, patch })}
          onChangeBcp47={(id, folder, text) => dispatch({ type: "setBcp47Input", id, folder, text })}
          onRemove={(id) => dispatch({ type: "removeProject", id })}
        />
      ))}

      {state.error ? (
        <div role="alert" className="wizard-box wizard-alert">
          {formatAppError(state.error)}
        </div>
      ) : null}

      {state.rejected ? (
        <div role="alert" className="wizard-box wizard-alert">
          <p>{rejectedLead[state.rejected.action]}</p>
          <IssueList issues={state.rejected.issues} />
        </div>
      ) : null}

      {state.pendingOverwrite !== null ? (
        <div role="alert" className="wizard-box wizard-alert">
          <p>
            <code>.translations.json</code> already exists in this repo. Overwrite?
          </p>
          <div className="wizard-row wizard-row-end">
            <Button variant="outline" size="sm" onClick={() => dispatch({ type: "cancelOverwrite" })}>
              Cancel
            </Button>
            <Button size="sm" disabled={!controls.overwriteEnabled} onClick={() => void overwrite()}>
              Overwrite
            </Button>
          </div>
        </div>
      ) : null}

      <div className="wizard-row">
        <Button
          variant="outline"
          size="sm"
          className="wizard-button"
          onClick={() => dispatch({ type: "addProject", draft: newDraftProject() })}
        >
          <Plus className="wizard-icon" aria-hidden="true" />
          Add another project
        </Button>
        <div className="wizard-row">
          <Button
            variant="outline"
            size="sm"
            className="wizard-button"
            title="Write `.translations.json` at the repo root, AI prompts included, so teammates can import these defaults."
            disabled={!controls.exportEnabled}
            onClick={() => void exportToRepo()}
          >
            <Share className="wizard-icon" aria-hidden="true" />
            {state.exporting ? "Exporting…" : "Export to repo"}
          </Button>
          <Button size="sm" className="wizard-button" disabled={!controls.saveEnabled} onClick={() => void save()}>
            <Save className="wizard-icon" aria-hidden="true" />
            {state.saving ? "Saving…" : "Save"}
          </Button>
        </div>
      </div>
    </WizardFrame>
  );
}
