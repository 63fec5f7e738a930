// Small pieces of the editor screen: the load frame, the counts line, the Add key button, the
// empty-state slot and the parse error banner.
import { useMemo, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { ArrowLeft } from "lucide-react";
import { AlertBox } from "@/components/AlertBox";
import { Button } from "@/components/Button";
import type { LocaleModel } from "@/locale/localeModel";
import { allRowIds, newKeySeparator, pluralGroupRowIds, sourceTextRowIds } from "@/locale/newKeys";
import type { LocaleFile, LocaleProject } from "@/locale/types";
import { AddKeyDialog } from "@/editor/dialogs/AddKeyDialog";
import { DeleteKeyDialog } from "@/editor/dialogs/KeyDialogs";
import { EmptyState, type EmptyReason } from "@/editor/sidebar/EmptyState";
import { formatAppError, isAppError } from "@/lib/appError";
import { NotReadNotice } from "@/components/NotReadNotice";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";
import type { LocalesFolderCheck } from "@/locale/types";

export function EditorTopLine({
  repoId,
  branchName,
  projectName,
  repoPath,
}: {
  repoId: string;
  branchName: string;
  projectName: string;
  repoPath: string;
}) {
  return (
    <div className="flex h-10 shrink-0 items-center gap-3 border-b border-border px-3 text-sm">
      <Button asChild variant="ghost" size="sm">
        <Link to="/repo/$repoId" params={{ repoId }} className="gap-1.5">
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Back
        </Link>
      </Button>
      <span className="shrink-0 font-medium">
        <OutsideName name={branchName} />
        {" · "}
        <OutsideName name={projectName} />
      </span>
      <span className="ml-auto min-w-0 truncate text-right text-xs text-muted-foreground" title={visibleControls(repoPath)}>
        <OutsideName name={repoPath} />
      </span>
    </div>
  );
}

export interface EditorLoadFrameProps {
  repoId: string;
  branchName: string;
  projectName: string;
  repoPath: string;
  children?: ReactNode;
}

/** The frame while the editor loads or cannot: a top line with Back, and a centred column. */
export function EditorLoadFrame({ children, ...line }: EditorLoadFrameProps) {
  return (
    <div className="flex h-full flex-col">
      <EditorTopLine {...line} />
      <div className="mx-auto flex w-full max-w-md flex-1 flex-col justify-center gap-4 p-6">{children}</div>
    </div>
  );
}

export interface AddKeyState {
  prModeActive: boolean;
  /** The project's files have at least one namespace. */
  hasNamespaces: boolean;
  /** The project's settings are refused, so its keys are not read. */
  configRefused: boolean;
}

/** "+ Add key": off in pull-request mode, while the project's settings are refused and while its files have no namespace. */
export function addKeyTitle({ prModeActive, hasNamespaces, configRefused }: AddKeyState): string {
  if (prModeActive) return "Finish reviewing the PR to add new keys";
  if (configRefused) return "Fix the project's config before adding keys";
  if (hasNamespaces) return "Add a new translation key";
  return "No namespaces yet — add a key file to the repo first";
}

export function AddKeyButton({ onClick, ...state }: AddKeyState & { onClick: () => void }) {
  const disabled = state.prModeActive || state.configRefused || !state.hasNamespaces;
  return (
    <Button variant="outline" size="sm" className="w-full" disabled={disabled} title={addKeyTitle(state)} onClick={onClick}>
      + Add key
    </Button>
  );
}

/** "N key(s)" when all are shown, else "shown of total keys". */
export function countsText(shownCount: number, totalCount: number): string {
  if (shownCount === totalCount) return `${totalCount} ${totalCount === 1 ? "key" : "keys"}`;
  return `${shownCount} of ${totalCount} keys`;
}

export function CountsLine({ shownCount, totalCount, bulkActions }: { shownCount: number; totalCount: number; bulkActions?: ReactNode }) {
  return (
    <div className="flex h-7 shrink-0 items-center border-b border-border px-3 text-xs text-muted-foreground">
      <span data-testid="counts-line">{countsText(shownCount, totalCount)}</span>
      {bulkActions ? <span className="ml-auto">{bulkActions}</span> : null}
    </div>
  );
}

export interface ComparisonState {
  error?: unknown;
  hasResult: boolean;
}

/** Why the grid is empty, or null when it has rows. */
export function emptyReasonOf(filteredCount: number, prModeActive: boolean, comparison: ComparisonState | null): EmptyReason | null {
  if (filteredCount > 0) return null;
  if (prModeActive && comparison?.error !== undefined && comparison.error !== null) {
    return {
      kind: "pr-diff-error",
      message: isAppError(comparison.error) ? formatAppError(comparison.error) : "Could not compare this PR against its base branch.",
    };
  }
  if (prModeActive && !comparison?.hasResult) return { kind: "pr-diff-pending" };
  return { kind: "no-matches" };
}

export function EmptyStateSlot(props: {
  totalCount: number;
  reason: EmptyReason | null;
  draftCount: number;
  onRetry?: () => void;
  /** The project's settings keep its keys from being read: the banner says why, nothing more here. */
  refused?: boolean;
  /** The configured locales folder, when it does not exist. */
  missingFolder?: string;
  children: ReactNode;
}) {
  if (props.totalCount === 0 && props.refused) return null;
  if (props.totalCount === 0 && props.missingFolder !== undefined) {
    return (
      <div className="m-4 rounded-md bg-muted p-6 text-sm text-muted-foreground">
        The locales folder <code>{props.missingFolder}</code> does not exist on this branch. Check the project's Locales
        directory in its config.
      </div>
    );
  }
  if (props.totalCount === 0) {
    return <div className="m-4 rounded-md bg-muted p-6 text-sm text-muted-foreground">This project has no translation keys yet.</div>;
  }
  if (props.reason) return <EmptyState reason={props.reason} draftCount={props.draftCount} onRetry={props.onRetry} />;
  return <>{props.children}</>;
}

/** One line per parse error: path, then :line:column when the line is known, then — message. */
export function parseErrorLine(error: LocaleModel["parseErrors"][number]): string {
  const position = error.line !== null ? `:${error.line}:${error.column ?? "?"}` : "";
  return `${error.path}${position} — ${error.message}`;
}

export function ParseErrorBanner({ model }: { model: Pick<LocaleModel, "parseErrors"> }) {
  const errors = model.parseErrors;
  if (errors.length === 0) return null;
  return (
    <div role="alert" className="m-3 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
      <p>
        <strong>{errors.length}</strong>
        {errors.length === 1 ? " file" : " files"} failed to parse:
      </p>
      <ul className="mt-1 list-disc pl-5 font-mono text-xs">
        {errors.slice(0, 5).map((error, i) => (
          <li key={i}>{parseErrorLine(error)}</li>
        ))}
      </ul>
    </div>
  );
}

/** The folders and files of the locales folder that are not read, when there are any. */
export function LocalesFolderNotice({ check }: { check: LocalesFolderCheck | undefined }) {
  if (!check) return null;
  return <NotReadNotice className="m-3" leftOutFolders={check.leftOutFolders} nested={check.nestedFiles} nestedMore={check.nestedFilesTruncated} />;
}

/** Why the model refused the project's settings, with the way to the configuration screen. */
export function ConfigErrorBanner({
  configError,
  repoId,
  branchName,
  projectName,
}: {
  configError: string | null;
  repoId: string;
  branchName: string;
  projectName: string;
}) {
  if (configError === null) return null;
  return (
    <AlertBox className="m-3 flex flex-col items-start gap-2 p-3">
      <p>
        <strong>The project's keys cannot be shown.</strong> {configError}
      </p>
      <Button asChild variant="outline" size="sm">
        <Link to="/repo/$repoId/config" params={{ repoId }} search={{ returnBranch: branchName, returnProject: projectName }}>
          Edit project config
        </Link>
      </Button>
    </AlertBox>
  );
}

export interface AddKeyDialogSlotProps {
  open: boolean;
  onClose: () => void;
  onAdd: (namespace: string, keyPath: string, value: string) => void;
  model: LocaleModel;
  project: LocaleProject;
  /** The files the model was built from. */
  localeFiles: readonly LocaleFile[];
  namespaces: readonly string[];
  defaultNamespace?: string;
  pendingRowIds: ReadonlySet<string>;
}

/** The Add key dialog fed from the model: its namespaces, key separator and known row ids. */
export function AddKeyDialogSlot({ open, onClose, onAdd, model, project, localeFiles, namespaces, defaultNamespace, pendingRowIds }: AddKeyDialogSlotProps) {
  const existingRowIds = useMemo(() => (open ? allRowIds(model) : EMPTY_IDS), [open, model]);
  const groupRowIds = useMemo(() => (open ? pluralGroupRowIds(model) : EMPTY_IDS), [open, model]);
  const sourceTexts = useMemo(() => (open ? sourceTextRowIds(localeFiles, project, model) : EMPTY_IDS), [open, localeFiles, project, model]);
  return (
    <AddKeyDialog
      open={open}
      namespaces={namespaces}
      defaultNamespace={defaultNamespace}
      sourceLanguage={project.sourceLanguage}
      separator={newKeySeparator(project, model)}
      existingRowIds={existingRowIds}
      pendingRowIds={pendingRowIds}
      pluralGroupRowIds={groupRowIds}
      sourceTextRowIds={sourceTexts}
      onAdd={({ namespace, keyPath, value }) => onAdd(namespace, keyPath, value)}
      onClose={onClose}
    />
  );
}

const EMPTY_IDS: ReadonlySet<string> = new Set();

export interface DeleteKeyDialogSlotProps {
  row: Pick<LocaleModel["rows"][number], "rowId" | "keyPath" | "namespace"> | undefined;
  onConfirm: (rowId: string) => void;
  onCancel: () => void;
}

/** The Delete key dialog, open while a row of the model is asked about. */
export function DeleteKeyDialogSlot({ row, onConfirm, onCancel }: DeleteKeyDialogSlotProps) {
  return (
    <DeleteKeyDialog
      open={row !== undefined}
      keyPath={row?.keyPath ?? ""}
      namespace={row?.namespace ?? ""}
      onConfirm={() => row && onConfirm(row.rowId)}
      onCancel={onCancel}
    />
  );
}
