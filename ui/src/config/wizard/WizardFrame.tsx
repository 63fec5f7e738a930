import type { ReactNode } from "react";
import { useNavigate } from "@tanstack/react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "@/components/Button";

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
    <div className="wizard-frame">
      <div>
        {cancel ? (
          <Button variant="ghost" size="sm" className="wizard-button" onClick={cancel}>
            <ArrowLeft className="wizard-icon" aria-hidden="true" />
            Cancel
          </Button>
        ) : (
          <Button variant="ghost" size="sm" className="wizard-button" onClick={() => void navigate({ to: "/repos" })}>
            <ArrowLeft className="wizard-icon" aria-hidden="true" />
            Back to repositories
          </Button>
        )}
      </div>
      <h1 className="wizard-title">{mode === "edit" ? "Edit project config" : "Set up project config"}</h1>
      <p className="wizard-muted">{descriptions[mode]}</p>
      {children}
    </div>
  );
}
