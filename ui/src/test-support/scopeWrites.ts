// Background writes over a model and a drafts map that the test changes, checked as the screen's are.
import { cellContextOf } from "@/ai/cells/cellSuggestion";
import { parseCellKey, type CellRef } from "@/locale/cellKeys";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { LocaleModel } from "@/locale/localeModel";
import { createScopeWrites } from "@/editing/backgroundWrites";
import type { CommitPayload } from "@/editing/useEditorState";

export interface TestWritesInput {
  drafts?: () => DraftMap;
  deletions?: () => DeletionSet;
  commit?: (payload: CommitPayload) => void;
  revert?: (cell: CellRef) => void;
}

export function testScopeWrites(model: Pick<LocaleModel, "byRowId" | "namespaces" | "sourceLanguage">, input: TestWritesInput = {}) {
  const drafts = input.drafts ?? (() => new Map());
  const deletions = input.deletions ?? (() => new Set());
  return createScopeWrites({
    scope: "test",
    read(cell) {
      const context = cellContextOf(cell, model, drafts());
      return context && { current: context.currentTargetText, baseline: context.baseline, sourceText: context.sourceText };
    },
    hasDeletionOnRow: (rowId) => [...deletions()].some((key) => parseCellKey(key).rowId === rowId),
    mark: () => 0,
    changedSince: () => false,
    setDraft: (cell, value, baseline) => input.commit?.({ ...cell, value, baseline }),
    setDrafts: (writes) => writes.forEach(({ cell, value, baseline }) => input.commit?.({ ...cell, value, baseline })),
    revertDraft: (cell) => input.revert?.(cell),
  });
}
