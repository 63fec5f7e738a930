import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, ChevronRight, Trash2 } from "lucide-react";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import { NotReadNotice } from "@/components/NotReadNotice";
import type { DraftProject } from "./configText";
import * as wizard from "./wizardClasses";

type DraftPatch = Partial<Pick<DraftProject, "name" | "localesDir" | "sourceLanguage">>;

export interface ProjectCardProps {
  draft: DraftProject;
  index: number;
  removable: boolean;
  onChange: (id: string, patch: DraftPatch) => void;
  onChangeBcp47: (id: string, folder: string, text: string) => void;
  onRemove: (id: string) => void;
}

/** One project's fields and its folder-to-tag mapping. */
export function ProjectCard({ draft, index, removable, onChange, onChangeBcp47, onRemove }: ProjectCardProps) {
  const n = index + 1;
  return (
    <section className={wizard.box} aria-labelledby={`project-${draft.id}`}>
      <div className={wizard.row}>
        <h2 id={`project-${draft.id}`} className={wizard.heading}>
          Project {n}
        </h2>
        {removable ? (
          <Button
            variant="ghost"
            size="sm"
            aria-label={`Remove project ${n}`}
            onClick={() => onRemove(draft.id)}
          >
            <Trash2 className={wizard.icon} aria-hidden="true" />
          </Button>
        ) : null}
      </div>
      <WizardTextField
        label="Name"
        hint="A human label, e.g. web or marketing-site"
        value={draft.name}
        onChange={(name) => onChange(draft.id, { name })}
      />
      <WizardTextField
        label="Locales directory"
        hint="Path relative to repo root, e.g. apps/web/locales"
        value={draft.localesDir}
        onChange={(localesDir) => onChange(draft.id, { localesDir })}
      />
      <SourceLanguageField
        languages={sourceChoices(draft)}
        value={draft.sourceLanguage}
        onChange={(sourceLanguage) => onChange(draft.id, { sourceLanguage })}
      />
      <LanguageMappingSection
        languages={draft.languages ?? []}
        inputs={draft.languageBcp47Inputs}
        onChangeInput={(folder, text) => onChangeBcp47(draft.id, folder, text)}
      />
      {draft.notRead ? (
        <NotReadNotice
          leftOutFolders={draft.notRead.folders.filter((folder) => !namedByDraft(draft, folder))}
          nested={draft.notRead.nested.map(({ path, jsonFileCount }) => `${path} (${jsonFileCount} ${jsonFileCount === 1 ? "file" : "files"})`)}
        />
      ) : null}
    </section>
  );
}

// Any folder of the locales folder can be the source: one the tag rule leaves out is read as a
// language once the configuration names it.
function sourceChoices(draft: DraftProject): string[] | undefined {
  if (!draft.languages) return undefined;
  return [...draft.languages, ...(draft.notRead?.folders ?? []).filter((folder) => !draft.languages!.includes(folder))];
}

function namedByDraft(draft: DraftProject, folder: string): boolean {
  return draft.sourceLanguage === folder || Object.hasOwn(draft.languageBcp47Inputs, folder);
}

function FieldShell({ id, label, hint, children }: { id: string; label: string; hint: string; children: ReactNode }) {
  return (
    <div className={wizard.field}>
      <label htmlFor={id} className={wizard.label}>
        {label}
      </label>
      {children}
      <p id={`${id}-hint`} className={wizard.hint}>
        {hint}
      </p>
    </div>
  );
}

/** A labelled full-width text input with a hint under it. */
export function WizardTextField({
  label,
  hint,
  value,
  onChange,
}: {
  label: string;
  hint: string;
  value: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  return (
    <FieldShell id={id} label={label} hint={hint}>
      <Input id={id} aria-describedby={`${id}-hint`} value={value} onChange={(e) => onChange(e.target.value)} />
    </FieldShell>
  );
}

/** The source language: a pick among the detected folders, or free text when none were detected. */
export function SourceLanguageField({
  languages,
  value,
  onChange,
}: {
  languages?: string[];
  value: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const select = useRef<HTMLSelectElement>(null);
  const options = languages ?? [];
  const known = options.includes(value);
  // A saved source whose folder was not detected shows as no choice, not as the first option.
  useLayoutEffect(() => {
    if (select.current && !known) select.current.selectedIndex = -1;
  });
  return (
    <FieldShell id={id} label="Source language" hint="The language used by developers in code, e.g. en">
      {options.length > 0 ? (
        <select
          ref={select}
          id={id}
          aria-describedby={`${id}-hint`}
          className={wizard.textField}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        >
          {options.map((language) => (
            <option key={language} value={language}>
              {language}
            </option>
          ))}
        </select>
      ) : (
        <Input id={id} aria-describedby={`${id}-hint`} value={value} onChange={(e) => onChange(e.target.value)} />
      )}
    </FieldShell>
  );
}

/** A button that folds a section open and shut. */
export function Disclosure({
  open,
  onToggle,
  controls,
  children,
}: {
  open: boolean;
  onToggle: () => void;
  controls: string;
  children: ReactNode;
}) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <button type="button" className="inline-flex items-center gap-1 p-0 text-sm leading-normal font-medium" aria-expanded={open} aria-controls={controls} onClick={onToggle}>
      <Chevron className={wizard.icon} aria-hidden="true" />
      {children}
    </button>
  );
}

/** Folder-to-BCP 47 tag rows for the detected languages, folded away at first. */
export function LanguageMappingSection({
  languages,
  inputs,
  onChangeInput,
}: {
  languages: string[];
  inputs: Readonly<Record<string, string>>;
  onChangeInput: (folder: string, text: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <div className={wizard.field}>
      <div>
        <Disclosure open={open} onToggle={() => setOpen((o) => !o)} controls={id}>
          Show advanced
        </Disclosure>
      </div>
      {open ? (
        <div id={id} className={wizard.field}>
          <p className={wizard.hint}>
            Map non-standard folder names (e.g. <code>ua</code>) to BCP 47 language tags (e.g. <code>uk</code>) so
            spell-check picks the right dictionary. Leave empty rows blank.
          </p>
          {languages.length === 0 ? (
            <p className={wizard.hint}>
              No languages detected yet. Once languages are autodetected, rows will appear here.
            </p>
          ) : (
            <div className="grid grid-cols-[minmax(4rem,auto)_1fr] items-center gap-x-3 gap-y-2">
              {languages.map((folder) => (
                <Bcp47MappingRow
                  key={folder}
                  folder={folder}
                  defaultValue={Object.prototype.hasOwnProperty.call(inputs, folder) ? inputs[folder] : ""}
                  onChange={(text) => onChangeInput(folder, text)}
                />
              ))}
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}

/** One folder and its tag input; the input keeps its own text once shown. */
export function Bcp47MappingRow({
  folder,
  defaultValue,
  onChange,
}: {
  folder: string;
  defaultValue: string;
  onChange: (text: string) => void;
}) {
  return (
    <>
      <span className="font-mono text-[0.8125rem]">{folder}</span>
      <Input
        placeholder={folder}
        aria-label={`BCP 47 tag for ${folder}`}
        defaultValue={defaultValue}
        onChange={(e) => onChange(e.target.value)}
      />
    </>
  );
}
