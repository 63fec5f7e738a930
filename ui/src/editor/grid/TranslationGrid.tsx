// The virtualised grid of key rows: only the rows around the viewport exist in the page.
import { bcp47TagFor } from "@/lib/languageFolders";
import { memo, useCallback, useEffect, useMemo, useRef, type RefObject } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from "@tanstack/react-virtual";
import type { CellRef } from "@/locale/cellKeys";
import type { DraftMap } from "@/locale/drafts";
import type { LocaleModel, Row } from "@/locale/localeModel";
import type { RowChange } from "@/locale/baseDiff";
import type { RestoreOldRequest } from "@/editor/review/RestoreOldChip";
import type { CommitPayload } from "@/editing/useEditorState";
import { NO_ROW_DRAFTS, regroupDrafts, type DraftGroups } from "./draftsByRow";
import { estimateRowHeight, OVERSCAN, RENDER_REACH, type ViewMode } from "./rowHeight";
import { TranslationRow, type RowActions, type RowEdge } from "./TranslationRow";
import { refitBoxes } from "./CellEditor";

/** The grid's text boxes are fitted again, once per frame, whenever the grid's width changes. */
function useRefitOnWidthChange(scroller: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let width = el.clientWidth;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        refitBoxes(el);
      });
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [scroller]);
}

/** What a row's edge reads of its comparison. */
export interface RowChangeMarks {
  added: ReadonlySet<string>;
  modified: ReadonlySet<string>;
  removed: ReadonlySet<string>;
}

export interface PrViewedControls {
  isViewed: (rowId: string) => boolean;
  onToggleViewed: (rowId: string) => void;
  isCollapsed: (rowId: string) => boolean;
  onToggleCollapsed: (rowId: string) => void;
}

/* eslint-disable react/no-unused-prop-types -- the callbacks are read through the latest-props ref */
export interface TranslationGridProps {
  model: Pick<LocaleModel, "sourceLanguage">;
  project: { languageBcp47?: Record<string, string> | undefined };
  targetLanguages: readonly string[];
  viewMode: ViewMode;
  filteredRows: readonly Row[];
  expandedPluralRowIds: ReadonlySet<string>;
  onTogglePlural: (rowId: string) => void;
  drafts: DraftMap;
  onCommitDraft: (payload: CommitPayload) => void;
  onRevertDraft: (cell: CellRef) => void;
  /** Each changed row's marks and the old texts a restore brings back. */
  prDiffRowMeta?: ReadonlyMap<string, RowChange> | undefined;
  /** Present with the comparison: "Restore old" under a cell whose language the row lost. */
  onPrRestoreOld?: ((request: RestoreOldRequest) => void) | undefined;
  prViewed?: PrViewedControls | undefined;
  pendingRowIds: ReadonlySet<string>;
  onRemoveNewKey: (rowId: string) => void;
  pendingDeletionRowIds: ReadonlySet<string>;
  onRequestDeleteRow?: ((rowId: string) => void) | undefined;
  onUndoDeleteRow?: ((rowId: string) => void) | undefined;
  scrollToRowId?: string | null | undefined;
  onVisibleRowsChange?: ((rowIds: string[]) => void) | undefined;
}
/* eslint-enable react/no-unused-prop-types */

/** The grid's key in its host: a change of mode, source or targets starts a fresh list. */
export function translationGridKey(viewMode: ViewMode, sourceLanguage: string, targetLanguages: readonly string[]): string {
  return [viewMode, sourceLanguage, targetLanguages.join(",")].join("::");
}

/** The region's label: source → targets. */
export function gridRegionLabel(sourceLanguage: string, targetLanguages: readonly string[]): string {
  return `Translations: ${sourceLanguage} → ${targetLanguages.length > 0 ? targetLanguages.join(", ") : "—"}`;
}

export function edgeOf(change: RowChangeMarks | undefined): RowEdge {
  if (!change) return null;
  if (change.removed.size > 0) return "removed";
  if (change.modified.size > 0) return "modified";
  if (change.added.size > 0) return "added";
  return null;
}

/**
 * The rows to render. Before anything is measured: the visible range widened by the overscan.
 * After: every row starting at most `reach` px above the first visible row's start, down to every
 * row ending at most `reach` px below the last visible row's end.
 */
export function renderRange(
  range: Range,
  measured: boolean,
  items: readonly { start: number; end: number }[],
  reach = RENDER_REACH,
): number[] {
  if (range.count === 0) return [];
  if (!measured || items.length < range.count) return defaultRangeExtractor({ ...range, overscan: OVERSCAN });
  const first = Math.min(Math.max(range.startIndex, 0), range.count - 1);
  const last = Math.min(Math.max(range.endIndex, first), range.count - 1);
  let lo = first;
  const top = items[first]!.start - reach;
  while (lo > 0 && items[lo - 1]!.start >= top) lo--;
  let hi = last;
  const bottom = items[last]!.end + reach;
  while (hi < range.count - 1 && items[hi + 1]!.end <= bottom) hi++;
  const out: number[] = [];
  for (let i = lo; i <= hi; i++) out.push(i);
  return out;
}

// Memoised: the screen re-renders whenever one of its queries settles, and a render of the grid
// re-measures and re-places its rows even when nothing it shows has changed.
export const TranslationGrid = memo(function TranslationGrid(props: TranslationGridProps) {
  const { model, project, targetLanguages, viewMode, filteredRows, expandedPluralRowIds, drafts } = props;
  const sourceLanguage = model.sourceLanguage;
  const columns = useMemo(() => [...new Set([sourceLanguage, ...targetLanguages])], [sourceLanguage, targetLanguages]);

  // Callbacks reach the rows through one stable object, so a new callback identity in the host
  // does not re-render every row.
  const latest = useRef(props);
  latest.current = props;
  const hasDelete = props.onRequestDeleteRow !== undefined;
  const hasUndo = props.onUndoDeleteRow !== undefined;
  const hasRestore = props.onPrRestoreOld !== undefined;
  const hasViewed = props.prViewed !== undefined;
  const actions = useMemo<RowActions>(
    () => ({
      onCommit: (payload) => latest.current.onCommitDraft(payload),
      onRevert: (cell) => latest.current.onRevertDraft(cell),
      onTogglePlural: (rowId) => latest.current.onTogglePlural(rowId),
      onRemoveNewKey: (rowId) => latest.current.onRemoveNewKey(rowId),
      onRequestDeleteRow: hasDelete ? (rowId) => latest.current.onRequestDeleteRow?.(rowId) : undefined,
      onUndoDeleteRow: hasUndo ? (rowId) => latest.current.onUndoDeleteRow?.(rowId) : undefined,
      onRestoreOld: hasRestore ? (request) => latest.current.onPrRestoreOld?.(request) : undefined,
      onToggleViewed: hasViewed ? (rowId) => latest.current.prViewed?.onToggleViewed(rowId) : undefined,
      onToggleCollapsed: hasViewed ? (rowId) => latest.current.prViewed?.onToggleCollapsed(rowId) : undefined,
    }),
    [hasDelete, hasUndo, hasRestore, hasViewed],
  );

  const languageBcp47 = project.languageBcp47;
  const langTagOf = useCallback((language: string) => bcp47TagFor({ languageBcp47 }, language), [languageBcp47]);

  const previousGroups = useRef<DraftGroups | null>(null);
  const draftsByRow = useMemo(() => {
    const groups = regroupDrafts(drafts, previousGroups.current);
    previousGroups.current = groups;
    return groups.byRow;
  }, [drafts]);

  const scroller = useRef<HTMLDivElement>(null);
  useRefitOnWidthChange(scroller);
  const measured = useRef(false);
  const virtualizerRef = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  const prViewed = props.prViewed;

  // The list asks for every unmeasured row's estimate again after each measurement: a row's
  // plain estimate is worked out once per layout (columns and mode) and kept with the row.
  const layout = useMemo(() => ({ columns, sourceLanguage, viewMode, plainEstimates: new WeakMap<Row, number>() }), [columns, sourceLanguage, viewMode]);
  const estimateSize = useCallback(
    (index: number) => {
      const row = filteredRows[index];
      if (!row) return 0;
      const expanded = expandedPluralRowIds.has(row.rowId);
      const collapsed = prViewed?.isCollapsed(row.rowId) ?? false;
      const plain = !expanded && !collapsed;
      const { plainEstimates } = layout;
      if (plain) {
        const known = plainEstimates.get(row);
        if (known !== undefined) return known;
      }
      const height = estimateRowHeight(row, { columns: layout.columns, sourceLanguage: layout.sourceLanguage, viewMode: layout.viewMode, expanded, collapsed });
      if (plain) plainEstimates.set(row, height);
      return height;
    },
    [filteredRows, expandedPluralRowIds, prViewed, layout],
  );

  const rangeExtractor = useCallback(
    (range: Range) => renderRange(range, measured.current, virtualizerRef.current?.measurementsCache ?? []),
    [],
  );

  // The list works its positions out again whenever this function changes, so it changes only
  // with the rows or their estimates, not on every render.
  const getItemKey = useCallback(
    (index: number) => filteredRows[index]?.rowId ?? index,
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new estimate is the signal to place the rows again
    [filteredRows, estimateSize],
  );

  const virtualizer = useVirtualizer({
    count: filteredRows.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    // The grid is not laid out yet on the first render; taking the window's height for it draws
    // the first rows in that render instead of one measurement later.
    initialRect: { width: 0, height: typeof window === "undefined" ? 0 : window.innerHeight },
    rangeExtractor,
    measureElement: (element) => {
      measured.current = true;
      return element.getBoundingClientRect().height;
    },
  });
  virtualizerRef.current = virtualizer;

  // Scroll to a row once it is in the list; an unknown id is tried again when the rows change.
  const lastScrolledTo = useRef<string | null>(null);
  const { scrollToRowId } = props;
  useEffect(() => {
    if (!scrollToRowId || scrollToRowId === lastScrolledTo.current) return;
    const index = filteredRows.findIndex((r) => r.rowId === scrollToRowId);
    if (index < 0) return;
    lastScrolledTo.current = scrollToRowId;
    virtualizer.scrollToIndex(index, { align: "center" });
  }, [scrollToRowId, filteredRows, virtualizer]);

  const items = virtualizer.getVirtualItems();

  const lastReported = useRef<string | null>(null);
  useEffect(() => {
    const el = scroller.current;
    const report = latest.current.onVisibleRowsChange;
    if (!el || !report || el.clientHeight === 0) return;
    const top = el.scrollTop;
    const bottom = top + el.clientHeight;
    const ids: string[] = [];
    for (const item of items) {
      const row = filteredRows[item.index];
      if (row && item.start < bottom && item.end > top) ids.push(row.rowId);
    }
    const joined = ids.join("\u0000");
    if (joined === lastReported.current) return;
    lastReported.current = joined;
    report(ids);
  });

  return (
    <div
      ref={scroller}
      role="region"
      aria-label={gridRegionLabel(sourceLanguage, targetLanguages)}
      className="min-h-0 flex-1 overflow-auto"
      data-testid="translation-grid"
    >
      {/* Placement is inline: it is what makes the list work, whatever the style sheet holds. */}
      <div className="relative w-full" style={{ position: "relative", width: "100%", height: virtualizer.getTotalSize() }}>
        {items.map((item) => {
          const row = filteredRows[item.index]!;
          return (
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className="absolute left-0 w-full"
              style={{ position: "absolute", left: 0, width: "100%", top: item.start }}
            >
              <TranslationRow
                row={row}
                columns={columns}
                sourceLanguage={sourceLanguage}
                viewMode={viewMode}
                langTagOf={langTagOf}
                rowDrafts={draftsByRow.get(row.rowId) ?? NO_ROW_DRAFTS}
                expanded={expandedPluralRowIds.has(row.rowId)}
                pendingDeletion={props.pendingDeletionRowIds.has(row.rowId)}
                isNew={props.pendingRowIds.has(row.rowId)}
                edge={edgeOf(props.prDiffRowMeta?.get(row.rowId))}
                meta={props.prDiffRowMeta?.get(row.rowId)}
                viewed={prViewed ? prViewed.isViewed(row.rowId) : undefined}
                collapsed={prViewed?.isCollapsed(row.rowId) ?? false}
                actions={actions}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
});
