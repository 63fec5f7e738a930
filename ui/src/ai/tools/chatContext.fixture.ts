// A small project for the chat tests: en (source), de, fr; two namespaces; one plural key.
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import type { ChatViewChanges, EditorChatContext } from "@/ai/chat/editorChatContext";
import { buildLocaleModel, type LocaleModel, type Row } from "@/locale/localeModel";
import { newKeyRows } from "@/locale/newKeys";
import type { LocaleFile } from "@/locale/types";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { writeOnce } from "@/editing/backgroundWrites";
import { formatCellKey } from "@/locale/cellKeys";
import { testScopeWrites } from "@/test-support/scopeWrites";
import { cellContextOf } from "@/ai/cells/cellSuggestion";

export const fixtureProject: ProjectConfig = {
  name: "web",
  localesDir: "locales",
  sourceLanguage: "en",
  fileStructure: "{lang}/{namespace}.json",
  format: { type: "json", nested: false, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_one", "_other"] },
  validation: { placeholders: [], allowHtml: false },
  branchPrefix: "",
  languageNames: {},
};

const file = (language: string, namespace: string, data: Record<string, string>): LocaleFile => ({
  language,
  namespace,
  path: `locales/${language}/${namespace}.json`,
  contents: JSON.stringify(data),
  lastModified: "",
});

export const fixtureFiles: LocaleFile[] = [
  file("en", "common", { "cta.label": "Buy now", greeting: "Hello", items_one: "{{count}} item", items_other: "{{count}} items" }),
  file("de", "common", { "cta.label": "Jetzt kaufen", greeting: "", items_one: "{{count}} Artikel" }),
  file("fr", "common", { greeting: "Bonjour" }),
  file("en", "pricing", { title: "Pricing", "plan.pro": "Pro plan" }),
  file("de", "pricing", { title: "Preise" }),
];

export const fixtureModel = buildLocaleModel(fixtureFiles, fixtureProject);

export interface ActionLog {
  calls: [string, ...unknown[]][];
}

export interface ContextOptions {
  drafts?: Record<string, string>;
  deletions?: string[];
  targetLanguage?: string;
  showAllLanguages?: boolean;
  filteredRowIds?: string[];
  prNumber?: number | null;
  prChangedRowIds?: string[];
  viewedRowIds?: string[];
  removedRows?: { rowId: string; baseValues: [string, string][] }[];
  prompts?: EditorChatContext["prompts"];
  viewportRowIds?: string[] | null;
  selection?: EditorChatContext["selection"];
  searchQuery?: string;
  aiSuggestBatch?: (req: BatchSuggestRequest) => Promise<{ texts: string[] }>;
  /** Another model than the fixture's, rows and listed rows taken from it. */
  model?: LocaleModel;
}

/** A context over the fixture project; every action call is recorded in `log`. */
export function fixtureContext(options: ContextOptions = {}): { ctx: EditorChatContext; log: ActionLog; drafts: Map<string, string> } {
  const drafts = new Map(Object.entries(options.drafts ?? {}));
  const model = options.model ?? fixtureModel;
  const rows: readonly Row[] = newKeyRows(model, drafts, "en");
  const filtered = options.filteredRowIds ? rows.filter((r) => options.filteredRowIds!.includes(r.rowId)) : rows;
  const prNumber = options.prNumber ?? null;
  const log: ActionLog = { calls: [] };
  const deletions = new Set(options.deletions ?? []);
  // The writes check what the screen's do, against the drafts map as the test changes it.
  const writes = testScopeWrites(model, {
    drafts: () => drafts,
    deletions: () => deletions,
    commit: (payload) => log.calls.push(["setDraft", payload]),
    revert: (cell) => log.calls.push(["revertDraft", cell]),
  });
  const view: EditorChatContext["view"] = {
    targetLanguage: options.targetLanguage ?? "de",
    showAllLanguages: options.showAllLanguages ?? false,
    filterChip: "all",
    searchQuery: options.searchQuery ?? "",
    namespaces: [],
  };
  const ctx: EditorChatContext = {
    scope: { repo: "hello", branch: "main", project: "web", prNumber },
    project: fixtureProject,
    model,
    rows,
    filteredRows: filtered,
    prChangedRowIds: prNumber !== null ? new Set(options.prChangedRowIds ?? []) : null,
    viewedRowIds: prNumber !== null ? new Set(options.viewedRowIds ?? []) : null,
    removedRows:
      prNumber !== null ? (options.removedRows ?? []).map((r) => ({ rowId: r.rowId, baseValues: new Map(r.baseValues) })) : null,
    drafts,
    deletions,
    prompts: options.prompts ?? {},
    view,
    actions: {
      setDraft: ({ value, baseline: _baseline, ...cell }) => writeOnce(writes, (writer) => writer.write(cell, value, null)),
      revertDraft: (cell) => writeOnce(writes, (writer) => writer.revert(cell)),
      draftOf: (cell) => drafts.get(formatCellKey(cell)),
      authorOf: () => "user",
      savedOf: (cell) => cellContextOf(cell, model, drafts)?.baseline,
      viewNow: () => ({ ...view, namespaces: [...view.namespaces] }),
      claimCells: (cells) => cells.length,
      startWriter: () => writes.start("chat"),
      mark: () => writes.mark(),
      setView: (changes: ChatViewChanges) => {
        log.calls.push(["setView", changes]);
      },
      setViewed: (rowIds, viewed) => {
        log.calls.push(["setViewed", [...rowIds], viewed]);
      },
      restoreRemoved: (items) => {
        log.calls.push(["restoreRemoved", [...items]]);
        return items.map(() => null);
      },
      aiSuggestBatch:
        options.aiSuggestBatch ??
        (async (req) => {
          log.calls.push(["aiSuggestBatch", req]);
          return { texts: req.items.map((i) => `[${req.targetLang}] ${i.sourceText}`) };
        }),
    },
    selection: options.selection ?? null,
    viewportRowIds: options.viewportRowIds === undefined ? null : options.viewportRowIds,
  };
  return { ctx, log, drafts };
}
