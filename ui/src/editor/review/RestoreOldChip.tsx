// "Restore old" under a grid cell whose translation the branch removed.
import { RotateCcw } from "lucide-react";
import { restoreCells, type RowChange } from "@/locale/baseDiff";

/** What a restore names; the editor turns it into drafts (every gone variant for a plural group cell). */
export interface RestoreOldRequest {
  language: string;
  rowId: string;
  baseValue: string;
  variantSuffix?: string;
}

export interface RestoreOldChipProps {
  rowId: string;
  language: string;
  meta: RowChange | undefined;
  /** A plural variant's cell. */
  variantSuffix?: string;
  onRestoreOld: ((request: RestoreOldRequest) => void) | undefined;
}

/** Shown only for a language the row lost that has an old text, while a restore can be made. */
export function RestoreOldChip({ rowId, language, meta, variantSuffix, onRestoreOld }: RestoreOldChipProps) {
  if (!meta || !onRestoreOld || !meta.removed.has(language)) return null;
  const cells = restoreCells(meta, rowId, language, variantSuffix);
  if (cells.length === 0) return null;
  const baseValue = variantSuffix === undefined && !meta.variants ? (meta.baseValues.get(language) ?? "") : cells[0].value;
  const was = cells.map((cell) => cell.value).join(" / ");
  return (
    <button
      type="button"
      title={`Removed in PR — was: '${was}'`}
      className="inline-flex items-center gap-1 rounded border border-amber-300 bg-amber-50 px-1.5 py-0.5 text-[11px] text-amber-900 hover:bg-amber-100"
      onClick={(e) => {
        e.stopPropagation();
        onRestoreOld({ language, rowId, baseValue, ...(variantSuffix !== undefined ? { variantSuffix } : {}) });
      }}
    >
      <RotateCcw className="h-3 w-3" aria-hidden="true" />
      Restore old
    </button>
  );
}
