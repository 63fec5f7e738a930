// The editor header's drop-down of the repository's configured projects.
import { Boxes, Settings } from "lucide-react";
import { useNavigate } from "@tanstack/react-router";
import { Button } from "@/components/Button";
import { SearchableDropdown } from "@/components/SearchableDropdown";

export interface ProjectSwitcherProps {
  repoId: string;
  projects: readonly { name: string }[];
  activeProjectName: string | null | undefined;
  activeBranchName: string | null | undefined;
  onPickProject: (name: string) => void;
}

export function ProjectSwitcher({ repoId, projects, activeProjectName, activeBranchName, onPickProject }: ProjectSwitcherProps) {
  const navigate = useNavigate();
  const options = projects.map((p) => ({ value: p.name, label: p.name }));
  // The way back from the configuration screen needs both.
  const returnTo = activeBranchName && activeProjectName ? { returnBranch: activeBranchName, returnProject: activeProjectName } : {};
  return (
    <SearchableDropdown
      options={options}
      value={activeProjectName ?? null}
      onChange={(value) => {
        if (value !== null && value !== activeProjectName) onPickProject(value);
      }}
      triggerIcon={<Boxes className="h-4 w-4" aria-hidden="true" />}
      triggerLabel={activeProjectName || "No project selected"}
      showTriggerBadge={false}
      placeholder="Filter projects…"
      ariaLabel="Switch project"
      emptyOptionsLabel="This repo has no configured projects"
      footer={(closePopup) => (
        <Button
          variant="outline"
          size="sm"
          className="w-full gap-2"
          onClick={() => {
            closePopup();
            void navigate({ to: "/repo/$repoId/config", params: { repoId }, search: returnTo });
          }}
        >
          <Settings className="h-4 w-4" aria-hidden="true" />
          Edit project config
        </Button>
      )}
    />
  );
}
