// The chat tools that change the editor. Every change goes through the editor's own actions and
// lands as a draft, a view change or a viewed mark; nothing here writes files.
import { z } from "zod";
import { MAX_CELLS_PER_TURN, type ChatWriteRefusal, type EditorChatContext, type RestoreItem } from "@/ai/chat/editorChatContext";
import { parseCellKey } from "@/locale/cellKeys";
import type { Row } from "@/locale/localeModel";
import { filterChipSchema } from "@/settings/schema";
import type { ChatViewChanges } from "@/ai/chat/editorChatContext";
import { PR_MODE_OFF_REMOVED_NOTE } from "./readTools";
import { boolean, keyList, keyParameter, object, objectList, text } from "./toolSchemas";
import { cellValueWithDrafts, deletionRowIds, removedKeyCells, rowsById } from "./toolShared";
import { tool } from "./toolTypes";

export interface WriteTarget {
  key: string;
  language: string;
  variant?: string;
}

export interface Rejection {
  key: string;
  language?: string;
  reason: string;
}

export type TargetCheck = { ok: true; row: Row; variantSuffix?: string } | { ok: false; reason: string };

/** Whether a chat write may address this cell, and why not. */
export function checkWriteTarget(
  ctx: Pick<EditorChatContext, "model">,
  byId: ReadonlyMap<string, Row>,
  deletionRows: ReadonlySet<string>,
  item: WriteTarget,
): TargetCheck {
  const { key, language, variant } = item;
  const row = byId.get(key);
  if (!row) return { ok: false, reason: `Unknown key "${key}". Use search_keys or get_keys to find the exact key first.` };
  if (!ctx.model.languages.includes(language)) {
    return { ok: false, reason: `Unknown language "${language}". This project has: ${ctx.model.languages.join(", ")}.` };
  }
  if (deletionRows.has(key)) return { ok: false, reason: deletionReason(key) };
  if (row.isPluralGroup) {
    // Only the forms the grid shows in this language take a value there, as in the grid.
    const forms = row.variants.filter((v) => v.values.has(language)).map((v) => v.suffix);
    const suffixes = forms.join(", ");
    if (variant === undefined) {
      if (row.ownKey) return { ok: true, row };
      return { ok: false, reason: `"${key}" is a plural key. Name the variant to write: ${suffixes}.` };
    }
    if (!row.variants.some((v) => v.suffix === variant)) {
      return { ok: false, reason: `Unknown plural variant "${variant}" for "${key}". Available: ${suffixes}.` };
    }
    if (!forms.includes(variant)) {
      return { ok: false, reason: `"${language}" has no "${variant}" form: its plural rules use ${suffixes} for "${key}".` };
    }
    return { ok: true, row, variantSuffix: variant };
  }
  if (variant !== undefined) return { ok: false, reason: `"${key}" is not a plural key, so it has no variants.` };
  return { ok: true, row };
}

const deletionReason = (key: string) =>
  `"${key}" is marked for deletion. Writing to it would silently cancel the deletion — the user has to undo that in the table first.`;

/** Why the editor refused a chat write that passed the target check. */
function refusalReason(refusal: ChatWriteRefusal, key: string): string {
  switch (refusal) {
    case "capped":
      return WRITE_CAP_REASON;
    case "editing":
      return `The user is typing in this cell of "${key}" right now; it was left as they have it.`;
    case "deletion":
      return deletionReason(key);
    case "cancelled":
      return "The editor has left this project, branch or its drafts were discarded; nothing was written.";
    case "changed":
    case "source-changed":
      return "The cell changed while this was being written; nothing was written.";
  }
}

export const MAX_REPLACED_LISTED = 10;

/** Refused writes past the cap that one answer's set_translations, revert_drafts and overwriting translations share. */
export const WRITE_CAP_REASON = `Not written: one answer changes at most ${MAX_CELLS_PER_TURN} cells. Tell the user what was written and ask before changing more.`;

export interface ReplacedDraft {
  key: string;
  language: string;
  variant?: string;
  previous: string;
}

/** Counts drafts a chat write replaced and keeps the first ten, so the earlier text can be restored. */
export function replacedDraftsTracker() {
  let count = 0;
  const listed: ReplacedDraft[] = [];
  return {
    note(entry: ReplacedDraft) {
      count++;
      if (listed.length < MAX_REPLACED_LISTED) listed.push(entry);
    },
    result: () => ({ replacedDrafts: count, replaced: listed }),
  };
}

const itemTarget = (key: string, language: string, variantSuffix?: string): WriteTarget => ({
  key,
  language,
  ...(variantSuffix !== undefined ? { variant: variantSuffix } : {}),
});

export const setTranslations = tool({
  name: "set_translations",
  description:
    "Write values into named language columns. Each write becomes a draft in the editor — the user sees it in the table and decides whether to save it; nothing touches the repository here. Items are applied independently: unknown keys or languages come back in `rejected` while the rest go through.",
  parameters: object(
    {
      items: objectList(
        "One entry per cell to write.",
        object(
          {
            key: keyParameter,
            language: text('Language folder name, e.g. "de".'),
            value: text("The text to put in the cell."),
            variant: text('Plural variant suffix (e.g. "_one", "_other"). Required for plural keys, forbidden otherwise.'),
          },
          ["key", "language", "value"],
        ),
      ),
    },
    ["items"],
  ),
  validator: z.object({
    items: z.array(z.object({ key: z.string(), language: z.string(), value: z.string(), variant: z.string().optional() })),
  }),
  run(ctx, args) {
    const byId = rowsById(ctx.rows);
    const deletionRows = deletionRowIds(ctx.deletions);
    const writes: (WriteTarget & { value: string })[] = [];
    const rejected: Rejection[] = [];
    const replaced = replacedDraftsTracker();
    for (const item of args.items) {
      const check = checkWriteTarget(ctx, byId, deletionRows, item);
      if (!check.ok) {
        rejected.push({ key: item.key, language: item.language, reason: check.reason });
        continue;
      }
      const target = check.row.values.get(item.language);
      if (check.variantSuffix === undefined && target?.kind === "blocked") {
        rejected.push({ key: item.key, language: item.language, reason: `"${item.key}" can't hold a text in "${item.language}": ${target.reason}` });
        continue;
      }
      const cell = cellValueWithDrafts(check.row, item.language, ctx.drafts, check.variantSuffix);
      const refused = ctx.actions.setDraft({
        language: item.language,
        rowId: check.row.rowId,
        ...(check.variantSuffix !== undefined ? { variantSuffix: check.variantSuffix } : {}),
        value: item.value,
        baseline: cell.baseline,
      });
      if (refused) {
        rejected.push({ key: item.key, language: item.language, reason: refusalReason(refused, item.key) });
        continue;
      }
      if (cell.drafted && cell.value !== item.value) {
        replaced.note({ ...itemTarget(item.key, item.language, check.variantSuffix), previous: cell.value });
      }
      writes.push({ ...itemTarget(check.row.rowId, item.language, check.variantSuffix), value: item.value });
    }
    return {
      applied: writes.length,
      writes,
      rejected,
      ...replaced.result(),
      note: "Written as drafts in the editor. Nothing reaches the repo until the user saves.",
    };
  },
});

export const revertDrafts = tool({
  name: "revert_drafts",
  description: "Drop pending drafts for named cells so they show their saved value again. A cell with no draft is reported as a no-op.",
  parameters: object(
    {
      items: objectList(
        "One entry per cell to revert.",
        object(
          { key: keyParameter, language: text("Language folder name."), variant: text("Plural variant suffix, if any.") },
          ["key", "language"],
        ),
      ),
    },
    ["items"],
  ),
  validator: z.object({ items: z.array(z.object({ key: z.string(), language: z.string(), variant: z.string().optional() })) }),
  run(ctx, args) {
    const byId = rowsById(ctx.rows);
    const deletionRows = deletionRowIds(ctx.deletions);
    const restored: (WriteTarget & { previous: string })[] = [];
    const noop: WriteTarget[] = [];
    const rejected: Rejection[] = [];
    for (const item of args.items) {
      const check = checkWriteTarget(ctx, byId, deletionRows, item);
      if (!check.ok) {
        rejected.push({ key: item.key, language: item.language, reason: check.reason });
        continue;
      }
      const target = itemTarget(item.key, item.language, check.variantSuffix);
      const cell = cellValueWithDrafts(check.row, item.language, ctx.drafts, check.variantSuffix);
      if (!cell.drafted) {
        noop.push(target);
        continue;
      }
      const refused = ctx.actions.revertDraft({
        language: item.language,
        rowId: check.row.rowId,
        ...(check.variantSuffix !== undefined ? { variantSuffix: check.variantSuffix } : {}),
      });
      if (refused) rejected.push({ key: item.key, language: item.language, reason: refusalReason(refused, item.key) });
      else restored.push({ ...target, previous: cell.value });
    }
    return { reverted: restored.length, restored, noop, rejected };
  },
});

export const setEditorView = tool({
  name: "set_editor_view",
  description:
    "Change what the table shows: which language column, which filter, the search box, the namespace scope. Use it when the user asks to see something — it moves the table they're looking at, which is faster than describing rows in prose.",
  parameters: object({
    language: text('Language folder name to focus, or "all" for every-language mode.'),
    filter: text("Which filter chip to select.", ["all", "translated", "untranslated", "modified"]),
    search: text('Text for the search box; "" clears it.'),
    namespace: text('Namespace to scope to, or "all" to clear the scope.'),
    removedSection: text('Fold the "removed in this PR" section away once the user is done with it, or open it again.', [
      "expanded",
      "collapsed",
    ]),
  }),
  validator: z.object({
    language: z.string().optional(),
    filter: z.string().optional(),
    search: z.string().optional(),
    namespace: z.string().optional(),
    removedSection: z.string().optional(),
  }),
  run(ctx, args) {
    const applied: ChatViewChanges = {};
    const rejected: Rejection[] = [];
    if (args.language !== undefined) {
      if (args.language === "all") applied.showAllLanguages = true;
      else if (ctx.model.languages.includes(args.language)) {
        applied.targetLanguage = args.language;
        applied.showAllLanguages = false;
      } else {
        rejected.push({
          key: "language",
          reason: `Unknown language "${args.language}". This project has: ${ctx.model.languages.join(", ")}.`,
        });
      }
    }
    if (args.filter !== undefined) {
      const chip = filterChipSchema.safeParse(args.filter);
      if (chip.success) applied.filterChip = chip.data;
      else rejected.push({ key: "filter", reason: `Unknown filter "${args.filter}". Use one of: all, translated, untranslated, modified.` });
    }
    if (args.search !== undefined) applied.searchQuery = args.search;
    if (args.removedSection !== undefined) applied.removedSectionCollapsed = args.removedSection === "collapsed";
    if (args.namespace !== undefined) {
      const namespaces = [...new Set(ctx.rows.map((r) => r.namespace))].sort();
      if (args.namespace === "all") applied.namespaces = [];
      else if (namespaces.includes(args.namespace)) applied.namespaces = [args.namespace];
      else {
        rejected.push({
          key: "namespace",
          reason: `Unknown namespace "${args.namespace}". This project has: ${namespaces.join(", ")}.`,
        });
      }
    }
    if (Object.keys(applied).length > 0) ctx.actions.setView(applied);
    return { applied, rejected };
  },
});

export const setKeysViewed = tool({
  name: "set_keys_viewed",
  description:
    'Mark keys as reviewed in PR mode — the same "Viewed" state the row chips show, persisted per PR scope. Name keys to mark just those; omit `keys` to mark every key the filters leave in the table. Pass `viewed: false` to take the mark off. Use it when the user says they are done with something, or after you have checked it and they ask you to record that.',
  parameters: object({
    keys: keyList("Keys to mark. Omit to apply to every key in the filtered set."),
    viewed: boolean("True to mark as viewed (default), false to unmark."),
  }),
  validator: z.object({ keys: z.array(z.string()).optional(), viewed: z.boolean().optional() }),
  run(ctx, args) {
    if (ctx.scope.prNumber === null) return { prMode: false, note: "PR mode is not active, so there is nothing to mark viewed." };
    const viewed = args.viewed ?? true;
    const rejected: Rejection[] = [];
    let keys: string[];
    if (!args.keys || args.keys.length === 0) keys = ctx.filteredRows.map((r) => r.rowId);
    else {
      const byId = rowsById(ctx.rows);
      keys = [];
      for (const key of args.keys) {
        if (byId.has(key)) keys.push(key);
        else rejected.push({ key, reason: "No such key in this project." });
      }
    }
    if (keys.length > 0) ctx.actions.setViewed(keys, viewed);
    return { prMode: true, viewed, changed: keys.length, keys, rejected };
  },
});

export const restoreRemovedKeys = tool({
  name: "restore_removed_keys",
  description:
    "Bring back the value a removed key had before this PR, as a draft the user reviews and saves. Restores every language the key had a value in unless you name languages. Nothing reaches the repository here — it is the same action as the table's Restore old button.",
  parameters: object({
    keys: keyList("Removed keys to restore. Omit to restore every key the PR removed."),
    languages: { type: "array", items: { type: "string" }, description: "Language folder names to restore. Omit for every language that had one." },
  }),
  validator: z.object({ keys: z.array(z.string()).optional(), languages: z.array(z.string()).optional() }),
  run(ctx, args) {
    if (ctx.scope.prNumber === null || ctx.removedRows === null) return { prMode: false, note: PR_MODE_OFF_REMOVED_NOTE };
    const keyFilter = args.keys && args.keys.length > 0 ? new Set(args.keys) : null;
    const languageFilter = args.languages && args.languages.length > 0 ? new Set(args.languages) : null;
    const seen: string[] = [];
    const items: RestoreItem[] = [];
    for (const removed of ctx.removedRows) {
      if (keyFilter && !keyFilter.has(removed.rowId)) continue;
      seen.push(removed.rowId);
      for (const language of removed.baseValues.keys()) {
        if (languageFilter && !languageFilter.has(language)) continue;
        for (const { cellKey, value } of removedKeyCells(removed, language)) {
          const { variantSuffix } = parseCellKey(cellKey);
          items.push({ rowId: removed.rowId, language, ...(variantSuffix ? { variantSuffix } : {}), value });
        }
      }
    }
    const rejected: Rejection[] = (args.keys ?? [])
      .filter((key) => !seen.includes(key))
      .map((key) => ({ key, reason: "This PR did not remove that key." }));
    const refusals = items.length > 0 ? ctx.actions.restoreRemoved(items) : [];
    items.forEach((item, i) => {
      const refused = refusals[i];
      if (refused) rejected.push({ key: item.rowId, language: item.language, reason: refusalReason(refused, item.rowId) });
    });
    return { prMode: true, restored: items.length - refusals.filter(Boolean).length, keys: seen, rejected };
  },
});
