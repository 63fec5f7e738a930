import { fireEvent, render, screen } from "@testing-library/react";
import { computeBaseDiff } from "@/locale/baseDiff";
import { buildLocaleModel } from "@/locale/localeModel";
import { TranslationRow, type RowActions, type TranslationRowProps } from "@/editor/grid/TranslationRow";
import { NO_ROW_DRAFTS } from "@/editor/grid/draftsByRow";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";

const project = pluralProject;

// The branch changed "hello" in en and dropped its de text; "apples" lost its de variants.
const base = localeFiles({
  en: { hello: "Hello", apples_one: "one apple", apples_other: "many apples" },
  de: { hello: "Hallo", apples_one: "ein Apfel", apples_other: "viele Äpfel" },
});
const head = localeFiles({ en: { hello: "Hello!", apples_one: "one apple", apples_other: "many apples" }, de: {} });
const diff = computeBaseDiff(base, head, project);
const model = buildLocaleModel(head, project);

function actions(): RowActions {
  return {
    onCommit: vi.fn(),
    onRevert: vi.fn(),
    onTogglePlural: vi.fn(),
    onRemoveNewKey: vi.fn(),
    onRestoreOld: vi.fn(),
    onToggleViewed: vi.fn(),
    onToggleCollapsed: vi.fn(),
  };
}

function renderRow(rowId: string, over: Partial<TranslationRowProps> = {}) {
  const row = model.byRowId.get(rowId)!;
  const props: TranslationRowProps = {
    row,
    columns: ["en", "de"],
    sourceLanguage: "en",
    viewMode: "one",
    langTagOf: (l) => l,
    rowDrafts: NO_ROW_DRAFTS,
    expanded: false,
    pendingDeletion: false,
    isNew: false,
    edge: null,
    meta: diff.rowMeta.get(rowId),
    viewed: false,
    collapsed: false,
    actions: actions(),
    ...over,
  };
  render(<TranslationRow {...props} />);
  return props.actions;
}

describe("a grid row under review", () => {
  it("ticks Viewed and folds through its own controls", () => {
    const acts = renderRow("common:hello");
    fireEvent.click(screen.getByRole("checkbox", { name: "Mark common:hello as viewed" }));
    expect(acts.onToggleViewed).toHaveBeenCalledWith("common:hello");
    fireEvent.click(screen.getByRole("button", { name: "Collapse row" }));
    expect(acts.onToggleCollapsed).toHaveBeenCalledWith("common:hello");
  });

  it("a viewed, collapsed row shows only its header line", () => {
    renderRow("common:hello", { viewed: true, collapsed: true });
    expect(screen.getByRole("checkbox", { name: "Mark common:hello as not viewed" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Expand row" })).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("outside a review with a viewed scope there are no viewed controls", () => {
    renderRow("common:hello", { viewed: undefined });
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Collapse row" })).toBeNull();
  });

  it.each<[string, string, Record<string, unknown>]>([
    ["a plain row's lost language", "common:hello", { language: "de", rowId: "common:hello", baseValue: "Hallo" }],
    ["a plural group's lost language", "common:apples", { language: "de", rowId: "common:apples" }],
  ])("offers Restore old under %s only", (_label, rowId, request) => {
    const acts = renderRow(rowId);
    const chips = screen.getAllByRole("button", { name: "Restore old" });
    expect(chips).toHaveLength(1);
    // Under the lost language's label, not the kept one's.
    expect(chips[0]!.closest(".w-16")!.textContent!.startsWith("DE")).toBe(true);
    fireEvent.click(chips[0]!);
    expect(acts.onRestoreOld).toHaveBeenCalledWith(expect.objectContaining(request));
  });

  it("no chip without a restore operation", () => {
    const acts = actions();
    delete acts.onRestoreOld;
    renderRow("common:hello", { actions: acts });
    expect(screen.queryByRole("button", { name: "Restore old" })).toBeNull();
  });
});
