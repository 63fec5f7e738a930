import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { createGhostStore, EMPTY_GHOST, GhostSuggestionStore, useGhostSuggestion } from "./ghostStore";
import { EditorSelectionProvider, selectionStillShown, useCellSelected, useSelection, visibleColumnsOf, type CellSelection } from "./selection";

describe("selectionStillShown", () => {
  const scope = { filteredRowIds: new Set(["c:a", "c:item"]), visibleColumns: ["en", "de"], expandedPluralRowIds: new Set(["c:item"]) };
  const sel = (rowId: string, language: string, variantSuffix?: string): CellSelection => ({ kind: "cell", rowId, language, ...(variantSuffix ? { variantSuffix } : {}) });
  it.each([
    ["nothing selected", { kind: "none" } as CellSelection, scope, true],
    ["a shown cell", sel("c:a", "de"), scope, true],
    ["its row filtered away", sel("c:b", "de"), scope, false],
    ["its language no longer visible", sel("c:a", "fr"), scope, false],
    ["a variant of an open plural row", sel("c:item", "de", "_one"), scope, true],
    ["a variant of a closed plural row", sel("c:item", "de", "_one"), { ...scope, expandedPluralRowIds: new Set<string>() }, false],
  ])("%s", (_name, selection, s, shown) => expect(selectionStillShown(selection, s)).toBe(shown));

  it.each([
    [true, "de", ["en", "de", "fr"]],
    [false, "fr", ["en", "fr"]],
    [false, "en", ["en"]],
  ])("visible columns with all=%s target=%s", (all, target, columns) => expect(visibleColumnsOf("en", ["de", "en", "fr"], all, target)).toEqual(columns));
});

describe("selection provider", () => {
  function setup(initial: { rows: string[]; all: boolean; target: string }) {
    let props = initial;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <EditorSelectionProvider sourceLanguage="en" modelLanguages={["de", "en", "fr"]} showAllLanguages={props.all} targetLanguage={props.target} filteredRowIds={props.rows} expandedPluralRowIds={[]}>
        {children}
      </EditorSelectionProvider>
    );
    const hook = renderHook(() => ({ sel: useSelection(), isDe: useCellSelected({ language: "de", rowId: "c:a" }) }), { wrapper });
    return { hook, update: (next: Partial<typeof initial>) => ((props = { ...props, ...next }), hook.rerender()) };
  }

  it("focusCell selects, useCellSelected answers for exactly that cell", () => {
    const { hook } = setup({ rows: ["c:a"], all: true, target: "de" });
    act(() => hook.result.current.sel.focusCell({ language: "de", rowId: "c:a" }));
    expect(hook.result.current.sel.selection).toEqual({ kind: "cell", rowId: "c:a", language: "de" });
    expect(hook.result.current.isDe).toBe(true);
    act(() => hook.result.current.sel.focusCell({ language: "de", rowId: "c:a", variantSuffix: "_one" }));
    expect(hook.result.current.isDe).toBe(false);
  });

  it.each([
    ["filtering the row away", { rows: [] as string[] }],
    ["switching the target language away", { all: false, target: "fr" }],
  ])("%s clears the selection", (_name, change) => {
    const { hook, update } = setup({ rows: ["c:a"], all: true, target: "de" });
    act(() => hook.result.current.sel.focusCell({ language: "de", rowId: "c:a" }));
    act(() => update(change));
    expect(hook.result.current.sel.selection).toEqual({ kind: "none" });
  });

  it("outside a provider the selection is none and the operations do nothing", () => {
    const { result } = renderHook(() => useSelection());
    act(() => result.current.focusCell({ language: "de", rowId: "c:a" }));
    expect(result.current.selection).toEqual({ kind: "none" });
  });
});

describe("ghost store", () => {
  it("notifies only the listeners of the key concerned, and only on a change", () => {
    const store = createGhostStore();
    const a = vi.fn();
    const b = vi.fn();
    const offA = store.subscribe("de::c:a", a);
    store.subscribe("de::c:b", b);
    store.setGhost("de::c:a", "Hallo");
    store.setLoading("de::c:a", false);
    store.setLiveEmpty("de::c:a", true);
    store.setLiveEmpty("de::c:a", true);
    store.clearGhost("de::c:b");
    expect(a).toHaveBeenCalledTimes(2);
    expect(b).not.toHaveBeenCalled();
    expect(store.snapshot("de::c:a")).toEqual({ ghost: "Hallo", loading: false, liveEmpty: true });
    expect(store.snapshot("de::c:a")).toBe(store.snapshot("de::c:a"));
    expect(store.snapshot("de::c:b")).toBe(EMPTY_GHOST);
    offA();
    expect(store.listenerCount("de::c:a")).toBe(0);
  });

  // A scroll reads the snapshot of every cell it passes; only cells with a state may stay cached.
  it.each([
    { name: "cells without a state", act: () => {}, kept: 0 },
    { name: "a ghost", act: (s: ReturnType<typeof createGhostStore>) => s.setGhost("de::c:1", "Hallo"), kept: 1 },
    { name: "a ghost cleared again", act: (s: ReturnType<typeof createGhostStore>) => (s.setGhost("de::c:1", "Hallo"), s.clearGhost("de::c:1")), kept: 0 },
    { name: "loading, then done", act: (s: ReturnType<typeof createGhostStore>) => (s.setLoading("de::c:2", true), s.setLoading("de::c:2", false)), kept: 0 },
    { name: "an emptied box and a loading one", act: (s: ReturnType<typeof createGhostStore>) => (s.setLiveEmpty("de::c:3", true), s.setLoading("de::c:4", true)), kept: 2 },
  ])("keeps the snapshots of $name only", ({ act: change, kept }) => {
    const store = createGhostStore();
    change(store);
    for (let i = 0; i < 1000; i++) expect(store.snapshot(`de::c:${i}`).ghost).toBe(i === 1 && kept === 1 ? "Hallo" : undefined);
    expect(store.snapshotCount()).toBe(kept);
  });

  it("setGhost notifies even for the same text; clearGhost only when there is one", () => {
    const store = createGhostStore();
    const listener = vi.fn();
    store.subscribe("k", listener);
    store.setGhost("k", "x");
    store.setGhost("k", "x");
    store.clearGhost("k");
    store.clearGhost("k");
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it("a hook re-renders for its own key only", () => {
    const renders: string[] = [];
    let ops: ReturnType<typeof useGhostSuggestion> | null = null;
    function Cell({ k }: { k: string }) {
      const g = useGhostSuggestion(k);
      if (k === "a") ops = g;
      renders.push(`${k}:${g.ghost ?? ""}`);
      return null;
    }
    render(
      <GhostSuggestionStore>
        <Cell k="a" />
        <Cell k="b" />
      </GhostSuggestionStore>,
    );
    act(() => ops!.setGhost("a", "Hi"));
    expect(renders).toEqual(["a:", "b:", "a:Hi"]);
  });
});
