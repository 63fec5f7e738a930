// ai_translate_keys: the chat's way into the bulk translation engine. Results land as drafts.
import { z } from "zod";
import { bulkCellRef, bulkCellSeen, collectBulkCells, runBulkTranslation } from "@/ai/bulk/bulkTranslation";
import type { Row } from "@/locale/localeModel";
import { boolean, keyList, object } from "./toolSchemas";
import { deletionRowIds, rowsById } from "./toolShared";
import { tool } from "./toolTypes";
import { replacedDraftsTracker, type Rejection } from "./writeTools";
import { MAX_CELLS_PER_TURN } from "@/ai/chat/editorChatContext";

export const MAX_LISTED_ERRORS = 10;

/** Why cells that already have text were left out of an overwriting run. */
export const OVERWRITE_CAP_NOTE = `Cells left out (\`capped\`) already have text: one answer changes at most ${MAX_CELLS_PER_TURN} cells, and those were not requested. Tell the user what was replaced and ask before replacing more.`;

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
    const collected = collectBulkCells({
      rows,
      sourceLanguage,
      selectedLanguages: languages,
      drafts: ctx.drafts,
      overwrite: args.overwrite ?? false,
    });
    // Translating over text that is there changes the user's table: those cells take room in the
    // answer's cap, and the ones that do not fit are not requested at all.
    const replacing = collected.filter((c) => c.currentTargetText !== "");
    const room = replacing.length > 0 ? ctx.actions.claimCells(replacing.map(bulkCellRef)) : 0;
    const left = new Set(replacing.slice(room));
    const cells = left.size === 0 ? collected : collected.filter((c) => !left.has(c));
    const cap = left.size > 0 ? { capped: left.size, cappedNote: OVERWRITE_CAP_NOTE } : {};
    if (cells.length === 0) {
      return {
        scope,
        keysResolved: rows.length,
        requested: 0,
        translated: 0,
        failed: 0,
        rejected,
        ...cap,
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
      ...cap,
      cancelled: progress.cancelled,
      note: "Translations landed as drafts. The user reviews them in the table before saving.",
    };
  },
});
