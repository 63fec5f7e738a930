import { Button } from "@/components/Button";
import { AlertBox } from "@/components/AlertBox";
import { languagePromptMaxLength } from "@/lib/translationsConfig";
import type { HiddenLongPrompt, SharedProjectName } from "./wizardState";
import * as wizard from "./wizardClasses";

/** "1 and 2", "1, 2 and 3". */
function joinNumbers(numbers: readonly number[]): string {
  return numbers.length <= 1 ? numbers.join("") : `${numbers.slice(0, -1).join(", ")} and ${numbers[numbers.length - 1]}`;
}

/**
 * Why Save and Export are off when the reason has no warning of its own on screen: projects that
 * share a name, and a language prompt over the limit whose field is folded away or absent.
 */
export function SaveBlockers({
  sharedNames,
  hiddenPrompts,
  onShowPrompts,
  onRemovePrompt,
}: {
  sharedNames: readonly SharedProjectName[];
  hiddenPrompts: readonly HiddenLongPrompt[];
  onShowPrompts: () => void;
  onRemovePrompt: (code: string) => void;
}) {
  if (sharedNames.length === 0 && hiddenPrompts.length === 0) return null;
  return (
    <AlertBox className={wizard.alertBox}>
      {sharedNames.map(({ name, cards }) => (
        <p key={`name:${name}`}>
          Projects {joinNumbers(cards)} share the name "{name}". Give each project a name of its own: the editor
          and its links find a project by its name.
        </p>
      ))}
      {hiddenPrompts.map(({ code, length, reason }) => (
        <div key={`prompt:${code}`} className={wizard.row}>
          <p>
            The <code>{code}</code> prompt has {length} characters, over the limit of {languagePromptMaxLength}.{" "}
            {reason === "folded"
              ? "Its field is folded away under Per-language prompts."
              : `${code} is a project's source language, so its prompt has no field here.`}
          </p>
          {reason === "folded" ? (
            <Button variant="outline" size="sm" onClick={onShowPrompts}>
              Show per-language prompts
            </Button>
          ) : (
            <Button variant="outline" size="sm" onClick={() => onRemovePrompt(code)}>
              Remove {code} prompt
            </Button>
          )}
        </div>
      ))}
    </AlertBox>
  );
}
