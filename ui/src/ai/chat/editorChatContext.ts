// The live editor snapshot the chat panel and its tools work against. The editor screen builds
// it on every render; the panel adds the selection and the rows in view when a tool runs.
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import type { VariantTexts } from "@/locale/baseDiff";
import type { CellRef } from "@/locale/cellKeys";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { LocaleModel, Row } from "@/locale/localeModel";
import type { FilterChip } from "@/locale/rowFilter";
import type { ProjectConfig } from "@/lib/translationsConfig";
import type { WriteRefusal, Writer } from "@/editing/backgroundWrites";
import type { DraftAuthor } from "@/locale/draftAuthors";

export interface ChatScope {
  /** The last segment of the repository path. */
  repo: string;
  branch: string;
  project: string;
  prNumber: number | null;
}

export interface ChatView {
  targetLanguage: string;
  showAllLanguages: boolean;
  filterChip: FilterChip;
  searchQuery: string;
  namespaces: readonly string[];
}

/** The most cells one answer may change by writing or reverting drafts, or by translating over text already there. */
export const MAX_CELLS_PER_TURN = 25;

/** Why a chat write was not made: a writer's refusal, or the answer's cap on changed cells. */
export type ChatWriteRefusal = WriteRefusal | "capped";

/** The view as the chat may steer it, with the pull request's removed section when it has one. */
export type ChatViewNow = Required<Omit<ChatViewChanges, "removedSectionCollapsed">> & { removedSectionCollapsed?: boolean };

export interface ChatViewChanges {
  targetLanguage?: string;
  showAllLanguages?: boolean;
  filterChip?: FilterChip;
  searchQuery?: string;
  removedSectionCollapsed?: boolean;
  namespaces?: string[];
}

export interface ChatDraftWrite extends CellRef {
  value: string;
  baseline: string;
}

export interface RemovedRowValues {
  rowId: string;
  /** Language → value before the removal, in the comparison's order. */
  baseValues: ReadonlyMap<string, string>;
  /** A plural group's forms with their own old and current texts. */
  variants?: readonly VariantTexts[];
}

/** One cell a restore brings back; a plural group's cells name their variant. */
export interface RestoreItem {
  rowId: string;
  language: string;
  variantSuffix?: string;
  value: string;
}

export interface EditorChatActions {
  /**
   * Writes the cell's draft; refused while the user types in the cell, its row waits for deletion,
   * or (with `since`, the change mark when the model was asked) the cell changed after `since`.
   */
  setDraft(cell: ChatDraftWrite, since?: number | null): ChatWriteRefusal | null;
  /** Removes the cell's draft, under the same rules as `setDraft`. */
  revertDraft(cell: CellRef, since?: number | null): ChatWriteRefusal | null;
  /** The cell's draft now; undefined when it has none. */
  draftOf(cell: CellRef): string | undefined;
  /** Who wrote the cell's draft now (the user's when it has none). */
  authorOf(cell: CellRef): DraftAuthor;
  /** The cell's saved value now; undefined when the editor has no such cell. */
  savedOf(cell: CellRef): string | undefined;
  /** The view as it is now. */
  viewNow(): ChatViewNow;
  /**
   * Room in the answer's cap for these cells, in order: how many of them it may change. Cells the
   * answer already changed take no more room; outside an answer every cell fits.
   */
  claimCells(cells: readonly CellRef[]): number;
  /** A writer for work that outlives one call (a translation run): leaving the scope or Discard cancels it. */
  startWriter(): Writer;
  /** The scope's change mark now (`ScopeWrites.mark`). */
  mark(): number;
  setView(changes: ChatViewChanges): void;
  setViewed(rowIds: readonly string[], viewed: boolean): void;
  /** Per item, why it was not written, or null; `since` as for `setDraft`. */
  restoreRemoved(items: readonly RestoreItem[], since?: number | null): readonly (WriteRefusal | null)[];
  aiSuggestBatch(request: BatchSuggestRequest): Promise<{ texts: string[] }>;
}

/** A cell as the tools name it. */
export interface ToolCell {
  key: string;
  language: string;
  variant?: string;
}

export interface ChatPrompts {
  systemPrompt?: string;
  languagePrompts?: Record<string, string>;
}

export interface EditorChatContext {
  scope: ChatScope;
  project: ProjectConfig;
  model: Pick<LocaleModel, "languages" | "sourceLanguage" | "byRowId" | "namespaces" | "parseErrors">;
  rows: readonly Row[];
  filteredRows: readonly Row[];
  prChangedRowIds: ReadonlySet<string> | null;
  viewedRowIds: ReadonlySet<string> | null;
  removedRows: readonly RemovedRowValues[] | null;
  drafts: DraftMap;
  deletions: DeletionSet;
  prompts: ChatPrompts;
  view: ChatView;
  actions: EditorChatActions;
  /** Added by the panel when a tool runs or a turn starts. */
  selection?: ToolCell | null;
  viewportRowIds?: readonly string[] | null;
}

/** The last segment of a repository path; the whole path when it has no "/". */
export function repoNameOfPath(repoPath: string): string {
  const at = repoPath.lastIndexOf("/");
  return at < 0 ? repoPath : repoPath.slice(at + 1);
}

export interface EditorChatContextInput {
  repoPath: string;
  branchName: string;
  project: ProjectConfig;
  prNumber: number | null;
  model: EditorChatContext["model"];
  rows: readonly Row[];
  filteredRows: readonly Row[];
  /** The comparison in pull-request mode, once known. */
  diff: { changedRowIds: ReadonlySet<string>; syntheticRows: readonly RemovedRowValues[] } | undefined;
  viewedRowIds: ReadonlySet<string>;
  drafts: DraftMap;
  deletions: DeletionSet;
  prompts: ChatPrompts;
  view: ChatView;
  actions: EditorChatActions;
}

const EMPTY_IDS: ReadonlySet<string> = new Set();

/** The snapshot the editor screen hands to the chat on every render. */
export function buildEditorChatContext(input: EditorChatContextInput): EditorChatContext {
  const prMode = input.prNumber !== null;
  return {
    scope: { repo: repoNameOfPath(input.repoPath), branch: input.branchName, project: input.project.name, prNumber: input.prNumber },
    project: input.project,
    model: input.model,
    rows: input.rows,
    filteredRows: input.filteredRows,
    prChangedRowIds: prMode ? (input.diff?.changedRowIds ?? EMPTY_IDS) : null,
    viewedRowIds: prMode ? input.viewedRowIds : null,
    removedRows: prMode ? (input.diff?.syntheticRows ?? []).map((r) => ({ rowId: r.rowId, baseValues: r.baseValues, ...(r.variants ? { variants: r.variants } : {}) })) : null,
    drafts: input.drafts,
    deletions: input.deletions,
    prompts: input.prompts,
    view: input.view,
    actions: input.actions,
  };
}
