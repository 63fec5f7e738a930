import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { formatCellKey } from "@/locale/cellKeys";
import { CellEditor } from "./CellEditor";
import { isCellBeingEdited } from "@/editing/backgroundWrites";
import type { CommitPayload } from "@/editing/useEditorState";
import { GhostSuggestionStore, useGhostSuggestion } from "@/editing/ghostStore";

const KEY = formatCellKey({ language: "de", rowId: "c:a" });

/** A cell whose drafts live in a small host, as the editor keeps them. */
function Host({ saved, onCommit, ghost }: { saved: string; onCommit: (p: CommitPayload) => void; ghost?: string }) {
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const ghostOps = useGhostSuggestion(KEY);
  return (
    <>
      <button onClick={() => ghost && ghostOps.setGhost(KEY, ghost)}>set ghost</button>
      <CellEditor
        language="de"
        rowId="c:a"
        savedValue={saved}
        draft={draft}
        langTag="de-DE"
        readOnly={false}
        compact={false}
        onCommit={(p) => {
          onCommit(p);
          setDraft(p.value === p.baseline ? undefined : p.value);
        }}
        onRevert={() => setDraft(undefined)}
      />
      <button>elsewhere</button>
    </>
  );
}

function setup(saved = "Hallo", ghost?: string) {
  const onCommit = vi.fn();
  render(
    <GhostSuggestionStore>
      <Host saved={saved} onCommit={onCommit} ghost={ghost} />
    </GhostSuggestionStore>,
  );
  const box = () => screen.getByLabelText("DE value") as HTMLTextAreaElement;
  return { onCommit, box };
}

const type = (el: HTMLTextAreaElement, value: string) => {
  el.value = value;
  fireEvent.input(el);
};

describe("CellEditor", () => {
  it("commits once on leaving, marks the draft Modified, and editing back to the saved value removes it", () => {
    const { onCommit, box } = setup();
    act(() => box().focus());
    type(box(), "Hallo!");
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(onCommit).toHaveBeenCalledWith({ language: "de", rowId: "c:a", value: "Hallo!", baseline: "Hallo" });
    expect(screen.getByLabelText("Modified")).toBeTruthy();
    act(() => box().focus());
    type(box(), "Hallo");
    act(() => screen.getByText("elsewhere").focus());
    expect(screen.queryByLabelText("Modified")).toBeNull();
  });

  it("counts as being edited only while focused with typed text not yet committed", () => {
    const { box } = setup();
    expect(isCellBeingEdited(KEY)).toBe(false);
    act(() => box().focus());
    expect(isCellBeingEdited(KEY)).toBe(false);
    type(box(), "Hallo!");
    expect(isCellBeingEdited(KEY)).toBe(true);
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(isCellBeingEdited(KEY)).toBe(false);
    type(box(), "Hallo?");
    act(() => screen.getByText("elsewhere").focus());
    expect(isCellBeingEdited(KEY)).toBe(false);
  });

  it("leaving without a change commits nothing", () => {
    const { onCommit, box } = setup();
    act(() => box().focus());
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).not.toHaveBeenCalled();
  });

  it.each([
    ["Ctrl+Enter", { ctrlKey: true }],
    ["Meta+Enter", { metaKey: true }],
  ])("%s commits, and the blur that may follow does not commit again", (_name, modifiers) => {
    const { onCommit, box } = setup();
    act(() => box().focus());
    type(box(), "Neu");
    fireEvent.keyDown(box(), { key: "Enter", ...modifiers });
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(box().value).toBe("Neu");
  });

  it("Escape drops what was typed; a second Escape changes nothing", () => {
    const { onCommit, box } = setup();
    act(() => box().focus());
    type(box(), "Typo");
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(box().value).toBe("Hallo");
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(box().value).toBe("Hallo");
    expect(onCommit).not.toHaveBeenCalled();
  });

  it("Escape during an input-method composition leaves the text alone", () => {
    const { box } = setup();
    act(() => box().focus());
    type(box(), "にほ");
    fireEvent.keyDown(box(), { key: "Escape", isComposing: true });
    expect(box().value).toBe("にほ");
  });

  // The cell's Revert button shows while the pointer is over the cell, so Tab may land on it.
  it.each([
    ["the focus moving onto Revert (Tab) commits the typing; pressing it then reverts", (revert: HTMLElement) => act(() => revert.focus()), 2],
    ["a pointer press on Revert keeps the focus and reverts without committing first", (revert: HTMLElement) => {
      expect(fireEvent.mouseDown(revert)).toBe(false);
    }, 1],
  ])("%s", (_name, reach, commits) => {
    const { onCommit, box } = setup();
    act(() => box().focus());
    type(box(), "Hallo!");
    act(() => screen.getByText("elsewhere").focus());
    act(() => box().focus());
    type(box(), "Hallo!!");
    const revert = screen.getByLabelText("Revert to saved value");
    reach(revert);
    expect(onCommit).toHaveBeenCalledTimes(commits);
    expect(onCommit).toHaveBeenLastCalledWith({ language: "de", rowId: "c:a", value: commits === 2 ? "Hallo!!" : "Hallo!", baseline: "Hallo" });
    fireEvent.click(screen.getByLabelText("Revert to saved value"));
    expect(onCommit).toHaveBeenCalledTimes(commits);
    expect(box().value).toBe("Hallo");
    expect(screen.queryByLabelText("Modified")).toBeNull();
  });

  it("Tab in an empty cell with a ghost commits the ghost; Escape with a ghost clears only the ghost", () => {
    const { onCommit, box } = setup("", "Vorschlag");
    fireEvent.click(screen.getByText("set ghost"));
    act(() => box().focus());
    expect(screen.getByLabelText("AI suggestion preview").textContent).toBe("Vorschlag");
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(screen.queryByLabelText("AI suggestion preview")).toBeNull();
    fireEvent.click(screen.getByText("set ghost"));
    act(() => box().focus());
    const tab = fireEvent.keyDown(box(), { key: "Tab" });
    expect(tab).toBe(false);
    expect(onCommit).toHaveBeenCalledWith({ language: "de", rowId: "c:a", value: "Vorschlag", baseline: "" });
  });

  // The box reports "\r\n" and "\r" as "\n"; the value's own breaks must survive both ways.
  it.each([
    ["CRLF", "Zeile 1\r\nZeile 2", "Zeile 1\r\nZeile 2!"],
    ["CR", "Zeile 1\rZeile 2", "Zeile 1\rZeile 2!"],
    ["LF", "Zeile 1\nZeile 2", "Zeile 1\nZeile 2!"],
  ])("a saved value with %s breaks: leaving it untouched makes no draft, an edit keeps its breaks", (_name, saved, edited) => {
    const { onCommit, box } = setup(saved);
    act(() => box().focus());
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.queryByLabelText("Modified")).toBeNull();

    act(() => box().focus());
    type(box(), "Zeile 1\nZeile 2!");
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).toHaveBeenCalledWith({ language: "de", rowId: "c:a", value: edited, baseline: saved });

    // Typing the saved text back, in the box's form, removes the draft again.
    act(() => box().focus());
    type(box(), "Zeile 1\nZeile 2");
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).toHaveBeenLastCalledWith({ language: "de", rowId: "c:a", value: saved, baseline: saved });
    expect(screen.queryByLabelText("Modified")).toBeNull();
  });

  it.each([
    ["typed text is committed", (box: HTMLTextAreaElement) => type(box, "Hallo!"), [{ language: "de", rowId: "c:a", value: "Hallo!", baseline: "Hallo" }]],
    ["nothing typed commits nothing", () => {}, []],
    ["text dropped with Escape commits nothing", (box: HTMLTextAreaElement) => {
      type(box, "Typo");
      fireEvent.keyDown(box, { key: "Escape" });
    }, []],
    ["text already committed is not committed again", (box: HTMLTextAreaElement) => {
      type(box, "Neu");
      fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    }, [{ language: "de", rowId: "c:a", value: "Neu", baseline: "Hallo" }]],
  ])("leaving the page while focused: %s", (_name, edit, commits) => {
    const onCommit = vi.fn();
    const view = render(
      <CellEditor language="de" rowId="c:a" savedValue="Hallo" draft={undefined} langTag="de" readOnly={false} compact={false} onCommit={onCommit} onRevert={() => {}} />,
    );
    const box = screen.getByLabelText("DE value") as HTMLTextAreaElement;
    act(() => box.focus());
    edit(box);
    view.unmount();
    expect(onCommit.mock.calls.map(([payload]) => payload)).toEqual(commits);
  });

  it("sets the language tag and the label", () => {
    const { box } = setup();
    expect(box().lang).toBe("de-DE");
    expect(box().getAttribute("spellcheck")).toBe("true");
  });
});

describe("CellEditor with a huge value", () => {
  const HUGE = "Anfang der Geschichte. " + "Ein langer Absatz.\n".repeat(4000) + "Ende.";
  const preview = () => screen.getByRole("button", { name: "DE value, shown in part" });

  it("shows the value's head and its size until entered, with no text box", () => {
    setup(HUGE);
    expect(screen.queryByLabelText("DE value")).toBeNull();
    expect(preview().textContent).toContain("Anfang der Geschichte.");
    expect(preview().textContent).not.toContain("Ende.");
    expect(preview().textContent).toContain(`Shown in part (${HUGE.length.toLocaleString("en-US")} characters)`);
  });

  it("entering gives a focused box of the whole value; what is typed is committed on leaving, and the preview shows it", () => {
    const { onCommit, box } = setup(HUGE);
    act(() => preview().focus());
    expect(document.activeElement).toBe(box());
    expect(box().value).toBe(HUGE);
    type(box(), "Neu. " + HUGE);
    act(() => screen.getByText("elsewhere").focus());
    expect(onCommit).toHaveBeenCalledWith({ language: "de", rowId: "c:a", value: "Neu. " + HUGE, baseline: HUGE });
    expect(screen.queryByLabelText("DE value")).toBeNull();
    expect(preview().textContent!.startsWith("Neu. Anfang")).toBe(true);
    expect(screen.getByLabelText("Modified")).toBeTruthy();
  });

  it("puts the caret where the preview was pressed", () => {
    const { box } = setup(HUGE);
    const text = preview().firstChild!.firstChild!;
    const original = document.caretRangeFromPoint;
    document.caretRangeFromPoint = () => {
      const range = document.createRange();
      range.setStart(text, 7);
      return range;
    };
    try {
      fireEvent.mouseDown(preview(), { clientX: 10, clientY: 10 });
      act(() => preview().focus());
    } finally {
      document.caretRangeFromPoint = original;
    }
    expect([box().selectionStart, box().selectionEnd]).toEqual([7, 7]);
  });

  it("keeps the box while only the window loses the focus", () => {
    const { box } = setup(HUGE);
    act(() => preview().focus());
    type(box(), HUGE + "!");
    // The page still has the box as its active element: the window, not the box, lost the focus.
    act(() => void fireEvent.blur(box()));
    expect(box().value).toBe(HUGE + "!");
    expect(screen.queryByRole("button", { name: "DE value, shown in part" })).toBeNull();
  });

  it("commits what was typed when the cell leaves the page while entered", () => {
    const onCommit = vi.fn();
    const view = render(
      <CellEditor language="de" rowId="c:a" savedValue={HUGE} draft={undefined} langTag="de" readOnly={false} compact={false} onCommit={onCommit} onRevert={() => {}} />,
    );
    act(() => preview().focus());
    type(screen.getByLabelText("DE value") as HTMLTextAreaElement, HUGE + "!");
    view.unmount();
    expect(onCommit).toHaveBeenCalledWith({ language: "de", rowId: "c:a", value: HUGE + "!", baseline: HUGE });
  });

  // Fitting reads the scroll height after a reset, which lays the whole text out: a huge value's
  // box keeps its capped height instead (jsdom's scroll height is 0, so a fit shows as "0px").
  it.each([
    ["a short value is fitted to its text", "Hallo", "0px"],
    ["a huge value keeps its capped height", HUGE, ""],
  ])("%s on input", (_name, saved, height) => {
    const { box } = setup(saved);
    act(() => (saved === HUGE ? preview() : box()).focus());
    type(box(), saved + "!");
    expect(box().style.height).toBe(height);
  });
});
