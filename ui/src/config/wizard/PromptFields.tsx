import { useId } from "react";
import { languagePromptMaxLength, systemPromptMaxLength } from "@/lib/translationsConfig";
import { Disclosure } from "./ProjectCard";
import type { ImportFailure, PromptLanguage } from "./wizardState";
import * as wizard from "./wizardClasses";
import { mergeClassNames } from "@/components/mergeClassNames";
import { AlertBox } from "@/components/AlertBox";

function Counter({ id, length, limit }: { id: string; length: number; limit: number }) {
  const over = length > limit;
  return (
    <span id={id} className={mergeClassNames("text-xs leading-normal tabular-nums", over ? "font-medium text-red-700" : "text-muted-foreground")}>
      {length}/{limit}
    </span>
  );
}

/** The repository-wide AI system prompt with its length counter. */
export function AiSystemPromptField({
  value,
  onChange,
  overLimit,
}: {
  value: string;
  onChange: (text: string) => void;
  overLimit: boolean;
}) {
  const id = useId();
  return (
    <section className={wizard.box}>
      <div className={wizard.row}>
        <label htmlFor={id} className={wizard.label}>
          AI system prompt (optional)
        </label>
        <Counter id={`${id}-count`} length={value.length} limit={systemPromptMaxLength} />
      </div>
      <p className={wizard.hint}>
        Used as guidance for AI translation suggestions in this repo. Applies to every project. e.g. "Formal tone,
        this is a legal cookie banner."
      </p>
      <textarea
        id={id}
        className={mergeClassNames(wizard.textField, "resize-y")}
        rows={3}
        spellCheck
        aria-describedby={`${id}-count`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {overLimit ? (
        <p role="alert" className={wizard.warning}>
          AI system prompt must be at most {systemPromptMaxLength} characters.
        </p>
      ) : null}
    </section>
  );
}

/** The per-language prompts, one row per listed language, folded away at first. */
export function LanguagePromptFields({
  languages,
  values,
  open,
  onToggle,
  onChange,
}: {
  languages: PromptLanguage[];
  values: Readonly<Record<string, string>>;
  open: boolean;
  onToggle: () => void;
  onChange: (code: string, text: string) => void;
}) {
  const id = useId();
  const valueOf = (code: string) => (Object.prototype.hasOwnProperty.call(values, code) ? values[code] : "");
  const set = languages.filter((language) => valueOf(language.code).trim() !== "").length;
  return (
    <section className={wizard.box}>
      <div>
        <Disclosure open={open} onToggle={onToggle} controls={id}>
          Per-language prompts (optional)
          {set >= 1 ? <span className="text-muted-foreground"> — {set} set</span> : null}
        </Disclosure>
      </div>
      {open ? (
        <div id={id} className={wizard.field}>
          <p className={wizard.hint}>
            Rules for one language only, sent with that language's requests and nothing else's. They override the
            system prompt above where the two disagree. e.g. "Address the reader with the formal Lei register. Never
            tu/tuo/tua."
          </p>
          {languages.length === 0 ? (
            <p className={wizard.hint}>
              No target languages detected yet. Rows appear once languages are autodetected.
            </p>
          ) : (
            languages.map((language) => (
              <LanguagePromptRow
                key={language.code}
                language={language}
                value={valueOf(language.code)}
                onChange={(text) => onChange(language.code, text)}
              />
            ))
          )}
        </div>
      ) : null}
    </section>
  );
}

/** One language's prompt with its label and counter. */
export function LanguagePromptRow({
  language,
  value,
  onChange,
}: {
  language: PromptLanguage;
  value: string;
  onChange: (text: string) => void;
}) {
  const id = useId();
  const over = value.length > languagePromptMaxLength;
  return (
    <div className={wizard.field}>
      <div className={wizard.row}>
        <label htmlFor={id} className={wizard.label}>
          <code>{language.code}</code>{" "}
          {language.name !== undefined ? (
            <span className="text-muted-foreground">{language.name}</span>
          ) : (
            <span className="text-muted-foreground">
              — not a language tag; map it under Show advanced so the prompt can name it
            </span>
          )}
        </label>
        <Counter id={`${id}-count`} length={value.length} limit={languagePromptMaxLength} />
      </div>
      <textarea
        id={id}
        className={mergeClassNames(wizard.textField, "resize-y")}
        rows={2}
        spellCheck
        aria-describedby={`${id}-count`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {over ? (
        <p role="alert" className={wizard.warning}>
          {language.code} prompt must be at most {languagePromptMaxLength} characters.
        </p>
      ) : null}
    </div>
  );
}

/** Why the last prompt import did not change the form. */
export function ImportFailureNotice({ failure }: { failure: ImportFailure }) {
  return (
    <AlertBox className={wizard.alertBox}>
      {failure.kind === "unreadable" ? (
        <>
          <p>
            No <code>.translations.json</code> at the repo root. Ask a teammate to set their prompts and use{" "}
            <em>Export to repo</em>, then commit the file.
          </p>
          <p className={wizard.hint}>{failure.detail}</p>
        </>
      ) : (
        <>
          <p>
            The repo's <code>.translations.json</code> could not be imported:
          </p>
          <IssueList issues={failure.issues} />
        </>
      )}
    </AlertBox>
  );
}

/** Validation issues as a bulleted list: the path in code style when there is one, then the message. */
export function IssueList({ issues }: { issues: { path: string; message: string }[] }) {
  return (
    <ul className="list-disc pl-5">
      {issues.map((issue, i) => (
        <li key={i}>
          {issue.path !== "" ? (
            <>
              <code>{issue.path}</code>{" "}
            </>
          ) : null}
          {issue.message}
        </li>
      ))}
    </ul>
  );
}
