import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { buildLocaleModel } from "@/locale/localeModel";
import type { BaseDiffRows, LocaleFile } from "@/locale/types";
import type { EditorState } from "@/editing/storedScopes";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { useEditorRows } from "./useEditorRows";

const file = (language: string, namespace: string, data: Record<string, string>): LocaleFile => ({
  language,
  namespace,
  path: `locales/${language}/${namespace}.json`,
  contents: JSON.stringify(data),
  lastModified: "",
});

// "bye" lacks German, "gone" lacks French, "hello" has both.
const model = buildLocaleModel(
  [
    file("en", "common", { bye: "Bye", hello: "Hello" }),
    file("de", "common", { hello: "Hallo" }),
    file("fr", "common", { bye: "Au revoir", hello: "Salut" }),
    file("en", "errors", { gone: "Gone" }),
    file("de", "errors", { gone: "Weg" }),
  ],
  { sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: false, suffixes: [] } },
);
const defaults = editorDefaults(model);
const deOnly: Partial<EditorState> = { showAllLanguages: false, targetLanguage: "de" };

interface Case {
  name: string;
  state?: Partial<EditorState>;
  hydrated?: boolean;
  diff?: BaseDiffRows;
  prModeActive?: boolean;
  rows: string[];
  counts: { all: number; translated: number; untranslated: number; modified: number };
  namespaces: [string, number][];
}

const diff = (...changed: string[]): BaseDiffRows => ({ changedRowIds: new Set(changed) });
const both: [string, number][] = [
  ["common", 2],
  ["errors", 1],
];

const cases: Case[] = [
  { name: "every row, counted over German and French", rows: ["common:bye", "common:hello", "errors:gone"], counts: { all: 3, translated: 1, untranslated: 2, modified: 0 }, namespaces: both },
  { name: "German only", state: deOnly, rows: ["common:bye", "common:hello", "errors:gone"], counts: { all: 3, translated: 2, untranslated: 1, modified: 0 }, namespaces: both },
  { name: "the chip filters after the counts", state: { ...deOnly, filterChip: "untranslated" }, rows: ["common:bye"], counts: { all: 3, translated: 2, untranslated: 1, modified: 0 }, namespaces: both },
  { name: "the search narrows the counts", state: { ...deOnly, searchQuery: "WEG" }, rows: ["errors:gone"], counts: { all: 1, translated: 1, untranslated: 0, modified: 0 }, namespaces: both },
  { name: "a namespace and a chip", state: { namespaces: ["common"], filterChip: "translated" }, rows: ["common:hello"], counts: { all: 2, translated: 1, untranslated: 1, modified: 0 }, namespaces: both },
  { name: "nothing filters before the stored view is back", state: { namespaces: ["errors"], filterChip: "untranslated" }, hydrated: false, rows: ["common:bye", "common:hello", "errors:gone"], counts: { all: 3, translated: 1, untranslated: 2, modified: 0 }, namespaces: both },
  {
    name: "a draft is found by its text and counts as modified",
    state: { ...deOnly, searchQuery: "tschüss", filterChip: "modified", drafts: new Map([["de::common:bye", "Tschüss"]]) },
    rows: ["common:bye"],
    counts: { all: 1, translated: 0, untranslated: 1, modified: 1 },
    namespaces: both,
  },
  {
    name: "a new key's draft makes a row and counts in its namespace",
    state: { drafts: new Map([["en::common:fresh", "Fresh"]]) },
    rows: ["common:bye", "common:hello", "errors:gone", "common:fresh"],
    // With every language shown the source column's draft counts too.
    counts: { all: 4, translated: 1, untranslated: 3, modified: 1 },
    namespaces: [
      ["common", 3],
      ["errors", 1],
    ],
  },
  { name: "a pull request shows and lists only what it changed", prModeActive: true, diff: diff("errors:gone"), rows: ["errors:gone"], counts: { all: 1, translated: 0, untranslated: 1, modified: 0 }, namespaces: [["errors", 1]] },
  { name: "a pull request without its comparison shows and lists nothing", prModeActive: true, rows: [], counts: { all: 0, translated: 0, untranslated: 0, modified: 0 }, namespaces: [] },
];

describe("useEditorRows", () => {
  it.each(cases)("$name", ({ state, hydrated = true, diff, prModeActive = false, rows, counts, namespaces }) => {
    const { result } = renderHook(() => useEditorRows({ model, state: { ...defaults, ...state }, hydrated, prModeActive, diff }));
    expect(result.current.filteredRows.map((r) => r.rowId).sort()).toEqual([...rows].sort());
    expect(result.current.filteredRowIds).toEqual(result.current.filteredRows.map((r) => r.rowId));
    expect(result.current.chipCounts).toEqual(counts);
    expect(result.current.namespaces).toEqual(namespaces.map(([name]) => name));
    expect([...result.current.namespaceCounts]).toEqual(namespaces);
    // Add key offers every namespace of the files, in or out of a review.
    expect(result.current.modelNamespaces).toEqual(["common", "errors"]);
  });

  it("keeps the same row list and languages while a draft changes nothing that passes", () => {
    const { result, rerender } = renderHook((state: EditorState) => useEditorRows({ model, state, hydrated: true, prModeActive: false, diff: undefined }), {
      initialProps: defaults,
    });
    const before = result.current;
    rerender({ ...defaults, drafts: new Map([["de::common:bye", "Tschüss"]]) });
    expect(result.current.filteredRows).toBe(before.filteredRows);
    expect(result.current.targetLanguages).toBe(before.targetLanguages);
    expect(result.current.chipCounts).not.toBe(before.chipCounts);
    rerender({ ...defaults, drafts: new Map([["en::common:fresh", "Fresh"]]) });
    expect(result.current.filteredRows).not.toBe(before.filteredRows);
  });

  it("marks the rows with new keys, deletions and expanded plurals", () => {
    const state = { ...defaults, drafts: new Map([["en::common:fresh", "Fresh"]]), deletions: new Set(["de::errors:gone", "fr::errors:gone"]), expandedPluralRowIds: ["common:items"] };
    const { result } = renderHook(() => useEditorRows({ model, state, hydrated: true, prModeActive: false, diff: undefined }));
    expect([...result.current.pendingRowIds]).toEqual(["common:fresh"]);
    expect([...result.current.pendingDeletionRowIds]).toEqual(["errors:gone"]);
    expect([...result.current.expandedPluralRowIds]).toEqual(["common:items"]);
    expect(result.current.shownLanguages).toEqual(["de", "en", "fr"]);
    expect(result.current.targetLanguages).toEqual(["de", "fr"]);
  });
});
