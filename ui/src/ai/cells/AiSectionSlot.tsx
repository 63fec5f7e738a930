// Holds the AI section right of the grid until the editor has a details sidebar to host it; the
// section stays mounted (and keeps its revert steps) while no cell is selected.
import { mergeClassNames } from "@/components/mergeClassNames";
import { AiCellSection, type AiCellSectionProps } from "./AiCellSection";
import { useSelectedCell } from "./AutoSuggestEmptyCells";

export function AiSectionSlot(props: AiCellSectionProps) {
  const selected = useSelectedCell();
  return (
    <aside aria-label="Cell details" className={mergeClassNames("w-72 shrink-0 overflow-y-auto border-l border-border p-3", selected ? "" : "hidden")}>
      <AiCellSection {...props} />
    </aside>
  );
}
