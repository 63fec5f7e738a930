// The application's own preferences, all of them about the AI: the provider key and the automatic
// suggestion for empty cells.
import { useNavigate, useRouter } from "@tanstack/react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "@/components/Button";
import { AiKeyPanel } from "@/ai/AiKeyPanel";
import { AutoSuggestSwitch } from "@/settings/AutoSuggestSwitch";

function SettingsScreen() {
  const router = useRouter();
  const navigate = useNavigate();
  const back = () => {
    if (window.history.length > 1) router.history.back();
    else void navigate({ to: "/repos" });
  };
  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col gap-6 overflow-y-auto p-6">
      <div>
        <Button variant="ghost" size="sm" className="gap-1.5" onClick={back}>
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Back
        </Button>
      </div>
      <header className="flex flex-col gap-1">
        <h1 className="text-xl font-semibold">Settings</h1>
        <p className="text-sm text-muted-foreground">Application-scope preferences. Stored locally on this clone — never written to the repository.</p>
      </header>
      <AiKeyPanel />
      <hr className="border-border" />
      <div className="flex items-start justify-between gap-4">
        <div>
          <p className="font-medium">Auto-suggest empty cells</p>
          <p className="text-sm text-muted-foreground">Whenever you select an empty cell, its source text is sent to the AI and the answer shows greyed in the cell.</p>
        </div>
        <AutoSuggestSwitch />
      </div>
    </div>
  );
}

export const component = SettingsScreen;
