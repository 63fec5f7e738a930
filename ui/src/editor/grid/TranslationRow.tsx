// One key row of the grid: a sticky header line, then its cells, or one block per plural variant.
import { memo, type MouseEvent, type ReactNode } from "react";
import { ChevronDown, ChevronRight, Trash2, Undo2, X } from "lucide-react";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import type { Cell, Row } from "@/locale/localeModel";
import type { RowChange } from "@/locale/baseDiff";
import { RestoreOldChip, type RestoreOldRequest } from "@/editor/review/RestoreOldChip";
import { ViewedCheckbox } from "@/editor/review/ViewedCheckbox";
import { mergeClassNames } from "@/components/mergeClassNames";
import { CellEditor } from "./CellEditor";
import type { CommitPayload } from "@/editing/useEditorState";
import type { RowDrafts } from "./draftsByRow";
import type { ViewMode } from "./rowHeight";
import { OutsideName } from "@/components/OutsideName";

/** How the comparison marks a row's edge: removed before modified before added. */
export type RowEdge = "removed" | "modified" | "added" | null;

export interface RowActions {
  onCommit: (payload: CommitPayload) => void;
  onRevert: (cell: CellRef) => void;
  onTogglePlural: (rowId: string) => void;
  onRemoveNewKey: (rowId: string) => void;
  onRequestDeleteRow?: ((rowId: string) => void) | undefined;
  onUndoDeleteRow?: ((rowId: string) => void) | undefined;
  /** Present while a comparison is shown. */
  onRestoreOld?: ((request: RestoreOldRequest) => void) | undefined;
  /** Present in a review with a viewed scope. */
  onToggleViewed?: ((rowId: string) => void) | undefined;
  onToggleCollapsed?: ((rowId: string) => void) | undefined;
}

export interface TranslationRowProps {
  row: Row;
  columns: readonly string[];
  sourceLanguage: string;
  viewMode: ViewMode;
  langTagOf: (language: string) => string;
  rowDrafts: RowDrafts;
  expanded: boolean;
  pendingDeletion: boolean;
  isNew: boolean;
  edge: RowEdge;
  /** The row's change against the base, while a comparison is shown. */
  meta?: RowChange | undefined;
  /** The row's viewed mark; undefined outside a review with a viewed scope. */
  viewed?: boolean | undefined;
  /** Folded to its header line as viewed. */
  collapsed?: boolean | undefined;
  actions: RowActions;
}

const edgeClass: Record<Exclude<RowEdge, null>, string> = {
  removed: "border-l-2 border-l-rose-500 bg-rose-500/5",
  modified: "border-l-2 border-l-amber-500 bg-amber-500/5",
  added: "border-l-2 border-l-emerald-500 bg-emerald-500/5",
};

/** Blurs whatever has focus when the empty part of the source column is pressed, without starting a text selection. */
function swallowEmptyPress(event: MouseEvent<HTMLDivElement>) {
  if (event.target !== event.currentTarget) return;
  event.preventDefault();
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
}

interface CellsProps {
  row: Row;
  values: ReadonlyMap<string, Cell>;
  variantSuffix?: string | undefined;
  columns: readonly string[];
  sourceLanguage: string;
  viewMode: ViewMode;
  langTagOf: (language: string) => string;
  rowDrafts: RowDrafts;
  readOnly: boolean;
  compact: boolean;
  actions: RowActions;
  meta?: RowChange | undefined;
}

function LanguageCell({ language, ...props }: CellsProps & { language: string }) {
  const { row, values, variantSuffix, rowDrafts, readOnly, compact, actions, langTagOf, meta } = props;
  const key = formatCellKey({ language, rowId: row.rowId, ...(variantSuffix ? { variantSuffix } : {}) });
  const cell = values.get(language);
  return (
    <div className="flex border-b border-border/60">
      <div className="w-16 shrink-0 px-2 py-2 text-[11px] font-medium uppercase tracking-wide text-muted-foreground">
        <OutsideName name={language.toUpperCase()} />
        {meta ? (
          <div className="mt-1 normal-case tracking-normal">
            <RestoreOldChip
              rowId={row.rowId}
              language={language}
              meta={meta}
              {...(variantSuffix ? { variantSuffix } : {})}
              onRestoreOld={actions.onRestoreOld}
            />
          </div>
        ) : null}
      </div>
      {cell?.kind === "blocked" ? (
        <div role="note" data-cell-key={key} aria-label={`${language.toUpperCase()} value cannot be saved`} className="min-w-0 flex-1 px-2 py-2 text-xs text-muted-foreground">
          Read-only: <OutsideName name={cell.reason ?? ""} />
        </div>
      ) : (
      <CellEditor
        language={language}
        rowId={row.rowId}
        variantSuffix={variantSuffix}
        savedValue={cell?.value ?? ""}
        draft={Object.hasOwn(rowDrafts, key) ? rowDrafts[key] : undefined}
        langTag={langTagOf(language)}
        readOnly={readOnly}
        compact={compact}
        onCommit={actions.onCommit}
        onRevert={actions.onRevert}
      />
      )}
    </div>
  );
}

/** The cells of one value set under the view mode's layout. */
function Cells(props: CellsProps) {
  const { columns, sourceLanguage, viewMode } = props;
  const others = columns.filter((c) => c !== sourceLanguage);
  const split = viewMode !== "one" && columns.includes(sourceLanguage) && others.length > 0;
  if (!split) {
    return (
      <div className="flex flex-col">
        {columns.map((language) => (
          <LanguageCell key={language} language={language} {...props} />
        ))}
      </div>
    );
  }
  const wide = viewMode === "two";
  return (
    <div className={mergeClassNames("flex", wide ? "flex-row" : "flex-col lg:flex-row")}>
      <div
        className={mergeClassNames(
          "min-w-0 bg-background",
          wide ? "sticky left-0 top-[28px] z-[1] w-1/2 max-w-[50%] self-start" : "lg:sticky lg:left-0 lg:top-[28px] lg:z-[1] lg:w-1/2 lg:max-w-[50%] lg:self-start",
        )}
        onMouseDown={swallowEmptyPress}
      >
        <LanguageCell language={sourceLanguage} {...props} />
      </div>
      <div className={mergeClassNames("flex min-w-0 flex-col", wide ? "w-1/2" : "lg:w-1/2")}>
        {others.map((language) => (
          <LanguageCell key={language} language={language} {...props} />
        ))}
      </div>
    </div>
  );
}

function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

type RowHeaderProps = Pick<TranslationRowProps, "row" | "columns" | "rowDrafts" | "expanded" | "pendingDeletion" | "isNew" | "actions" | "viewed" | "collapsed">;

function RowHeader({ row, columns, rowDrafts, expanded, pendingDeletion, isNew, actions, viewed, collapsed }: RowHeaderProps) {
  const suffixes = row.isPluralGroup ? row.variants.map((v) => v.suffix) : null;
  const hasDrafts = columns.some((language) => {
    if (Object.hasOwn(rowDrafts, formatCellKey({ language, rowId: row.rowId }))) return true;
    return suffixes?.some((variantSuffix) => Object.hasOwn(rowDrafts, formatCellKey({ language, rowId: row.rowId, variantSuffix }))) ?? false;
  });
  return (
    <div
      className="sticky top-0 z-[2] flex h-[28px] items-center gap-1.5 border-b border-border/60 bg-background/95 px-2 text-xs"
      style={{ position: "sticky", top: 0, zIndex: 2, height: 28 }}
    >
      {viewed !== undefined && actions.onToggleCollapsed ? (
        <IconButton label={collapsed ? "Expand row" : "Collapse row"} onClick={() => actions.onToggleCollapsed?.(row.rowId)}>
          {collapsed ? <ChevronRight className="h-3.5 w-3.5" aria-hidden="true" /> : <ChevronDown className="h-3.5 w-3.5" aria-hidden="true" />}
        </IconButton>
      ) : null}
      {row.isPluralGroup ? (
        <IconButton label={expanded ? "Collapse plural variants" : "Expand plural variants"} onClick={() => actions.onTogglePlural(row.rowId)}>
          {expanded ? <ChevronDown className="h-3.5 w-3.5" aria-hidden="true" /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden="true" />}
        </IconButton>
      ) : null}
      {hasDrafts ? <span role="img" aria-label="Row has unsaved drafts" className="h-1.5 w-1.5 shrink-0 rounded-full bg-primary" /> : null}
      <span className={mergeClassNames("truncate font-mono", pendingDeletion && "line-through")}><OutsideName name={row.keyPath} /></span>
      <span className="shrink-0 text-muted-foreground">(<OutsideName name={row.namespace} />)</span>
      <span className="flex-1" />
      {isNew ? (
        <>
          <span className="rounded bg-emerald-500/15 px-1.5 text-[10px] font-medium text-emerald-700">New</span>
          <IconButton label="Remove new key" onClick={() => actions.onRemoveNewKey(row.rowId)}>
            <X className="h-3.5 w-3.5" aria-hidden="true" />
          </IconButton>
        </>
      ) : pendingDeletion && actions.onUndoDeleteRow ? (
        <button
          type="button"
          aria-label="Undo delete"
          title="Undo delete"
          className="flex items-center gap-1 rounded px-1.5 py-0.5 hover:bg-muted"
          onClick={() => actions.onUndoDeleteRow?.(row.rowId)}
        >
          <Undo2 className="h-3 w-3" aria-hidden="true" />
          Undo
        </button>
      ) : actions.onRequestDeleteRow ? (
        <IconButton label="Delete key" onClick={() => actions.onRequestDeleteRow?.(row.rowId)}>
          <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
        </IconButton>
      ) : null}
      {viewed !== undefined && actions.onToggleViewed ? <ViewedCheckbox rowId={row.rowId} isViewed={viewed} onToggle={actions.onToggleViewed} /> : null}
    </div>
  );
}

export const TranslationRow = memo(function TranslationRow(props: TranslationRowProps) {
  const { row, expanded, pendingDeletion, edge, collapsed } = props;
  const cellProps = {
    meta: props.meta,
    row,
    columns: props.columns,
    sourceLanguage: props.sourceLanguage,
    viewMode: props.viewMode,
    langTagOf: props.langTagOf,
    rowDrafts: props.rowDrafts,
    readOnly: pendingDeletion,
    actions: props.actions,
  };
  return (
    <div
      className={mergeClassNames("relative border-b border-border", edge ? edgeClass[edge] : "hover:bg-muted/30", pendingDeletion && "opacity-60")}
      data-row-id={row.rowId}
    >
      <RowHeader {...props} />
      {collapsed ? null : row.isPluralGroup && expanded ? (
        <div className="ml-3 border-l-2 border-primary/60">
          {row.ownKey ? (
            <PluralVariantBlock label={row.keyPath}>
              <Cells {...cellProps} values={row.values} compact />
            </PluralVariantBlock>
          ) : null}
          {row.variants.map((variant) => {
            // Each language shows the forms it has: its rules' and any its file holds.
            const columns = cellProps.columns.filter((language) => variant.values.has(language));
            return columns.length === 0 ? null : (
              <PluralVariantBlock key={variant.suffix} label={variant.label}>
                <Cells {...cellProps} columns={columns} values={variant.values} variantSuffix={variant.suffix} compact />
              </PluralVariantBlock>
            );
          })}
        </div>
      ) : (
        // A folded group without a key of its own shows its forms' combined values: they belong
        // to no key, so they are not edited here (expanding the group edits a form).
        <Cells {...cellProps} values={row.values} readOnly={pendingDeletion || (row.isPluralGroup && !row.ownKey)} compact={false} />
      )}
    </div>
  );
});

export function PluralVariantBlock({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="border-b border-border/60">
      <div className="flex h-[22px] items-center px-2 text-[11px] font-medium text-muted-foreground"><OutsideName name={label} /></div>
      {children}
    </div>
  );
}
