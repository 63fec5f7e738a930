// One language cell's text box: uncontrolled while the user types, recreated whenever the value it
// shows (or whether that value is a draft) changes, committing on blur, on Ctrl/Cmd+Enter and when
// the cell leaves the page with typed text in it.
import { DraftConflictNote, useDraftConflict } from "@/save/draftConflicts";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Loader2, RotateCcw } from "lucide-react";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import { mergeClassNames } from "@/components/mergeClassNames";
import { textDirection } from "@/lib/textDirection";
import { cellKeyAction } from "./cellKeyAction";
import { asBoxText, lineBreakOf, withLineBreak } from "./lineBreaks";
import { isHugeValue, previewHead, previewNote } from "./hugeValue";
import { noteCellFocus } from "@/editing/backgroundWrites";
import { useGhostSuggestion } from "@/editing/ghostStore";
import { useCellSelected, useSelectionActions } from "@/editing/selection";
import type { CommitPayload } from "@/editing/useEditorState";

/** Where the page can size a text box to its content, CSS does it; elsewhere the scroll height. */
export const supportsFieldSizing: boolean =
  typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");

// A huge value's box keeps a fixed height with its own scroll bar: fitting it would lay its whole
// text out on every input.
const CAPPED = "data-capped";

function fitToContent(box: HTMLTextAreaElement) {
  if (supportsFieldSizing || box.hasAttribute(CAPPED)) return;
  box.style.height = "auto";
  box.style.height = `${box.scrollHeight}px`;
}

// Boxes created in one render are fitted together: all heights reset, then all read, then all
// written, so the page lays out once instead of once per box.
const pendingFits = new Set<HTMLTextAreaElement>();

function fitAll() {
  const boxes = [...pendingFits].filter((box) => box.isConnected && !box.hasAttribute(CAPPED));
  pendingFits.clear();
  for (const box of boxes) if (box.style.height !== "") box.style.height = "";
  const heights = boxes.map((box) => box.scrollHeight);
  boxes.forEach((box, i) => (box.style.height = `${heights[i]}px`));
}

/** Fits every text box under `root` again in one pass: their width changed, so their height may have. */
export function refitBoxes(root: HTMLElement) {
  if (supportsFieldSizing) return;
  for (const box of root.querySelectorAll<HTMLTextAreaElement>(`textarea:not([${CAPPED}])`)) pendingFits.add(box);
  fitAll();
}

function scheduleFit(box: HTMLTextAreaElement) {
  if (supportsFieldSizing || box.hasAttribute(CAPPED)) return;
  if (pendingFits.size === 0) queueMicrotask(fitAll);
  pendingFits.add(box);
}

/** Where in the preview's text `event` pressed, in code units from its start; 0 when the engine cannot tell. */
function offsetInPreview(event: MouseEvent, head: HTMLElement | null): number {
  if (!head || typeof document.caretRangeFromPoint !== "function") return 0;
  const range = document.caretRangeFromPoint(event.clientX, event.clientY);
  return range && range.startContainer.parentNode === head ? range.startOffset : 0;
}

/**
 * Reverts the cell's draft. A pointer press keeps the focus in the text box, so what was typed is
 * dropped with the draft; reached with the keyboard, the box's blur has committed the typing first
 * (the press then reverts that).
 */
export function RevertCellButton({ onRevert }: { onRevert: () => void }) {
  return (
    <button
      type="button"
      aria-label="Revert to saved value"
      title="Revert to saved value"
      className="rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground"
      onMouseDown={(event) => event.preventDefault()}
      onClick={(event) => {
        event.stopPropagation();
        onRevert();
      }}
    >
      <RotateCcw className="h-3 w-3" aria-hidden="true" />
    </button>
  );
}

export interface CellEditorProps {
  language: string;
  rowId: string;
  variantSuffix?: string | undefined;
  savedValue: string;
  draft: string | undefined;
  langTag: string;
  readOnly: boolean;
  compact: boolean;
  onCommit: (payload: CommitPayload) => void;
  onRevert: (cell: CellRef) => void;
}

export const CellEditor = memo(function CellEditor({ language, rowId, variantSuffix, savedValue, draft, langTag, readOnly, compact, onCommit, onRevert }: CellEditorProps) {
  const cell = useMemo<CellRef>(() => ({ language, rowId, ...(variantSuffix ? { variantSuffix } : {}) }), [language, rowId, variantSuffix]);
  const cellKey = formatCellKey(cell);
  const isDraft = draft !== undefined;
  const displayed = isDraft ? draft : savedValue;
  const boxKey = `${isDraft ? "d" : "s"}\u0000${displayed}`;
  const huge = isHugeValue(displayed);
  // A huge value shows its preview until the cell is entered (clicked or reached by Tab).
  const [entered, setEntered] = useState(false);
  const preview = huge && !entered;
  const previewText = useRef<HTMLSpanElement>(null);
  const caretOnEntry = useRef(0);

  const box = useRef<HTMLTextAreaElement>(null);
  const [focused, setFocused] = useState(false);
  const [liveEmpty, setLiveEmptyState] = useState(displayed === "");
  const justCommitted = useRef(false);
  // What was typed since the box was created or last committed. Rows leave the page without a
  // blur (the list drops rows far from the viewport, a filter drops a row, the grid is remounted),
  // so the cell commits this when it unmounts.
  const typed = useRef<string | null>(null);
  // While focused, the cell tells background writers whether it holds typed text: they leave it alone.
  const releaseFocus = useRef<(() => void) | null>(null);
  useEffect(() => () => releaseFocus.current?.(), []);
  const { ghost, loading, clearGhost, setLiveEmpty } = useGhostSuggestion(cellKey);
  const selected = useCellSelected(cell);
  const conflict = useDraftConflict(cellKey);
  const { focusCell } = useSelectionActions();

  useEffect(() => setLiveEmptyState(displayed === ""), [displayed]);

  useLayoutEffect(() => {
    typed.current = null;
    if (box.current) scheduleFit(box.current);
  }, [boxKey]);

  // The box that replaces a preview takes the focus, the caret where the preview was pressed.
  useLayoutEffect(() => {
    const el = box.current;
    if (!entered || !el) return;
    const at = Math.min(caretOnEntry.current, el.value.length);
    caretOnEntry.current = 0;
    el.focus();
    el.setSelectionRange(at, at);
  }, [entered]);

  const commit = useCallback(
    (value: string) => {
      typed.current = null;
      // The same text as shown changes nothing; skipping it saves a settings write per blur.
      if (asBoxText(value) === asBoxText(displayed)) return;
      const stored = withLineBreak(value, lineBreakOf(displayed, savedValue));
      onCommit({ language, rowId, ...(variantSuffix ? { variantSuffix } : {}), value: stored, baseline: savedValue });
    },
    [displayed, onCommit, language, rowId, variantSuffix, savedValue],
  );
  const latestCommit = useRef(commit);
  useLayoutEffect(() => {
    latestCommit.current = commit;
  });
  useEffect(
    () => () => {
      if (typed.current !== null) latestCommit.current(typed.current);
    },
    [],
  );

  const keyCommit = useCallback(
    (value: string) => {
      justCommitted.current = true;
      setTimeout(() => {
        justCommitted.current = false;
      }, 0);
      commit(value);
      // The commit recreates the box; on the next frame focus the new one, caret at the end.
      requestAnimationFrame(() => {
        const el = box.current;
        if (el && document.activeElement !== el) {
          el.focus();
          el.setSelectionRange(el.value.length, el.value.length);
        }
      });
    },
    [commit],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = event.currentTarget;
    const action = cellKeyAction(
      { key: event.key, ctrlKey: event.ctrlKey, metaKey: event.metaKey, isComposing: event.nativeEvent.isComposing, keyCode: event.keyCode },
      { hasGhost: ghost !== undefined, boxEmpty: el.value === "" },
    );
    switch (action) {
      case "accept-ghost":
        event.preventDefault();
        clearGhost(cellKey);
        keyCommit(ghost ?? "");
        return;
      case "clear-ghost":
        clearGhost(cellKey);
        return;
      case "reset":
        typed.current = null;
        el.value = displayed;
        setLiveEmptyState(displayed === "");
        setLiveEmpty(cellKey, displayed === "");
        fitToContent(el);
        return;
      case "commit":
        event.preventDefault();
        keyCommit(el.value);
        return;
      case "default":
        return;
    }
  };

  const showGhost = ghost !== undefined && liveEmpty && focused;
  const label = language.toUpperCase();
  const dir = textDirection(langTag);
  return (
    <div
      className={mergeClassNames(
        "group/cell relative flex min-w-0 flex-1",
        compact ? "min-h-[32px] text-xs" : "min-h-[40px] text-sm",
        focused ? "bg-primary/10" : selected ? "bg-primary/5" : "",
        isDraft && "shadow-[inset_2px_0_0_0_var(--color-primary,#2563eb)]",
      )}
      data-cell-key={cellKey}
    >
      <div className="relative min-w-0 flex-1">
        {showGhost ? (
          <>
            <div aria-hidden="true" dir={dir} className="invisible whitespace-pre-wrap break-words px-2 py-2">
              {ghost}
            </div>
            <div role="note" aria-label="AI suggestion preview" dir={dir} className="pointer-events-none absolute inset-0 whitespace-pre-wrap break-words px-2 py-2 italic text-muted-foreground">
              {ghost}
            </div>
          </>
        ) : null}
        {preview ? (
          <div
            role="button"
            tabIndex={0}
            aria-label={`${label} value, shown in part`}
            lang={langTag}
            dir={dir}
            className="block w-full cursor-text whitespace-pre-wrap break-words px-2 py-2 leading-5"
            onMouseDown={(event) => (caretOnEntry.current = offsetInPreview(event.nativeEvent, previewText.current))}
            onFocus={() => setEntered(true)}
          >
            <span ref={previewText}>{previewHead(displayed)}</span>…
            <span className="mt-1 block text-xs text-muted-foreground">{previewNote(displayed)}</span>
          </div>
        ) : (
          <textarea
            key={boxKey}
            ref={box}
            defaultValue={displayed}
            rows={1}
            lang={langTag}
            dir={dir}
            spellCheck
            readOnly={readOnly}
            aria-label={`${label} value`}
            {...(huge ? { [CAPPED]: "true" } : {})}
            className={mergeClassNames(
              "block w-full resize-none bg-transparent px-2 py-2 leading-5 outline-none",
              huge ? "h-[60vh] overflow-y-auto" : "overflow-hidden [field-sizing:content]",
              showGhost && "absolute inset-0",
            )}
            onFocus={() => {
              releaseFocus.current?.();
              releaseFocus.current = noteCellFocus(cellKey, () => typed.current !== null);
              setFocused(true);
              focusCell(cell);
              setLiveEmpty(cellKey, (box.current?.value ?? "") === "");
            }}
            onBlur={(event) => {
              releaseFocus.current?.();
              releaseFocus.current = null;
              setFocused(false);
              setLiveEmpty(cellKey, false);
              // Wherever the focus goes (the cell's own buttons included), what the box shows is kept.
              if (justCommitted.current) return;
              commit(event.currentTarget.value);
              // Back to the preview, unless only the window lost the focus (the box keeps it).
              if (document.activeElement !== event.currentTarget) setEntered(false);
            }}
            onInput={(event) => {
              const el = event.currentTarget;
              typed.current = el.value;
              const empty = el.value === "";
              setLiveEmptyState(empty);
              setLiveEmpty(cellKey, empty);
              if (!empty && ghost !== undefined) clearGhost(cellKey);
              fitToContent(el);
            }}
            onKeyDown={onKeyDown}
          />
        )}
        {conflict && isDraft ? <DraftConflictNote conflict={conflict.conflict} actions={conflict.actions} /> : null}
      </div>
      <div className="absolute right-1 top-1 flex items-center">
        {loading && liveEmpty ? (
          <Loader2 role="status" aria-label="AI translating" className="h-3 w-3 animate-spin text-muted-foreground" />
        ) : isDraft ? (
          <>
            <span role="img" aria-label="Modified" className="block h-1.5 w-1.5 rounded-full bg-primary group-hover/cell:hidden" />
            <span className="hidden group-hover/cell:block">
              <RevertCellButton onRevert={() => onRevert(cell)} />
            </span>
          </>
        ) : null}
      </div>
    </div>
  );
});
