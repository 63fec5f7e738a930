// ai_translate_keys: the chat's way into the bulk translation engine. Results land as drafts.
import { z } from "zod";
import { bulkCellRef, bulkCellSeen, collectBulkCells, runBulkTranslation } from "@/ai/bulk/bulkTranslation";
import type { Row } from "@/editor/model/localeModel";
import { boolean, keyList, object } from "./toolSchemas";
import { deletionRowIds, rowsById } from "./toolShared";
import { tool } from "./toolTypes";
import { replacedDraftsTracker, type Rejection } from "./writeTools";

export const MAX_LISTED_ERRORS = 10;

export const aiTranslateKeys = tool({
  name: "ai_translate_keys",
  description:
    "Translate keys into languages using the repository's own translation prompts and placeholder rules — the same path the Bulk AI panel uses. Results land as drafts. Prefer this over writing a translation by hand. Pass every key and language in one call, however many that is: the engine batches them itself, and splitting the work across calls costs the same and spends your step budget. Omit `keys` to translate the whole filtered set — every key the table lists, not the ones scrolled into view and not the whole project — which is also how you translate a table longer than one page of read results.",
  parameters: object(
    {
      keys: keyList("Exact key ids to translate. Omit to translate the whole filtered set."),
      languages: { type: "array", items: { type: "string" }, description: "Target language folder names. The source language is not allowed." },
      overwrite: boolean("Replace cells that already have a value. Default false, which only fills gaps."),
    },
    ["languages"],
  ),
  validator: z.object({ keys: z.array(z.string()).optional(), languages: z.array(z.string()), overwrite: z.boolean().optional() }),
  async run(ctx, args, signal) {
    const deletionRows = deletionRowIds(ctx.deletions);
    const rejected: Rejection[] = [];
    const named = args.keys !== undefined && args.keys.length > 0;
    const scope = named ? "named" : "filtered";
    let rows: Row[];
    if (!named) rows = ctx.filteredRows.filter((r) => !deletionRows.has(r.rowId));
    else {
      const byId = rowsById(ctx.rows);
      rows = [];
      for (const key of args.keys ?? []) {
        const row = byId.get(key);
        if (!row) rejected.push({ key, reason: `Unknown key "${key}".` });
        else if (deletionRows.has(key)) rejected.push({ key, reason: `"${key}" is marked for deletion.` });
        else rows.push(row);
      }
    }
    const { sourceLanguage, languages: modelLanguages } = ctx.model;
    const languages: string[] = [];
    for (const language of args.languages) {
      if (language === sourceLanguage) rejected.push({ key: language, reason: "That is the source language; nothing to translate." });
      else if (!modelLanguages.includes(language)) rejected.push({ key: language, reason: `Unknown language "${language}".` });
      else languages.push(language);
    }
    const cells = collectBulkCells({
      rows,
      sourceLanguage,
      selectedLanguages: languages,
      drafts: ctx.drafts,
      overwrite: args.overwrite ?? false,
    });
    if (cells.length === 0) {
      return {
        scope,
        keysResolved: rows.length,
        requested: 0,
        translated: 0,
        failed: 0,
        rejected,
        note: "Nothing to translate — every target cell already has a value (pass overwrite: true to replace) or the source text is empty.",
      };
    }
    // The run writes through the screen's actions as they are when each answer lands.
    const writer = ctx.actions.startWriter();
    const mark = ctx.actions.mark();
    const replaced = replacedDraftsTracker();
    const run = runBulkTranslation(
      { cells, project: ctx.project, sourceLang: sourceLanguage, prompts: ctx.prompts },
      {
        aiSuggestBatch: ctx.actions.aiSuggestBatch,
        writeMany: (answers) => {
          const refusals = writer.writeMany(answers.map(({ cell, value }) => ({ cell: bulkCellRef(cell), value, seen: bulkCellSeen(cell, mark) })));
          answers.forEach(({ cell, value }, i) => {
            if (refusals[i] !== null || cell.currentTargetText === cell.baseline || cell.currentTargetText === value) return;
            replaced.note({
              key: cell.rowId,
              language: cell.language,
              ...(cell.variantSuffix ? { variant: cell.variantSuffix } : {}),
              previous: cell.currentTargetText,
            });
          });
          return refusals;
        },
        signal,
      },
    );
    writer.signal.addEventListener("abort", run.cancel, { once: true });
    const progress = await run.promise.finally(writer.finish);
    return {
      scope,
      keysResolved: rows.length,
      requested: cells.length,
      translated: progress.done,
      failed: progress.failed,
      rejected,
      errors: progress.errors.slice(0, MAX_LISTED_ERRORS).map((e) => ({ key: e.rowId, language: e.language, message: e.message })),
      ...replaced.result(),
      cancelled: progress.cancelled,
      note: "Translations landed as drafts. The user reviews them in the table before saving.",
    };
  },
});
