// The editor's header line: where the user is, the settings link and the frame's actions. The
// repository, branch and project switchers take the place of the plain names as they arrive.
import type { ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { Settings } from "lucide-react";
import { Button } from "@/components/Button";
import { EditorTopLine } from "@/editor/screen/editorPieces";

export interface EditorHeaderProps {
  repoId: string;
  repoPath: string;
  branchName: string;
  projectName: string;
  headerSlot: ReactNode;
}

/** A small icon button that opens the application settings. */
export function SettingsLink() {
  return (
    <Button asChild variant="ghost" size="sm">
      <Link to="/settings" aria-label="Settings" title="App settings (AI key, provider)">
        <Settings className="h-4 w-4" aria-hidden="true" />
      </Link>
    </Button>
  );
}

export function EditorHeader({ headerSlot, ...line }: EditorHeaderProps) {
  return (
    <EditorTopLine {...line}>
      <SettingsLink />
      <div className="flex shrink-0 items-center gap-2">{headerSlot}</div>
    </EditorTopLine>
  );
}
