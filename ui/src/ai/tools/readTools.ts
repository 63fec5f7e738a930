// The chat tools that only read the editor, and the question tool.
import { z } from "zod";
import { askUserQuestion } from "@/ai/chat/askUser";
import { parseCellKey } from "@/locale/cellKeys";
import { rowKeyOf } from "@/locale/cellQueries";
import { buildPromptContext } from "@/lib/languageNames";
import { keyList, languagesParameter, limitParameter, object, objectList, text } from "./toolSchemas";
import {
  hasEmptyCell,
  keyBrief,
  keyRecord,
  removedKeyCells,
  resolveLanguages,
  resolveLimit,
  rowsById,
  savedValue,
  sourceText,
} from "./toolShared";
import { tool } from "./toolTypes";

const optionalLimit = z.number().optional();
const optionalLanguages = z.array(z.string()).optional();

const sortedLanguagesWithPrompt = (prompts: { languagePrompts?: Record<string, string> }) =>
  Object.keys(prompts.languagePrompts ?? {}).sort();
const hasRepoPrompt = (prompts: { systemPrompt?: string }) => (prompts.systemPrompt ?? "").trim() !== "";

export const getProjectOverview = tool({
  name: "get_project_overview",
  description:
    "Where the conversation is: repository, branch, project, active pull request, languages, namespaces, and four separate counts — keys in the project, keys the PR changed (in PR mode), keys the filters leave in the table, and keys actually scrolled into view. Also the pending draft and deletion counts and the active filters. Call this first when you need bearings.",
  parameters: object({}),
  validator: z.record(z.unknown()),
  run(ctx) {
    const { scope, model, view } = ctx;
    const prMode = scope.prNumber !== null;
    const viewport = ctx.viewportRowIds ?? null;
    return {
      repo: scope.repo,
      branch: scope.branch,
      project: scope.project,
      prNumber: scope.prNumber,
      sourceLanguage: model.sourceLanguage,
      targetLanguages: model.languages.filter((l) => l !== model.sourceLanguage),
      namespaces: [...new Set(ctx.rows.map((r) => r.namespace))].sort(),
      keyCount: ctx.rows.length,
      filteredKeyCount: ctx.filteredRows.length,
      onScreenKeyCount: viewport === null ? "unknown" : viewport.length,
      ...(prMode && ctx.prChangedRowIds ? { prChangedKeyCount: ctx.prChangedRowIds.size } : {}),
      ...(prMode && ctx.removedRows ? { prRemovedKeyCount: ctx.removedRows.length } : {}),
      ...(prMode && ctx.viewedRowIds ? { viewedKeyCount: ctx.viewedRowIds.size } : {}),
      draftCount: ctx.drafts.size,
      deletionCount: ctx.deletions.size,
      selectedCell: ctx.selection ?? null,
      parseErrorCount: model.parseErrors.length,
      hasRepoSystemPrompt: hasRepoPrompt(ctx.prompts),
      languagesWithPrompt: sortedLanguagesWithPrompt(ctx.prompts),
      view: {
        targetLanguage: view.targetLanguage,
        showAllLanguages: view.showAllLanguages,
        filter: view.filterChip,
        searchQuery: view.searchQuery,
        namespaces: [...view.namespaces],
        ...(prMode ? { narrowedToPr: `PR #${scope.prNumber} — the table shows only the keys it changed` } : {}),
      },
    };
  },
});

export const askUser = tool({
  name: "ask_user",
  description:
    'Put one question to the user and stop. Use it when the request has more than one reasonable reading and the readings lead to different work — which language, which keys, whether to overwrite — rather than picking one and hoping. Get your bearings first so the options are concrete ("es — the column they have open, 13 untranslated"). The turn ends here: their answer arrives as the next message, so do not ask about anything a read tool could tell you.',
  parameters: object(
    {
      question: text("One short question, in the language the user is writing in."),
      options: objectList(
        "Up to six answers to offer as buttons. Omit when the answer is open-ended.",
        object(
          {
            label: text('What the button reads, e.g. "Spanish".'),
            value: text("What clicking it sends. Defaults to the label."),
            detail: text('One short line of context under the label, e.g. "13 untranslated".'),
          },
          ["label"],
        ),
      ),
    },
    ["question"],
  ),
  validator: z.object({
    question: z.string(),
    options: z.array(z.object({ label: z.string(), value: z.string().optional(), detail: z.string().optional() })).optional(),
  }),
  run(_ctx, args) {
    const read = askUserQuestion(args);
    if (!read) return { error: "ask_user needs a question. Ask one, or answer without asking." };
    const dropped = (args.options?.length ?? 0) - read.options.length;
    return {
      asked: true,
      question: read.question,
      options: read.options.map((o, i) => ({ number: i + 1, text: o.text })),
      ...(dropped > 0 ? { droppedOptions: dropped } : {}),
      note: "The question is on screen. The turn ends here; the user answers in their next message — and a reply of just a number is the option with that number.",
    };
  },
});

export const getTranslationPrompts = tool({
  name: "get_translation_prompts",
  description:
    "The AI translation guidance configured for this repository in `.translations.json`: the repo-wide prompt and the per-language prompts. Use it to explain why a translation reads the way it does, or to follow the repo's rules when you write one yourself.",
  parameters: object({
    language: text('Language folder name whose own prompt you want, e.g. "it". Omit to get the repo-wide prompt and the list of languages that have one.'),
  }),
  validator: z.object({ language: z.string().optional() }),
  run(ctx, args) {
    const repoPrompt = (ctx.prompts.systemPrompt ?? "").trim();
    let language = null;
    if (args.language !== undefined) {
      const context = buildPromptContext(ctx.prompts, ctx.project, args.language);
      language = { code: args.language, name: context.targetLangName ?? null, prompt: context.languagePrompt ?? null };
    }
    return {
      repoSystemPrompt: repoPrompt === "" ? null : repoPrompt,
      languagesWithPrompt: sortedLanguagesWithPrompt(ctx.prompts),
      language,
    };
  },
});

interface Change {
  kind: "draft" | "deletion";
  key: string;
  keyPath: string;
  namespace: string;
  language: string;
  variant?: string;
  baseline: string | null;
  value: string | null;
}

export const listChangedTranslations = tool({
  name: "list_changed_translations",
  description:
    'Everything the user has changed but not yet saved: per cell, the key, language, plural variant, the value on disk and the drafted value. Pending deletions are included with kind "deletion". Use it for "what did I change?" and as the starting point for reviewing or verifying the translations the user has made — those live in drafts, not on disk.',
  parameters: object({ language: text("Only report changes in this language folder."), limit: limitParameter }),
  validator: z.object({ language: z.string().optional(), limit: optionalLimit }),
  run(ctx, args) {
    const changes: Change[] = [];
    const collect = (kind: Change["kind"], cellKey: string, draft: string | null | undefined) => {
      const cell = parseCellKey(cellKey);
      if (cell.rowId === "") return;
      const row = ctx.model.byRowId.get(cell.rowId);
      const key = rowKeyOf(ctx.model, cell.rowId);
      changes.push({
        kind,
        key: cell.rowId,
        keyPath: key ? key.keyPath : cell.rowId,
        namespace: key ? key.namespace : "",
        language: cell.language,
        ...(cell.variantSuffix !== undefined ? { variant: cell.variantSuffix } : {}),
        baseline: row ? savedValue(row, cell.language, cell.variantSuffix) : null,
        value: kind === "draft" ? (draft ?? "") : null,
      });
    };
    for (const [key, value] of ctx.drafts) collect("draft", key, value);
    for (const key of ctx.deletions) collect("deletion", key, null);
    const kept = args.language === undefined ? changes : changes.filter((c) => c.language === args.language);
    kept.sort((a, b) => a.key.localeCompare(b.key) || a.language.localeCompare(b.language));
    const limit = resolveLimit(args.limit);
    const shown = kept.slice(0, limit);
    return {
      totalDrafts: kept.filter((c) => c.kind === "draft").length,
      totalDeletions: kept.filter((c) => c.kind === "deletion").length,
      returned: shown.length,
      limit,
      changes: shown,
      note: "Changes are drafts in the editor. Nothing is written to the repo until the user saves.",
    };
  },
});

export const searchKeys = tool({
  name: "search_keys",
  description:
    'Find keys by substring across the WHOLE project, matched against the key id, the namespace and the translated values (drafts included). Use it to turn a description like "the CTA on the pricing page" into exact key ids. Each match reports `inFilteredSet`: whether the current filters and PR mode leave it in the table at all — use list_filtered_keys for "what am I looking at".',
  parameters: object(
    {
      query: text("Case-insensitive substring. Pass an empty string to list keys."),
      languages: languagesParameter,
      namespace: text("Restrict to one namespace."),
      limit: limitParameter,
    },
    ["query"],
  ),
  validator: z.object({ query: z.string(), languages: optionalLanguages, namespace: z.string().optional(), limit: optionalLimit }),
  run(ctx, args) {
    const languages = resolveLanguages(ctx, args.languages);
    const query = args.query.trim().toLowerCase();
    const filtered = new Set(ctx.filteredRows.map((r) => r.rowId));
    const candidates = args.namespace === undefined ? ctx.rows : ctx.rows.filter((r) => r.namespace === args.namespace);
    const matches = [];
    for (const row of candidates) {
      const record = keyRecord(row, languages, ctx.drafts);
      if (query !== "" && !recordMatches(record, query)) continue;
      matches.push({ ...record, inFilteredSet: filtered.has(row.rowId) });
    }
    const limit = resolveLimit(args.limit);
    const shown = matches.slice(0, limit);
    return {
      query: args.query,
      languages,
      totalMatches: matches.length,
      filteredMatches: matches.filter((m) => m.inFilteredSet).length,
      returned: shown.length,
      limit,
      matches: shown,
    };
  },
});

function recordMatches(record: ReturnType<typeof keyRecord>, query: string): boolean {
  if (record.key.toLowerCase().includes(query) || record.namespace.toLowerCase().includes(query)) return true;
  const texts = [...Object.values(record.values), ...Object.values(record.variants ?? {}).flatMap((v) => Object.values(v))];
  return texts.some((t) => t.toLowerCase().includes(query));
}

export const getKeys = tool({
  name: "get_keys",
  description:
    "Every language value for specific keys, drafts applied, with plural variants broken out. For a language with a pending draft, `saved` also reports the value currently on disk — the difference is what saving would write. Keys that do not exist come back in `notFound` rather than failing the call.",
  parameters: object({ keys: keyList("Exact key ids to read."), languages: languagesParameter }, ["keys"]),
  validator: z.object({ keys: z.array(z.string()), languages: optionalLanguages }),
  run(ctx, args) {
    const languages = args.languages === undefined ? [...ctx.model.languages] : resolveLanguages(ctx, args.languages);
    const byId = rowsById(ctx.rows);
    const found = [];
    const notFound: string[] = [];
    for (const key of args.keys) {
      const row = byId.get(key);
      if (!row) {
        notFound.push(key);
        continue;
      }
      const record = keyRecord(row, languages, ctx.drafts);
      if (record.drafted.length === 0) {
        found.push(record);
        continue;
      }
      const saved: Record<string, string> = {};
      for (const language of record.drafted) saved[language] = savedValue(row, language);
      found.push({ ...record, saved });
    }
    return { languages, found, notFound };
  },
});

export const listFilteredKeys = tool({
  name: "list_filtered_keys",
  description:
    'The keys the table lists right now, in order — after PR narrowing, the namespace scope, the search box and the status chip. This is the answer to "which keys have I filtered to?", usually a much smaller set than the project. It is NOT the same as what the user can see: each key carries an `onScreen` flag for that, and `totalOnScreen` counts them.',
  parameters: object({ limit: limitParameter }),
  validator: z.object({ limit: optionalLimit }),
  run(ctx, args) {
    const limit = resolveLimit(args.limit);
    const viewport = ctx.viewportRowIds ?? null;
    const inView = viewport === null ? null : new Set(viewport);
    const prMode = ctx.scope.prNumber !== null;
    const keys = ctx.filteredRows.slice(0, limit).map((row) => ({
      ...keyBrief(row),
      ...(inView ? { onScreen: inView.has(row.rowId) } : {}),
      sourceText: sourceText(ctx, row),
    }));
    return {
      totalFiltered: ctx.filteredRows.length,
      returned: keys.length,
      limit,
      ...(inView === null ? { onScreenNote: "The table has not reported its scroll position yet." } : { totalOnScreen: inView.size }),
      ...(prMode ? { note: `PR mode: the table is narrowed to the ${ctx.prChangedRowIds?.size ?? 0} keys this PR changed.` } : {}),
      keys,
    };
  },
});

export const listUntranslated = tool({
  name: "list_untranslated",
  description:
    "Keys with no value in one language — empty, missing, or cleared by a draft. Plural keys count as untranslated when any variant is missing.",
  parameters: object(
    { language: text('Language folder name, e.g. "de".'), namespace: text("Restrict to one namespace."), limit: limitParameter },
    ["language"],
  ),
  validator: z.object({ language: z.string(), namespace: z.string().optional(), limit: optionalLimit }),
  run(ctx, args) {
    if (!ctx.model.languages.includes(args.language)) {
      return { error: `Unknown language "${args.language}". This project has: ${ctx.model.languages.join(", ")}.` };
    }
    const rows = ctx.rows.filter(
      (r) => (args.namespace === undefined || r.namespace === args.namespace) && hasEmptyCell(r, args.language, ctx.drafts),
    );
    const limit = resolveLimit(args.limit);
    const keys = rows.slice(0, limit).map((row) => ({ ...keyBrief(row), sourceText: sourceText(ctx, row) }));
    return { language: args.language, totalMissing: rows.length, returned: keys.length, limit, keys };
  },
});

export const PR_MODE_OFF_REMOVED_NOTE = "PR mode is not active, so nothing has been removed by a PR.";

export const listRemovedKeys = tool({
  name: "list_removed_keys",
  description:
    'The keys this pull request removed, with the value each language held before the removal, and whether a restore is already drafted. Use it to answer "what did this PR delete?" and as the input to restore_removed_keys.',
  parameters: object({ limit: limitParameter }),
  validator: z.object({ limit: optionalLimit }),
  run(ctx, args) {
    if (ctx.scope.prNumber === null || ctx.removedRows === null) return { prMode: false, note: PR_MODE_OFF_REMOVED_NOTE };
    const limit = resolveLimit(args.limit);
    const keys = ctx.removedRows.slice(0, limit).map((removed) => ({
      key: removed.rowId,
      languages: [...removed.baseValues].map(([language, wasValue]) => {
        const cells = removedKeyCells(removed, language);
        return { language, wasValue, restored: cells.length > 0 && cells.every((cell) => ctx.drafts.has(cell.cellKey)) };
      }),
    }));
    return { prMode: true, totalRemoved: ctx.removedRows.length, returned: keys.length, keys };
  },
});

