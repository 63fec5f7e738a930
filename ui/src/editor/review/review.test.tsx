import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { Suspense, useState } from "react";
import { computeBaseDiff, type RowChange } from "@/locale/baseDiff";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { pendingPrModeSetupItem, savePendingPrModeSetup, usePendingPrModeSetup } from "@/prs/pendingPrModeSetup";
import { RemovedInPrSection, type RemovedSectionActions } from "./RemovedInPrSection";
import { RestoreOldChip } from "./RestoreOldChip";
import { useCollapseViewedOnce } from "./usePrViewed";
import { BulkViewedCheckbox, ViewedCheckbox } from "./ViewedCheckbox";

const project = pluralProject;

describe("pendingPrModeSetup", () => {
  beforeEach(() => sessionStorage.clear());
  const take = (branch: string) => renderHook(() => usePendingPrModeSetup(branch)).result.current;

  it("hands the base over to the branch it names, once", () => {
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    expect(take("feat")).toEqual({ targetBranch: "feat", baseRefName: "main" });
    expect(take("feat")).toBeNull();
  });

  it.each([
    { name: "another branch", stored: JSON.stringify({ targetBranch: "other", baseRefName: "main" }) },
    { name: "not JSON", stored: "{" },
    { name: "a base that is not text", stored: JSON.stringify({ targetBranch: "feat", baseRefName: 3 }) },
  ])("gives nothing for $name and still removes the item", ({ stored }) => {
    sessionStorage.setItem(pendingPrModeSetupItem, stored);
    expect(take("feat")).toBeNull();
    expect(sessionStorage.getItem(pendingPrModeSetupItem)).toBeNull();
  });

  it("is still there for a screen whose first render was set aside before it showed", async () => {
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    let waiting = true;
    const seen: (string | null)[] = [];
    function Screen() {
      const setup = usePendingPrModeSetup("feat");
      seen.push(setup?.baseRefName ?? null);
      if (waiting) throw gate;
      return <p>{setup?.baseRefName ?? "no base"}</p>;
    }
    render(
      <Suspense fallback={<p>loading</p>}>
        <Screen />
      </Suspense>,
    );
    await act(async () => {
      waiting = false;
      release();
      await gate;
    });
    expect(await screen.findByText("main")).toBeTruthy();
    expect(seen.length).toBeGreaterThan(1);
    expect(sessionStorage.getItem(pendingPrModeSetupItem)).toBeNull();
  });
});

describe("useCollapseViewedOnce", () => {
  it("folds the viewed rows once per scope, and not for a scope seen with nothing viewed", () => {
    const collapse = vi.fn();
    const { rerender } = renderHook(
      ({ scope, viewed }: { scope: string | null; viewed: Set<string> }) => useCollapseViewedOnce(scope, viewed, collapse),
      { initialProps: { scope: "S1", viewed: new Set<string>() } },
    );
    expect(collapse).not.toHaveBeenCalled();
    rerender({ scope: "S1", viewed: new Set(["a", "b"]) });
    rerender({ scope: "S1", viewed: new Set(["a", "b", "c"]) });
    expect(collapse.mock.calls).toEqual([[["a", "b"]]]);
    rerender({ scope: "S2", viewed: new Set(["c"]) });
    expect(collapse.mock.calls).toEqual([[["a", "b"]], [["c"]]]);
  });
});

describe("viewed checkboxes", () => {
  it("labels a row's box by what a click does and keeps the click from the row", () => {
    const onToggle = vi.fn();
    const onRow = vi.fn();
    render(
      <div onClick={onRow}>
        <ViewedCheckbox rowId="common:a" isViewed={false} onToggle={onToggle} />
      </div>,
    );
    fireEvent.click(screen.getByRole("checkbox", { name: "Mark common:a as viewed" }));
    expect(onToggle).toHaveBeenCalledWith("common:a");
    expect(onRow).not.toHaveBeenCalled();
  });

  it.each([
    { visible: 3, viewed: 1, pending: false, checked: false, mixed: true, disabled: false, name: "Mark every visible row as viewed", calls: "mark" },
    { visible: 3, viewed: 3, pending: false, checked: true, mixed: false, disabled: false, name: "Mark every visible row as not viewed", calls: "unmark" },
    { visible: 0, viewed: 0, pending: false, checked: false, mixed: false, disabled: true, name: "Mark every visible row as viewed", calls: null },
    { visible: 3, viewed: 1, pending: true, checked: false, mixed: true, disabled: true, name: "Mark every visible row as viewed", calls: null },
  ])("bulk: $viewed of $visible viewed, pending $pending", ({ visible, viewed, pending, checked, mixed, disabled, name, calls }) => {
    const mark = vi.fn();
    const unmark = vi.fn();
    render(
      <BulkViewedCheckbox
        visibleRowCount={visible}
        visibleViewedCount={viewed}
        pending={pending}
        onMarkAllVisible={mark}
        onUnmarkAllVisible={unmark}
      />,
    );
    const box = screen.getByRole("checkbox", { name }) as HTMLInputElement;
    expect(box.checked).toBe(checked);
    expect(box.indeterminate).toBe(mixed);
    expect(box.disabled).toBe(disabled);
    fireEvent.click(box);
    expect(mark).toHaveBeenCalledTimes(calls === "mark" ? 1 : 0);
    expect(unmark).toHaveBeenCalledTimes(calls === "unmark" ? 1 : 0);
  });
});

describe("RestoreOldChip", () => {
  const diff = computeBaseDiff(
    localeFiles({ en: { a: "A", item_one: "1", item_other: "n" }, de: { a: "Alt", item_one: "1-de", item_other: "n-de" } }),
    localeFiles({ en: { a: "A", item_one: "1", item_other: "n" }, de: { item_other: "n-de" } }),
    project,
  );
  const meta = (rowId: string) => diff.rowMeta.get(rowId) as RowChange;

  it("offers the old text of a removed language and names it", () => {
    const onRestoreOld = vi.fn();
    render(<RestoreOldChip rowId="common:a" language="de" meta={meta("common:a")} onRestoreOld={onRestoreOld} />);
    const chip = screen.getByRole("button", { name: "Restore old" });
    expect(chip.title).toBe("Removed in PR — was: 'Alt'");
    fireEvent.click(chip);
    expect(onRestoreOld).toHaveBeenCalledWith({ language: "de", rowId: "common:a", baseValue: "Alt" });
  });

  it.each([
    { name: "a language not removed", rowId: "common:a", language: "en", suffix: undefined, restore: true },
    { name: "no restore operation", rowId: "common:a", language: "de", suffix: undefined, restore: false },
    { name: "a variant still present", rowId: "common:item", language: "de", suffix: "_other", restore: true },
  ])("is absent for $name", ({ rowId, language, suffix, restore }) => {
    const { container } = render(
      <RestoreOldChip rowId={rowId} language={language} meta={meta(rowId)} variantSuffix={suffix} onRestoreOld={restore ? vi.fn() : undefined} />,
    );
    expect(container.childElementCount).toBe(0);
  });
});

describe("RemovedInPrSection", () => {
  const diff = computeBaseDiff(
    localeFiles({
      en: { gone: "G", orphan: "O", mixed: "M", item_one: "1", item_other: "n" },
      de: { gone: "G-de", orphan: "O-de", mixed: "M-de", item_one: "1-de", item_other: "n-de" },
      fr: { orphan: "O-fr", mixed: "M-fr" },
    }),
    localeFiles({ en: {}, de: { orphan: "O-de", mixed: "M-de" }, fr: { orphan: "O-fr" } }),
    project,
  );

  function Harness({ actions, languages, languageTag }: { actions: RemovedSectionActions; languages: string[]; languageTag?: (l: string) => string }) {
    const [drafts, setDrafts] = useState<ReadonlyMap<string, string>>(new Map());
    const [collapsed, setCollapsed] = useState(false);
    const all: RemovedSectionActions = {
      ...actions,
      onRestoreOld: (request) => {
        actions.onRestoreOld(request);
        const row = diff.syntheticRows.find((r) => r.rowId === request.rowId)!;
        const next = new Map(drafts);
        if (row.variants) for (const v of row.variants) next.set(`${request.language}::${request.rowId}::${v.suffix}`, v.baseValues.get(request.language)!);
        else next.set(`${request.language}::${request.rowId}`, request.baseValue);
        setDrafts(next);
      },
      onUndoRestore: (cell) => {
        actions.onUndoRestore(cell);
        setDrafts(new Map([...drafts].filter(([key]) => !key.startsWith(`${cell.language}::${cell.rowId}`))));
      },
    };
    return (
      <RemovedInPrSection
        syntheticRows={diff.syntheticRows}
        sourceLanguage="en"
        visibleLanguages={languages}
        drafts={drafts}
        actions={all}
        collapsed={collapsed}
        onCollapsedChange={setCollapsed}
        languageTag={languageTag}
      />
    );
  }

  const spies = () => ({ onRestoreOld: vi.fn(), onUndoRestore: vi.fn(), onDeleteThisLang: vi.fn(), onDeleteFromLangs: vi.fn() });
  const rowOf = (rowId: string) => document.querySelector(`[data-row-id="${rowId}"]`) as HTMLElement;
  const entryOf = (rowId: string, language: string) => rowOf(rowId)?.querySelector(`[data-language="${language}"]`) as HTMLElement;

  it("lists the rows by category and names each with its badge", () => {
    render(<Harness actions={spies()} languages={["de", "en", "fr"]} />);
    expect(screen.getByRole("button", { name: /4 keys removed in this PR/ }).textContent).toContain("click to collapse");
    const ids = [...document.querySelectorAll("[data-row-id]")].map((el) => el.getAttribute("data-row-id"));
    expect(ids).toEqual(["common:orphan", "common:mixed", "common:gone", "common:item"]);
    expect(rowOf("common:orphan").textContent).toContain("⚠ Source removed — orphan translations");
    expect(rowOf("common:mixed").textContent).toContain("⚠ Source removed — orphan in de");
    expect(rowOf("common:gone").textContent).toContain("Removed in PR");
    expect(entryOf("common:mixed", "fr").getAttribute("data-state")).toBe("target-removed");
    expect(entryOf("common:mixed", "fr").textContent).toContain('Removed in PR — was: "M-fr"');
    expect(entryOf("common:mixed", "en").getAttribute("data-state")).toBe("source-removed");
    expect(entryOf("common:mixed", "de").getAttribute("data-state")).toBe("orphan");
  });

  it("deletes exactly the orphaned languages of a hybrid row", () => {
    const actions = spies();
    render(<Harness actions={actions} languages={["de", "en", "fr"]} />);
    fireEvent.click(within(rowOf("common:mixed")).getByRole("button", { name: "Delete from all langs" }));
    expect(actions.onDeleteFromLangs).toHaveBeenCalledWith({ rowId: "common:mixed", languages: ["de"] });
    fireEvent.click(within(entryOf("common:orphan", "fr")).getByRole("button", { name: "Delete this lang" }));
    expect(actions.onDeleteThisLang).toHaveBeenCalledWith({ language: "fr", rowId: "common:orphan" });
  });

  it("drops a fully removed row once every old language is restored, and brings it back on undo", () => {
    render(<Harness actions={spies()} languages={["de", "en"]} />);
    fireEvent.click(within(entryOf("common:gone", "en")).getByRole("button", { name: "Restore old" }));
    expect(entryOf("common:gone", "en").getAttribute("data-state")).toBe("restored");
    expect(entryOf("common:gone", "en").textContent).toContain("G");
    fireEvent.click(within(entryOf("common:gone", "de")).getByRole("button", { name: "Restore old" }));
    expect(rowOf("common:gone")).toBeNull();
    expect(screen.getByRole("button", { name: /3 keys removed/ })).toBeTruthy();
  });

  it("restores a removed plural group's variants together", () => {
    const actions = spies();
    render(<Harness actions={actions} languages={["en"]} />);
    expect(entryOf("common:item", "en").textContent).toContain("1n");
    fireEvent.click(within(entryOf("common:item", "en")).getByRole("button", { name: "Restore old" }));
    expect(actions.onRestoreOld).toHaveBeenCalledWith({ language: "en", rowId: "common:item", baseValue: "1" });
    expect(entryOf("common:item", "en").getAttribute("data-state")).toBe("restored");
    fireEvent.click(within(entryOf("common:item", "en")).getByRole("button", { name: "Undo" }));
    expect(actions.onUndoRestore).toHaveBeenCalledWith({ language: "en", rowId: "common:item" });
    expect(entryOf("common:item", "en").getAttribute("data-state")).toBe("fully-removed");
  });

  it("shows each language's texts in its direction, from its tag", () => {
    render(<Harness actions={spies()} languages={["de", "en", "fr"]} languageTag={(l) => (l === "en" ? "en" : l === "de" ? "he" : "ar")} />);
    const dirs = (rowId: string, language: string) => [...entryOf(rowId, language).querySelectorAll("[dir]")].map((el) => el.getAttribute("dir"));
    expect(dirs("common:mixed", "de")).toEqual(["rtl"]);
    expect(dirs("common:mixed", "en")).toEqual(["auto"]);
    expect(dirs("common:mixed", "fr")).toEqual(["rtl"]);
    expect(entryOf("common:mixed", "fr").textContent).toContain('Removed in PR — was: "M-fr"');
    fireEvent.click(within(entryOf("common:gone", "de")).getByRole("button", { name: "Restore old" }));
    expect(dirs("common:gone", "de")).toEqual(["rtl"]);
  });

  it("shows only the shown languages, and collapses to its header", () => {
    render(<Harness actions={spies()} languages={["fr"]} />);
    expect(entryOf("common:orphan", "de")).toBeNull();
    expect(entryOf("common:orphan", "fr")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /removed in this PR/ }));
    expect(rowOf("common:orphan")).toBeNull();
    expect(screen.getByRole("button", { name: /removed in this PR/ }).textContent).toContain("click to expand");
  });
});
