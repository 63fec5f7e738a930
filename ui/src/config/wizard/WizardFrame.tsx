import type { ReactNode } from "react";
import { useNavigate } from "@tanstack/react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "@/components/Button";
import * as wizard from "./wizardClasses";

export type WizardMode = "create" | "edit";

const descriptions: Record<WizardMode, string> = {
  edit:
    "Update this repo's saved configuration. Changes are stored locally for this clone — they travel across branches and never touch the working tree.",
  create:
    "Add at least one project. The configuration is stored locally for this clone, so it travels across branches and never touches the working tree.",
};

/** The wizard's column: back button, title, description, then `children`. */
export function WizardFrame({ children, mode, onCancel }: { children: ReactNode; mode: WizardMode; onCancel?: () => void }) {
  const navigate = useNavigate();
  const cancel = mode === "edit" ? onCancel : undefined;
  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 p-8 [&_code]:rounded-sm [&_code]:bg-muted [&_code]:px-1 [&_code]:font-mono [&_code]:text-[0.8125rem]">
      <div>
        {cancel ? (
          <Button variant="ghost" size="sm" className="gap-2" onClick={cancel}>
            <ArrowLeft className={wizard.icon} aria-hidden="true" />
            Cancel
          </Button>
        ) : (
          <Button variant="ghost" size="sm" className="gap-2" onClick={() => void navigate({ to: "/repos" })}>
            <ArrowLeft className={wizard.icon} aria-hidden="true" />
            Back to repositories
          </Button>
        )}
      </div>
      <h1 className="text-xl leading-normal font-semibold">{mode === "edit" ? "Edit project config" : "Set up project config"}</h1>
      <p className="text-muted-foreground">{descriptions[mode]}</p>
      {children}
    </div>
  );
}
