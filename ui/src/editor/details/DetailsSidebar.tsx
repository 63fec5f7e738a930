// The details panel at the right of the editor: the selected cell, its AI section and its source.
import type { ReactNode } from "react";
import { PanelRightClose, PanelRightOpen } from "lucide-react";
import { Button } from "@/components/Button";
import { useSelection } from "@/editing/selection";
import type { LocaleModel } from "@/locale/localeModel";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { GitHubSourceSection } from "./GitHubSourceSection";
import { keyOfRow } from "./rowKey";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";

export interface DetailsSidebarProps {
  collapsed: boolean;
  onCollapsedChange: (collapsed: boolean) => void;
  project: ProjectConfig;
  repoPath: string;
  branchName: string;
  /** Where the selected row's namespace and key path are read. */
  model: Pick<LocaleModel, "byRowId" | "namespaces">;
  /** The selected cell's AI section; it reads the selection itself. */
  aiSection?: ReactNode;
}

/** "EN → DE · _one": the source language, the selected one when it differs, and the variant. */
export function languageLine(sourceLanguage: string, language: string, variantSuffix?: string): string {
  let line = sourceLanguage.toUpperCase();
  if (language !== sourceLanguage) line += ` → ${language.toUpperCase()}`;
  if (variantSuffix) line += ` · ${variantSuffix}`;
  return line;
}

export function DetailsSidebar(props: DetailsSidebarProps) {
  const { selection } = useSelection();
  const { collapsed } = props;
  const key = selection.kind === "cell" ? keyOfRow(props.model, selection.rowId) : null;
  const title = key ? `${key.keyPath} (${key.namespace})` : "";
  const cellShown = !collapsed && selection.kind === "cell";
  // One tree in every state: the AI section keeps its place, so it stays mounted (with its
  // revert steps) through a collapse or a moment without a selected cell.
  return (
    <aside
      className={
        collapsed
          ? "flex w-9 shrink-0 flex-col items-center border-l border-border py-2"
          : "flex w-72 max-w-full shrink-0 flex-col overflow-y-auto border-l border-border p-3"
      }
      aria-label="Details"
    >
      {collapsed ? (
        // Narrower than the rail it sits in, so the editor never runs past its window.
        <Button variant="ghost" size="sm" className="px-2" aria-label="Open details panel" onClick={() => props.onCollapsedChange(false)}>
          <PanelRightOpen className="h-4 w-4" aria-hidden="true" />
        </Button>
      ) : (
        <div className="mb-2 flex items-center justify-between">
          <h2 className="text-sm font-semibold">Details</h2>
          <Button variant="ghost" size="sm" aria-label="Collapse details panel" onClick={() => props.onCollapsedChange(true)}>
            <PanelRightClose className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
      )}
      {!collapsed &&
        (selection.kind === "cell" ? (
          <div className="flex flex-col gap-1 text-sm">
            <p className="truncate font-mono text-xs" title={visibleControls(title)} data-testid="details-key">
              <OutsideName name={title} />
            </p>
            <p className="text-xs text-muted-foreground" data-testid="details-languages">
              {languageLine(props.project.sourceLanguage, selection.language, selection.variantSuffix)}
            </p>
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">Click a cell to translate.</p>
        ))}
      <div className={cellShown ? "text-sm" : "hidden"}>{props.aiSection}</div>
      {cellShown && <GitHubSourceSection repoPath={props.repoPath} branchName={props.branchName} project={props.project} model={props.model} />}
    </aside>
  );
}
