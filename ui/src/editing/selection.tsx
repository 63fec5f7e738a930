// The one selected cell of an editor screen, read by the details sidebar, the AI section and the
// chat; cells subscribe one by one, so a change re-renders only the two cells concerned.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { CellRef } from "@/locale/cellKeys";

export type CellSelection = { kind: "none" } | { kind: "cell"; rowId: string; language: string; variantSuffix?: string };

export const NO_SELECTION: CellSelection = Object.freeze({ kind: "none" });

export interface SelectionScope {
  filteredRowIds: ReadonlySet<string>;
  visibleColumns: readonly string[];
  expandedPluralRowIds: ReadonlySet<string>;
}

/** Whether a selection still points at a shown cell: its row filtered in, its column visible, its plural row open. */
export function selectionStillShown(selection: CellSelection, scope: SelectionScope): boolean {
  if (selection.kind === "none") return true;
  if (!scope.filteredRowIds.has(selection.rowId)) return false;
  if (!scope.visibleColumns.includes(selection.language)) return false;
  if (selection.variantSuffix && !scope.expandedPluralRowIds.has(selection.rowId)) return false;
  return true;
}

export function sameCell(selection: CellSelection, cell: CellRef): boolean {
  return (
    selection.kind === "cell" &&
    selection.rowId === cell.rowId &&
    selection.language === cell.language &&
    (selection.variantSuffix ?? undefined) === (cell.variantSuffix || undefined)
  );
}

function createSelectionStore() {
  let value: CellSelection = NO_SELECTION;
  const listeners = new Set<() => void>();
  const set = (next: CellSelection) => {
    value = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => value,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    focusCell(cell: CellRef) {
      set({ kind: "cell", rowId: cell.rowId, language: cell.language, ...(cell.variantSuffix ? { variantSuffix: cell.variantSuffix } : {}) });
    },
    clearSelection() {
      if (value.kind !== "none") set(NO_SELECTION);
    },
  };
}

type SelectionStore = ReturnType<typeof createSelectionStore>;

const SelectionContext = createContext<SelectionStore | null>(null);

export function SelectionProvider({ filteredRowIds, visibleColumns, expandedPluralRowIds, children }: SelectionScope & { children: ReactNode }) {
  const store = useRef<SelectionStore | null>(null);
  store.current ??= createSelectionStore();
  const s = store.current;
  const selection = useSyncExternalStore(s.subscribe, s.get, s.get);
  useEffect(() => {
    if (!selectionStillShown(selection, { filteredRowIds, visibleColumns, expandedPluralRowIds })) s.clearSelection();
  }, [s, selection, filteredRowIds, visibleColumns, expandedPluralRowIds]);
  return <SelectionContext.Provider value={s}>{children}</SelectionContext.Provider>;
}

export interface EditorSelectionProviderProps {
  sourceLanguage: string;
  modelLanguages: readonly string[];
  showAllLanguages: boolean;
  targetLanguage: string;
  filteredRowIds: readonly string[] | ReadonlySet<string>;
  expandedPluralRowIds: readonly string[] | ReadonlySet<string>;
  children: ReactNode;
}

/** The source column then every other language, or the one target language, without repeats. */
export function visibleColumnsOf(sourceLanguage: string, modelLanguages: readonly string[], showAllLanguages: boolean, targetLanguage: string): string[] {
  const rest = showAllLanguages ? modelLanguages.filter((l) => l !== sourceLanguage) : [targetLanguage];
  return [...new Set([sourceLanguage, ...rest])];
}

const asSet = (ids: readonly string[] | ReadonlySet<string>): ReadonlySet<string> => (ids instanceof Set ? ids : new Set(ids));

export function EditorSelectionProvider(props: EditorSelectionProviderProps) {
  const { sourceLanguage, modelLanguages, showAllLanguages, targetLanguage } = props;
  const visibleColumns = useMemo(
    () => visibleColumnsOf(sourceLanguage, modelLanguages, showAllLanguages, targetLanguage),
    [sourceLanguage, modelLanguages, showAllLanguages, targetLanguage],
  );
  const filteredRowIds = useMemo(() => asSet(props.filteredRowIds), [props.filteredRowIds]);
  const expanded = useMemo(() => asSet(props.expandedPluralRowIds), [props.expandedPluralRowIds]);
  return (
    <SelectionProvider filteredRowIds={filteredRowIds} visibleColumns={visibleColumns} expandedPluralRowIds={expanded}>
      {props.children}
    </SelectionProvider>
  );
}

const noop = () => {};
const noneActions = { focusCell: noop as (cell: CellRef) => void, clearSelection: noop };
const noSubscription = () => noop;
const none = () => NO_SELECTION;

/** The selected cell and the two operations; inert outside a provider. */
export function useSelection() {
  const store = useContext(SelectionContext);
  const selection = useSyncExternalStore(store?.subscribe ?? noSubscription, store?.get ?? none, store?.get ?? none);
  if (!store) return { selection: NO_SELECTION, ...noneActions };
  return { selection, focusCell: store.focusCell, clearSelection: store.clearSelection };
}

/** The operations only: a caller that sets the selection is not re-rendered by it. */
export function useSelectionActions() {
  const store = useContext(SelectionContext);
  return store ? { focusCell: store.focusCell, clearSelection: store.clearSelection } : noneActions;
}

/** Whether exactly this cell is selected; re-renders only when that answer changes. */
export function useCellSelected(cell: CellRef): boolean {
  const store = useContext(SelectionContext);
  const { rowId, language, variantSuffix } = cell;
  const read = useCallback(
    () => (store ? sameCell(store.get(), { rowId, language, ...(variantSuffix ? { variantSuffix } : {}) }) : false),
    [store, rowId, language, variantSuffix],
  );
  return useSyncExternalStore(store?.subscribe ?? noSubscription, read, read);
}
