// The keys a pull request removed, above the grid: old texts to restore, orphaned translations
// to delete.
import { useMemo, type ReactNode } from "react";
import { ChevronDown, ChevronRight, RotateCcw, Trash2, X } from "lucide-react";
import { mergeClassNames } from "@/components/mergeClassNames";
import { isRestoredIn, restoreCells, restoredTexts, type RemovedCategory, type RemovedRow } from "@/locale/baseDiff";
import type { DraftMap } from "@/locale/drafts";
import type { PrViewedControls } from "@/editor/grid/TranslationGrid";
import { textDirection } from "@/lib/textDirection";
import type { RestoreOldRequest } from "./RestoreOldChip";
import { ViewedCheckbox } from "./ViewedCheckbox";

export type { PrViewedControls };

export interface LanguageOfRow {
  language: string;
  rowId: string;
}

export interface RemovedSectionActions {
  onRestoreOld: (request: RestoreOldRequest) => void;
  onUndoRestore: (cell: LanguageOfRow) => void;
  onDeleteThisLang: (cell: LanguageOfRow) => void;
  onDeleteFromLangs: (request: { rowId: string; languages: string[] }) => void;
}

export interface RemovedInPrSectionProps {
  syntheticRows: readonly RemovedRow[];
  sourceLanguage: string;
  visibleLanguages: readonly string[];
  drafts: DraftMap;
  actions: RemovedSectionActions;
  prViewed?: PrViewedControls | undefined;
  collapsed: boolean;
  onCollapsedChange: (collapsed: boolean) => void;
  /** The BCP 47 tag of a language folder, whose script gives its texts' direction; the folder name by default. */
  languageTag?: ((language: string) => string) | undefined;
}

const categoryOrder: Record<RemovedCategory, number> = {
  "source-removed-targets-remain": 0,
  hybrid: 1,
  "fully-removed": 2,
};

/** The languages a row still has besides the source: what "Delete from all langs" removes. */
export function orphanedLanguages(row: RemovedRow, sourceLanguage: string): string[] {
  return [...row.presentInCurrentLangs].filter((l) => l !== sourceLanguage).sort();
}

/** True when the row needs no more restoring: every old language (fully removed) or the source has its drafts. */
export function isFullyRestored(row: RemovedRow, sourceLanguage: string, drafts: DraftMap): boolean {
  if (row.category === "fully-removed") {
    const languages = [...row.baseValues.keys()];
    return languages.length > 0 && languages.every((l) => isRestoredIn(row, row.rowId, l, drafts));
  }
  return isRestoredIn(row, row.rowId, sourceLanguage, drafts);
}

/** The rows to list: not fully restored, by category, then by row id. */
export function sectionRows(rows: readonly RemovedRow[], sourceLanguage: string, drafts: DraftMap): RemovedRow[] {
  return rows
    .filter((row) => !isFullyRestored(row, sourceLanguage, drafts))
    .sort((a, b) => categoryOrder[a.category] - categoryOrder[b.category] || a.rowId.localeCompare(b.rowId));
}

export type LanguageEntryState = "restored" | "fully-removed" | "source-removed" | "orphan" | "target-removed";

/** How one language of a removed row is shown, or null when it is not shown. */
export function languageEntryState(
  row: RemovedRow,
  language: string,
  sourceLanguage: string,
  drafts: DraftMap,
): LanguageEntryState | null {
  const present = row.presentInCurrentLangs.has(language);
  const hasOld = row.baseValues.has(language);
  const sourceGone = language === sourceLanguage && !present && hasOld;
  if (isRestoredIn(row, row.rowId, language, drafts) && ((row.category === "fully-removed" && hasOld) || sourceGone)) {
    return "restored";
  }
  if (row.category === "fully-removed") return "fully-removed";
  if (sourceGone) return "source-removed";
  if (present) return "orphan";
  if (hasOld) return "target-removed";
  return null;
}

function badgeOf(row: RemovedRow, sourceLanguage: string): { text: string; warning: boolean } {
  switch (row.category) {
    case "fully-removed":
      return { text: "Removed in PR", warning: false };
    case "source-removed-targets-remain":
      return { text: "⚠ Source removed — orphan translations", warning: true };
    case "hybrid":
      return { text: `⚠ Source removed — orphan in ${orphanedLanguages(row, sourceLanguage).join(", ")}`, warning: true };
  }
}

// A plural group lists each variant's text; a plain row its one text.
function oldTexts(row: RemovedRow, language: string): string[] {
  if (!row.variants) {
    const text = row.baseValues.get(language);
    return text === undefined ? [] : [text];
  }
  return row.variants.flatMap((v) => (v.baseValues.has(language) ? [v.baseValues.get(language)!] : []));
}

function currentTexts(row: RemovedRow, language: string): string[] {
  if (!row.variants) {
    const text = row.currentValues.get(language);
    return text === undefined ? [] : [text];
  }
  return row.variants.flatMap((v) => (v.currentValues.has(language) ? [v.currentValues.get(language)!] : []));
}

function Texts({ texts, struck, dir }: { texts: string[]; struck?: boolean; dir: "rtl" | "auto" }) {
  return (
    <div className="flex flex-col gap-0.5">
      {texts.map((text, i) =>
        text === "" ? (
          <span key={i} className="italic text-muted-foreground">
            (empty value)
          </span>
        ) : (
          <span key={i} dir={dir} className={mergeClassNames("break-words", struck && "text-muted-foreground line-through")}>
            {text}
          </span>
        ),
      )}
    </div>
  );
}

const smallButton =
  "inline-flex items-center gap-1 rounded border px-1.5 py-0.5 text-[11px] hover:bg-muted disabled:opacity-50";

function LanguageEntry(props: {
  row: RemovedRow;
  language: string;
  state: LanguageEntryState;
  drafts: DraftMap;
  actions: RemovedSectionActions;
  dir: "rtl" | "auto";
}) {
  const { row, language, state, drafts, actions, dir } = props;
  const cell = { language, rowId: row.rowId };
  const restorable = restoreCells(row, row.rowId, language);
  const restoreButton =
    restorable.length > 0 ? (
      <button
        type="button"
        className={smallButton}
        onClick={() => actions.onRestoreOld({ ...cell, baseValue: restorable[0].value })}
      >
        <RotateCcw className="h-3 w-3" aria-hidden="true" />
        Restore old
      </button>
    ) : null;

  let label = "Removed";
  let body: ReactNode = null;
  let action: ReactNode = null;
  switch (state) {
    case "restored":
      label = "Restored";
      body = <Texts texts={restoredTexts(row, row.rowId, language, drafts)} dir={dir} />;
      action = (
        <button type="button" className={smallButton} onClick={() => actions.onUndoRestore(cell)}>
          <X className="h-3 w-3" aria-hidden="true" />
          Undo
        </button>
      );
      break;
    case "fully-removed":
    case "source-removed":
      body = <Texts texts={oldTexts(row, language)} struck dir={dir} />;
      action = restoreButton;
      break;
    case "orphan":
      label = "Orphan";
      body = <Texts texts={currentTexts(row, language)} dir={dir} />;
      action = (
        <button type="button" className={smallButton} onClick={() => actions.onDeleteThisLang(cell)}>
          <Trash2 className="h-3 w-3" aria-hidden="true" />
          Delete this lang
        </button>
      );
      break;
    case "target-removed":
      body = (
        <span className="text-muted-foreground">
          Removed in PR — was:{" "}
          {oldTexts(row, language).map((t, i) => (
            <span key={i}>
              {i > 0 ? ", " : ""}&quot;<bdi dir={dir}>{t}</bdi>&quot;
            </span>
          ))}
        </span>
      );
      break;
  }
  return (
    <div
      data-language={language}
      data-state={state}
      className={mergeClassNames(
        "flex flex-col gap-1 rounded border p-2 text-xs",
        state === "restored" && "border-green-600",
      )}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="font-mono font-medium">{language}</span>
        <span className={mergeClassNames("text-[11px]", state === "restored" ? "text-green-600" : "text-muted-foreground")}>
          {label}
        </span>
      </div>
      {body}
      {action && <div>{action}</div>}
    </div>
  );
}

function RowEntry(props: Omit<RemovedInPrSectionProps, "syntheticRows" | "collapsed" | "onCollapsedChange"> & { row: RemovedRow }) {
  const { row, sourceLanguage, visibleLanguages, drafts, actions, prViewed, languageTag } = props;
  const rowCollapsed = prViewed?.isCollapsed(row.rowId) ?? false;
  const badge = badgeOf(row, sourceLanguage);
  const fully = row.category === "fully-removed";
  const entries = visibleLanguages.flatMap((language) => {
    if (!row.baseValues.has(language) && !row.presentInCurrentLangs.has(language)) return [];
    const state = languageEntryState(row, language, sourceLanguage, drafts);
    return state ? [{ language, state }] : [];
  });
  return (
    <li className="flex flex-col gap-2 border-b px-3 py-2 last:border-b-0" data-row-id={row.rowId}>
      <div className="flex flex-wrap items-center gap-2">
        {prViewed && (
          <button
            type="button"
            aria-label={rowCollapsed ? "Expand row" : "Collapse row"}
            className="rounded p-0.5 hover:bg-muted"
            onClick={() => prViewed.onToggleCollapsed(row.rowId)}
          >
            {rowCollapsed ? <ChevronRight className="h-4 w-4" /> : <ChevronDown className="h-4 w-4" />}
          </button>
        )}
        <span
          title={row.rowId}
          className={mergeClassNames("truncate font-mono text-xs", fully && "text-muted-foreground line-through")}
        >
          {row.rowId}
        </span>
        <span
          className={mergeClassNames(
            "rounded px-1.5 py-0.5 text-[11px]",
            badge.warning ? "bg-amber-100 text-amber-900" : "bg-muted text-muted-foreground",
          )}
        >
          {badge.text}
        </span>
        <span className="ml-auto flex items-center gap-2">
          {!fully && !rowCollapsed && (
            <button
              type="button"
              className={smallButton}
              onClick={() => actions.onDeleteFromLangs({ rowId: row.rowId, languages: orphanedLanguages(row, sourceLanguage) })}
            >
              <Trash2 className="h-3 w-3" aria-hidden="true" />
              Delete from all langs
            </button>
          )}
          {prViewed && <ViewedCheckbox rowId={row.rowId} isViewed={prViewed.isViewed(row.rowId)} onToggle={prViewed.onToggleViewed} />}
        </span>
      </div>
      {!rowCollapsed && entries.length > 0 && (
        <div className="grid grid-cols-1 gap-2 sm:grid-cols-2 lg:grid-cols-3">
          {entries.map(({ language, state }) => (
            <LanguageEntry
              key={language}
              row={row}
              language={language}
              state={state}
              drafts={drafts}
              actions={actions}
              dir={textDirection(languageTag ? languageTag(language) : language)}
            />
          ))}
        </div>
      )}
    </li>
  );
}

/** The removed keys of the comparison; nothing when every one of them is restored. */
export function RemovedInPrSection(props: RemovedInPrSectionProps) {
  const { syntheticRows, sourceLanguage, drafts, collapsed, onCollapsedChange } = props;
  const rows = useMemo(() => sectionRows(syntheticRows, sourceLanguage, drafts), [syntheticRows, sourceLanguage, drafts]);
  if (rows.length === 0) return null;
  const Chevron = collapsed ? ChevronRight : ChevronDown;
  return (
    <section role="region" aria-label="Removed in PR" className="shrink-0 border-b bg-background">
      <button
        type="button"
        aria-expanded={!collapsed}
        className="sticky top-0 z-10 flex w-full items-center gap-2 bg-muted px-3 py-1.5 text-left text-sm font-medium"
        onClick={() => onCollapsedChange(!collapsed)}
      >
        <Chevron className="h-4 w-4" aria-hidden="true" />
        <span>
          {rows.length} key{rows.length === 1 ? "" : "s"} removed in this PR
        </span>
        <span className="ml-auto text-xs font-normal text-muted-foreground">
          {collapsed ? "click to expand" : "click to collapse"}
        </span>
      </button>
      {!collapsed && (
        <ul className="max-h-[45vh] overflow-auto">
          {rows.map((row) => (
            <RowEntry key={row.rowId} {...props} row={row} />
          ))}
        </ul>
      )}
    </section>
  );
}
