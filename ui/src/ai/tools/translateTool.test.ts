import { describe, expect, it } from "vitest";
import type { BatchSuggestRequest } from "@/ai/aiTypes";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import { dispatchEditorTool } from "./editorTools";
import { buildLocaleModel } from "@/locale/localeModel";
import { fixtureContext, fixtureProject } from "./chatContext.fixture";

type Result = Record<string, unknown>;
const run = (ctx: EditorChatContext, args: unknown, signal?: AbortSignal) =>
  dispatchEditorTool(ctx, "ai_translate_keys", args, signal) as Promise<Result>;

const NOTHING = "Nothing to translate — every target cell already has a value (pass overwrite: true to replace) or the source text is empty.";

describe("ai_translate_keys", () => {
  it("refuses the source language and has nothing to translate", async () => {
    const { ctx, log } = fixtureContext();
    expect(await run(ctx, { languages: ["en"] })).toEqual({
      scope: "filtered",
      keysResolved: 5,
      requested: 0,
      translated: 0,
      failed: 0,
      rejected: [{ key: "en", reason: "That is the source language; nothing to translate." }],
      note: NOTHING,
    });
    expect(log.calls).toEqual([]);
  });

  it("lists key rejections before language rejections", async () => {
    const { ctx } = fixtureContext({ deletions: ["de::pricing:title"] });
    const result = await run(ctx, { keys: ["common:nope", "pricing:title", "common:greeting"], languages: ["it", "fr"] });
    expect(result.scope).toBe("named");
    expect(result.keysResolved).toBe(1);
    expect(result.rejected).toEqual([
      { key: "common:nope", reason: 'Unknown key "common:nope".' },
      { key: "pricing:title", reason: '"pricing:title" is marked for deletion.' },
      { key: "it", reason: 'Unknown language "it".' },
    ]);
    expect(result.requested).toBe(0);
  });

  it("translates the listed rows only, minus rows marked for deletion, and lands drafts", async () => {
    const { ctx, log } = fixtureContext({ filteredRowIds: ["common:greeting", "pricing:plan.pro", "pricing:title"], deletions: ["fr::pricing:title"] });
    const result = await run(ctx, { languages: ["de"] });
    expect(result).toMatchObject({ scope: "filtered", keysResolved: 2, requested: 2, translated: 2, failed: 0, errors: [], cancelled: false, replacedDrafts: 0 });
    const drafts = log.calls.filter((c) => c[0] === "setDraft").map((c) => c[1]);
    expect(drafts).toEqual([
      { language: "de", rowId: "common:greeting", value: "[de] Hello", baseline: "" },
      { language: "de", rowId: "pricing:plan.pro", value: "[de] Pro plan", baseline: "" },
    ]);
  });

  it("reports drafts it overwrote", async () => {
    const { ctx } = fixtureContext({ filteredRowIds: ["common:greeting"], drafts: { "fr::common:greeting": "Salut" } });
    const result = await run(ctx, { languages: ["fr"], overwrite: true });
    expect(result).toMatchObject({ translated: 1, replacedDrafts: 1, replaced: [{ key: "common:greeting", language: "fr", previous: "Salut" }] });
  });

  it("does not write over a cell the user edited during the run", async () => {
    let drafts = new Map<string, string>();
    const { ctx, log, drafts: live } = fixtureContext({
      filteredRowIds: ["common:greeting"],
      aiSuggestBatch: async (req: BatchSuggestRequest) => {
        drafts.set("de::common:greeting", "Servus");
        return { texts: req.items.map(() => "Hallo") };
      },
    });
    drafts = live;
    const result = await run(ctx, { languages: ["de"] });
    expect(result).toMatchObject({ translated: 0, failed: 1, errors: [{ key: "common:greeting", language: "de", message: "Not written: the cell was edited during the run." }] });
    expect(log.calls.filter((c) => c[0] === "setDraft")).toEqual([]);
  });

  it("a row the user deletes during the run gets no draft in any language", async () => {
    const { ctx, log } = fixtureContext({
      filteredRowIds: ["common:greeting", "pricing:plan.pro"],
      aiSuggestBatch: async (req: BatchSuggestRequest) => {
        (ctx.deletions as Set<string>).add("en::common:greeting");
        return { texts: req.items.map((i) => `[${req.targetLang}] ${i.sourceText}`) };
      },
    });
    const result = await run(ctx, { languages: ["de"] });
    expect(result).toMatchObject({ translated: 1, failed: 1, errors: [{ key: "common:greeting", language: "de", message: "Not written: the key is marked for deletion." }] });
    expect(log.calls.filter((c) => c[0] === "setDraft").map((c) => (c[1] as { rowId: string }).rowId)).toEqual(["pricing:plan.pro"]);
  });

  it("stops sending on Stop: batches under way land, queued cells are dropped, the run reports cancelled", async () => {
    const en = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`k${String(i).padStart(2, "0")}`, `text ${i}`]));
    const model = buildLocaleModel(
      [
        { language: "en", namespace: "big", path: "en/big.json", contents: JSON.stringify(en), lastModified: "" },
        { language: "de", namespace: "big", path: "de/big.json", contents: "{}", lastModified: "" },
      ],
      fixtureProject,
    );
    const controller = new AbortController();
    let sent = 0;
    const { ctx, log } = fixtureContext({
      model,
      aiSuggestBatch: async (req: BatchSuggestRequest) => {
        sent += req.items.length;
        controller.abort();
        return { texts: req.items.map((i) => `[de] ${i.sourceText}`) };
      },
    });
    const result = await run(ctx, { languages: ["de"] }, controller.signal);
    expect(result).toMatchObject({ requested: 40, cancelled: true, translated: sent });
    expect(sent).toBeLessThan(40);
    expect(log.calls.filter((c) => c[0] === "setDraft")).toHaveLength(sent);
  });
});
