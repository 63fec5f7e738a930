import { fireEvent, render, screen } from "@testing-library/react";
import { dropdownPlacement, matchingOptions } from "@/components/SearchableDropdown";
import type { Row } from "@/locale/localeModel";
import { addKeyTitle, countsText, emptyReasonOf, parseErrorLine } from "@/editor/screen/editorPieces";
import { emptyStateText } from "./EmptyState";
import { FilterSidebar, languageOptions } from "./FilterSidebar";
import { countNamespaces, firstTargetLanguage, revealNewKey } from "./viewRules";

const row = (namespace: string, key: string): Row => ({ rowId: `${namespace}:${key}`, namespace, keyPath: key, isPluralGroup: false, variants: [], values: new Map() });

describe("view rules", () => {
  it.each([
    [["fr", "en", "de"], "en", "de"],
    [["en"], "en", null],
    [["pt-BR", "en", "Zh"], "en", "Zh"],
  ])("firstTargetLanguage(%j, %s)", (languages, source, first) => expect(firstTargetLanguage(languages, source)).toBe(first));

  it("countNamespaces counts every row, or only the given ones", () => {
    const rows = [row("a", "x"), row("a", "y"), row("b", "z")];
    expect(Object.fromEntries(countNamespaces(rows))).toEqual({ a: 2, b: 1 });
    expect(Object.fromEntries(countNamespaces(rows, new Set(["a:y", "b:z"])))).toEqual({ a: 1, b: 1 });
  });

  const key = { namespace: "errors", keyPath: "save.failed", value: "Save failed" };
  it.each([
    ["another namespace shown", { namespaces: ["common"], filterChip: "all", searchQuery: "" }, { namespaces: ["errors"] }],
    ["its namespace shown", { namespaces: ["errors"], filterChip: "all", searchQuery: "" }, {}],
    ["chip translated", { namespaces: [], filterChip: "translated", searchQuery: "" }, { filterChip: "all" }],
    ["chip modified", { namespaces: [], filterChip: "modified", searchQuery: "" }, { filterChip: "all" }],
    ["chip untranslated stays", { namespaces: [], filterChip: "untranslated", searchQuery: "" }, {}],
    ["a search it does not match", { namespaces: [], filterChip: "all", searchQuery: "welcome" }, { searchQuery: "" }],
    ["a search its value matches", { namespaces: [], filterChip: "all", searchQuery: "  FAILED " }, {}],
    ["a search its namespace matches", { namespaces: [], filterChip: "all", searchQuery: "err" }, {}],
  ] as const)("revealNewKey: %s", (_name, view, changes) => expect(revealNewKey(view, key)).toEqual(changes));
});

describe("editor texts", () => {
  it.each([
    [1, 1, "1 key"],
    [2, 2, "2 keys"],
    [0, 0, "0 keys"],
    [3, 10, "3 of 10 keys"],
  ])("counts %i of %i", (shown, total, text) => expect(countsText(shown, total)).toBe(text));

  it.each([
    [true, true, false, "Finish reviewing the PR to add new keys"],
    [false, true, false, "Add a new translation key"],
    [false, false, false, "No namespaces yet — add a key file to the repo first"],
    [false, true, true, "Fix the project's config before adding keys"],
    [false, false, true, "Fix the project's config before adding keys"],
  ])("Add key title pr=%s namespaces=%s refused=%s", (prModeActive, hasNamespaces, configRefused, title) =>
    expect(addKeyTitle({ prModeActive, hasNamespaces, configRefused })).toBe(title),
  );

  it.each([
    [3, false, null, null],
    [0, false, null, { kind: "no-matches" }],
    [0, true, { hasResult: false }, { kind: "pr-diff-pending" }],
    [0, true, { hasResult: false, error: { kind: "git_fetch", stderr: "offline" } }, { kind: "pr-diff-error", message: "Could not fetch from origin: offline" }],
    [0, true, { hasResult: false, error: new Error("x") }, { kind: "pr-diff-error", message: "Could not compare this PR against its base branch." }],
    [0, true, { hasResult: true }, { kind: "no-matches" }],
  ] as const)("emptyReasonOf(%i, pr=%s, %j)", (count, pr, comparison, reason) => expect(emptyReasonOf(count, pr, comparison)).toEqual(reason));

  it.each([
    [{ path: "l/fr/a.json", message: "Unexpected token", line: 3, column: 1 }, "l/fr/a.json:3:1 — Unexpected token"],
    [{ path: "l/fr/a.json", message: "bad", line: 2, column: null }, "l/fr/a.json:2:? — bad"],
    [{ path: "l/fr/a.json", message: "bad", line: null, column: null }, "l/fr/a.json — bad"],
  ])("parse error line %j", (error, text) => expect(parseErrorLine(error)).toBe(text));

  it.each([
    [{ kind: "no-matches" } as const, 0, "No keys match the current filters", null],
    [{ kind: "no-matches" } as const, 1, "No keys match the current filters", "Your 1 unsaved draft is untouched — nothing here deletes them."],
    [{ kind: "pr-diff-pending" } as const, 3, "Working out what this PR changed…", "Your 3 unsaved drafts are untouched — nothing here deletes them."],
    [{ kind: "pr-diff-error", message: "boom" } as const, 0, "Couldn't work out what this PR changed", null],
  ])("empty state %j with %i drafts", (reason, drafts, title, draftsLine) => {
    const text = emptyStateText(reason, drafts);
    expect(text.title).toBe(title);
    expect(text.drafts).toBe(draftsLine);
    if (reason.kind === "pr-diff-error") expect(text.detail).toBe("boom");
  });
});

describe("dropdown", () => {
  it.each([
    ["room below and to the right", { left: 10, top: 70, bottom: 100, width: 200 }, [1000, 800], undefined, { left: 10, top: 104, width: 200, maxHeight: 688 }],
    ["a wider minimum", { left: 10, top: 70, bottom: 100, width: 200 }, [1000, 800], 300, { left: 10, top: 104, width: 300, maxHeight: 688 }],
    ["near the right edge the width shrinks", { left: 900, top: 70, bottom: 100, width: 200 }, [1000, 800], undefined, { left: 900, top: 104, width: 92, maxHeight: 688 }],
    ["near the bottom it opens upward", { left: 10, top: 740, bottom: 760, width: 200 }, [1000, 800], undefined, { left: 10, bottom: 64, width: 200, maxHeight: 728 }],
    ["160 px below is enough", { left: 10, top: 600, bottom: 628, width: 200 }, [1000, 800], undefined, { left: 10, top: 632, width: 200, maxHeight: 160 }],
    ["short both ways it stays inside the window", { left: 10, top: 60, bottom: 90, width: 200 }, [1000, 200], undefined, { left: 10, top: 94, width: 200, maxHeight: 98 }],
  ] as const)("placement: %s", (_name, trigger, [w, h], min, placement) => expect(dropdownPlacement(trigger, w, h, min)).toEqual(placement));

  it("matches labels by trimmed, lower-cased text", () => {
    const options = [{ value: "de", label: "DE" }, { value: "en", label: "EN" }];
    expect(matchingOptions(options, "  d ").map((o) => o.value)).toEqual(["de"]);
    expect(matchingOptions(options, "")).toEqual(options);
  });

  it("language options put the source first with its badge", () => {
    expect(languageOptions(["de", "en", "fr"], "en")).toEqual([
      { value: "en", label: "EN", badge: "Source" },
      { value: "de", label: "DE" },
      { value: "fr", label: "FR" },
    ]);
  });
});

describe("FilterSidebar", () => {
  const base = {
    searchQuery: "",
    onSearchQueryChange: vi.fn(),
    filterChip: "all" as const,
    onFilterChipChange: vi.fn(),
    chipCounts: { all: 5, translated: 3, untranslated: 2, modified: 0 },
    languages: ["de", "en"],
    sourceLanguage: "en",
    targetLanguage: "de",
    showAllLanguages: false,
    onTargetLanguageChange: vi.fn(),
    namespaces: ["common", "errors"],
    selectedNamespace: null,
    namespaceCounts: new Map([["common", 3], ["errors", 2]]),
    onSelectedNamespaceChange: vi.fn(),
    viewMode: "responsive" as const,
    onViewModeChange: vi.fn(),
    filteredCount: 5,
  };

  it("the Modified chip is inert at 0; the others report; the namespace entry for all sums the counts", () => {
    render(<FilterSidebar {...base} bulkContent={<p>bulk panel</p>} />);
    fireEvent.click(screen.getByText("Modified"));
    expect(base.onFilterChipChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Untranslated"));
    expect(base.onFilterChipChange).toHaveBeenCalledWith("untranslated");
    expect(screen.getByLabelText("Namespace").textContent).toContain("All namespaces5");
    fireEvent.click(screen.getByLabelText("Two view"));
    expect(base.onViewModeChange).toHaveBeenCalledWith("two");
    fireEvent.click(screen.getByText("Bulk actions"));
    expect(screen.getByText("bulk panel")).toBeTruthy();
    expect(screen.queryByText("Search")).toBeNull();
  });
});
