import { useMemo, useReducer, type ReactNode } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Download, Plus, Save, Share } from "lucide-react";
import { toast } from "sonner";
import { Button } from "@/components/Button";
import { readRepoConfig, readStoredConfig, translationsConfigQueryKey, writeLocalConfig, writeRepoConfig } from "@/config/configCommands";
import { formatAppError } from "@/lib/appError";
import { parseAiPrompts } from "@/lib/translationsConfig";
import { renameProjectScopes } from "@/editing/editorPersistence";
import { chatThreadMoves, moveChatThreads } from "@/editing/chatThreads";
import { invokeCommand } from "@/lib/invokeCommand";
import { buildConfigJson, builtConfigIssues, newDraftProject, projectRenames, type ConfigForm, type DraftProject } from "./configText";
import { ProjectCard } from "./ProjectCard";
import { SaveBlockers } from "./SaveBlockers";
import { AiSystemPromptField, ImportFailureNotice, IssueList, LanguagePromptFields } from "./PromptFields";
import { WizardFrame, type WizardMode } from "./WizardFrame";
import {
  controlStates,
  describeImportedPrompts,
  hiddenLongPrompts,
  initialWizardState,
  listPromptLanguages,
  sharedProjectNames,
  systemPromptOverLimit,
  toWizardError,
  wizardReducer,
  type WizardAction,
} from "./wizardState";
import * as wizard from "./wizardClasses";
import { mergeClassNames } from "@/components/mergeClassNames";
import { AlertBox } from "@/components/AlertBox";

export interface ConfigWizardProps {
  repoPath: string;
  onSuccess: () => void;
  initialDrafts: DraftProject[];
  initialAiSystemPrompt: string;
  initialAiLanguagePrompts: Readonly<Record<string, string>>;
  mode: WizardMode;
  onCancel?: () => void;
  /** Shown above the project cards: why the scan proposes none. */
  notice?: ReactNode;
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
  notice,
}: ConfigWizardProps) {
  const [state, dispatch] = useReducer(wizardReducer, undefined, () =>
    initialWizardState(initialDrafts, initialAiSystemPrompt, initialAiLanguagePrompts),
  );
  const queryClient = useQueryClient();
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

  const saving = useMutation<boolean, unknown, ConfigForm>({
    mutationFn: async (snapshot) => {
      const text = await checkedText(snapshot, "save");
      if (text === null) return false;
      // Drafts, views, viewed marks and chat threads are kept under the project's name: they move
      // before the configuration takes the new name, and back when it cannot be written, so the
      // name that stands always finds them.
      const renames = mode === "edit" ? projectRenames(snapshot.draftProjects) : [];
      await moveProjectEntries(repoPath, renames);
      try {
        await writeLocalConfig(repoPath, text);
      } catch (failure) {
        await moveProjectEntries(repoPath, renames.map(({ from, to }) => ({ from: to, to: from })));
        throw failure;
      }
      try {
        await queryClient.invalidateQueries({ queryKey: translationsConfigQueryKey(repoPath) });
      } catch {
        // The save itself succeeded; screens report their own load failures.
      }
      return true;
    },
    onSuccess: (saved) => {
      if (!saved) return;
      toast.success("Configuration saved", { description: savedDescriptions[mode], duration: toastDuration });
      onSuccess();
    },
  });

  // Export builds the text from the form; Overwrite writes the text of the refused export as it was.
  const exporting = useMutation<void, unknown, { form: ConfigForm } | { text: string }>({
    mutationFn: async (request) => {
      const overwrite = "text" in request;
      const text = overwrite ? request.text : await checkedText(request.form, "export");
      if (text === null) return;
      try {
        await writeRepoConfig(repoPath, text, overwrite);
      } catch (failure) {
        if (toWizardError(failure).kind !== "config_already_exists") throw failure;
        dispatch({ type: "exportRefused", text });
        return;
      }
      toast.success("Exported", {
        description: "Commit `.translations.json` to share this config with your team.",
        duration: toastDuration,
      });
      dispatch({ type: "exportSucceeded" });
    },
    onError: () => dispatch({ type: "exportFailed" }),
  });

  const importing = useMutation<void, unknown, void>({
    mutationFn: async () => {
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
    },
  });

  const controls = controlStates(state, {
    saving: saving.isPending,
    exporting: exporting.isPending,
    importing: importing.isPending,
  });
  // One failure shows at a time: starting an action clears the others' failures.
  const failure = saving.error ?? exporting.error;

  function save() {
    exporting.reset();
    dispatch({ type: "saveStarted" });
    saving.mutate(form);
  }

  function exportToRepo() {
    saving.reset();
    dispatch({ type: "exportStarted" });
    exporting.mutate({ form });
  }

  function overwrite() {
    if (state.pendingOverwrite === null) return;
    saving.reset();
    dispatch({ type: "exportStarted" });
    exporting.mutate({ text: state.pendingOverwrite });
  }

  function importPrompts() {
    saving.reset();
    exporting.reset();
    dispatch({ type: "importStarted" });
    importing.mutate();
  }

  const removable = mode === "edit" || state.draftProjects.length > 1;
  return (
    <WizardFrame mode={mode} onCancel={mode === "edit" ? onCancel : undefined}>
      <section className="flex flex-col gap-3">
        <div className={wizard.row}>
          <h2 className={wizard.heading}>AI translation prompts</h2>
          <Button
            variant="outline"
            size="sm"
            className="gap-2"
            title="Replace these prompts with the ones in the repo's committed `.translations.json`."
            disabled={!controls.importEnabled}
            onClick={importPrompts}
          >
            <Download className={wizard.icon} aria-hidden="true" />
            {importing.isPending ? "Importing…" : "Import prompts from repo"}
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

      {notice}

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

      <SaveBlockers
        sharedNames={sharedProjectNames(state.draftProjects)}
        hiddenPrompts={hiddenLongPrompts(state.languagePrompts, promptLanguages, state.promptsOpen)}
        onShowPrompts={() => dispatch({ type: "togglePrompts" })}
        onRemovePrompt={(code) => dispatch({ type: "setLanguagePrompt", code, text: "" })}
      />

      {failure ? (
        <AlertBox className={wizard.alertBox}>
          {formatAppError(toWizardError(failure))}
        </AlertBox>
      ) : null}

      {state.rejected ? (
        <AlertBox className={wizard.alertBox}>
          <p>{rejectedLead[state.rejected.action]}</p>
          <IssueList issues={state.rejected.issues} />
        </AlertBox>
      ) : null}

      {state.pendingOverwrite !== null ? (
        <AlertBox className={wizard.alertBox}>
          <p>
            <code>.translations.json</code> already exists in this repo. Overwrite?
          </p>
          <div className={mergeClassNames(wizard.row, "justify-end")}>
            <Button variant="outline" size="sm" onClick={() => dispatch({ type: "cancelOverwrite" })}>
              Cancel
            </Button>
            <Button size="sm" disabled={!controls.overwriteEnabled} onClick={overwrite}>
              Overwrite
            </Button>
          </div>
        </AlertBox>
      ) : null}

      <div className={wizard.row}>
        <Button
          variant="outline"
          size="sm"
          className="gap-2"
          onClick={() => dispatch({ type: "addProject", draft: newDraftProject() })}
        >
          <Plus className={wizard.icon} aria-hidden="true" />
          Add another project
        </Button>
        <div className={wizard.row}>
          <Button
            variant="outline"
            size="sm"
            className="gap-2"
            title="Write `.translations.json` at the repo root, AI prompts included, so teammates can import these defaults."
            disabled={!controls.exportEnabled}
            onClick={exportToRepo}
          >
            <Share className={wizard.icon} aria-hidden="true" />
            {exporting.isPending ? "Exporting…" : "Export to repo"}
          </Button>
          <Button size="sm" className="gap-2" disabled={!controls.saveEnabled} onClick={save}>
            <Save className={wizard.icon} aria-hidden="true" />
            {saving.isPending ? "Saving…" : "Save"}
          </Button>
        </div>
      </div>
    </WizardFrame>
  );
}

/** Moves the stored entries and chat threads of `repoPath`'s renamed projects to their new names. */
async function moveProjectEntries(repoPath: string, renames: readonly { from: string; to: string }[]): Promise<void> {
  if (renames.every((r) => r.from === r.to)) return;
  // Threads are kept per branch: those of every branch the clone knows move.
  const branches = await invokeCommand("list_branches", { repoPath });
  const names = [...new Set(branches.map((b) => (b.kind === "remote" ? b.name.replace(/^origin\//, "") : b.name)))];
  const moves = chatThreadMoves(repoPath, names, renames);
  await moveChatThreads(moves);
  try {
    await renameProjectScopes(repoPath, renames);
  } catch (failure) {
    await moveChatThreads(moves.map(([from, to]): [string, string] => [to, from]));
    throw failure;
  }
}
