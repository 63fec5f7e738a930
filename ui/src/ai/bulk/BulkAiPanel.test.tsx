import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildLocaleModel } from "@/locale/localeModel";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { installFakeTransport, removeFakeTransport, type FakeTransport } from "@/test-support/fakeTransport";
import { localeFile } from "@/test-support/localeFiles";
import { renderInRouter } from "@/test-support/renderInRouter";
import { testScopeWrites } from "@/test-support/scopeWrites";
import { cancelScopeWriters } from "@/editing/backgroundWrites";
import { BulkAiPanel, bulkDoneLine, bulkRunningLine } from "./BulkAiPanel";
import { EMPTY_BULK_PROGRESS } from "./bulkTranslation";

const project = {
  name: "app",
  localesDir: "locales",
  sourceLanguage: "en",
  fileStructure: "{lang}/{namespace}.json",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: false, suffixes: [] },
  validation: {},
  branchPrefix: "",
  languageNames: {},
} as unknown as ProjectConfig;

const model = buildLocaleModel([localeFile("en", { a: "A", b: "B", c: "C" }), localeFile("fr", { c: "Cé" }), localeFile("de", {})], project);

let transport: FakeTransport;
beforeEach(() => {
  transport = installFakeTransport();
});
afterEach(removeFakeTransport);

function answer(hasKey: boolean, batch: (req: { targetLang: string; items: { sourceText: string }[] }) => unknown) {
  transport.invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "has_ai_key") return hasKey;
    if (cmd === "ai_suggest_batch") return batch(args.req as never);
    throw `Command ${cmd} not found`;
  });
}

async function renderPanel(onCommitDraft = vi.fn(), defaults = { defaultTargetLanguage: "fr", defaultShowAllLanguages: false }) {
  const writes = testScopeWrites(model, { commit: onCommitDraft });
  await renderInRouter(<BulkAiPanel filteredRows={model.rows} model={model} project={project} drafts={new Map()} aiPrompts={{}} writes={writes} {...defaults} />);
  return onCommitDraft;
}

describe("BulkAiPanel", () => {
  it("without a key: Start is off with its title and the settings link stands beside it", async () => {
    answer(false, () => ({ texts: [] }));
    await renderPanel();
    const startButton = await screen.findByRole("button", { name: "Start" });
    await screen.findByRole("link", { name: "Add AI key" });
    expect((startButton as HTMLButtonElement).disabled).toBe(true);
    expect(startButton.getAttribute("title")).toBe("Add an AI key in Settings");
    expect(screen.getByText("Will translate: 2 cells.")).toBeTruthy();
  });

  it("counts the cells of the chosen languages and the overwrite switch", async () => {
    answer(true, () => ({ texts: [] }));
    await renderPanel(undefined, { defaultTargetLanguage: "fr", defaultShowAllLanguages: true });
    expect(screen.getByText("Will translate: 5 cells.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Target language for bulk translation"), { target: { value: "fr" } });
    expect(screen.getByText("Will translate: 2 cells.")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Include translated cells (overwrite existing)"));
    expect(screen.getByText("Will translate: 3 cells.")).toBeTruthy();
  });

  it("runs, writes every answer as a draft, shows the summary and goes back to idle", async () => {
    answer(true, (req) => ({ texts: req.items.map((i) => `${req.targetLang}:${i.sourceText}`) }));
    const commit = await renderPanel();
    const startButton = await screen.findByRole("button", { name: "Start" });
    await waitFor(() => expect((startButton as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(startButton);
    await screen.findByText("Done. 2 done · 0 failed.");
    expect(commit.mock.calls.map(([p]) => p)).toEqual([
      { language: "fr", rowId: "common:a", value: "fr:A", baseline: "" },
      { language: "fr", rowId: "common:b", value: "fr:B", baseline: "" },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(await screen.findByRole("button", { name: "Start" })).toBeTruthy();
  });

  it("Discard of the scope during a run: the batch under way lands nowhere and the run ends cancelled", async () => {
    let answerBatch: (texts: string[]) => void = () => {};
    answer(true, () => new Promise((resolve) => (answerBatch = (texts) => resolve({ texts }))));
    const commit = await renderPanel();
    const startButton = await screen.findByRole("button", { name: "Start" });
    await waitFor(() => expect((startButton as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(startButton);
    await screen.findByText(/in parallel/);
    act(() => cancelScopeWriters("test"));
    await act(async () => answerBatch(["fr:A", "fr:B"]));
    await screen.findByText("Done. 0 done · 2 failed (cancelled).");
    expect(commit).not.toHaveBeenCalled();
  });

  it("lists failed cells and, when the run itself fails, ends in the done phase with its error", async () => {
    answer(true, () => Promise.reject({ kind: "unexpected", message: "Gemini returned an unexpected response." }));
    const commit = vi.fn(() => {
      throw new Error("commit broke");
    });
    await renderPanel(commit);
    const startButton = await screen.findByRole("button", { name: "Start" });
    await waitFor(() => expect((startButton as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(startButton));
    await screen.findByText("Done. 0 done · 2 failed.");
    const list = screen.getByRole("alert", { name: "Bulk translation errors" });
    expect(list.textContent).toContain("common:a · FR: Gemini returned an unexpected response.");

    answer(true, (req) => ({ texts: req.items.map(() => "x") }));
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(await screen.findByRole("button", { name: "Start" }));
    expect(await screen.findByText("commit broke")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Done" })).toBeTruthy();
    spy.mockRestore();
  });
});

describe("bulk status lines", () => {
  it.each([
    [{ inFlight: 3, retrying: 0, done: 2, failed: 1 }, 10, "Translating ~3 cells in parallel… (3 of 10 done)"],
    [{ inFlight: 5, retrying: 5, done: 0, failed: 0 }, 10, "Translating ~5 cells in parallel (5 retrying)… (0 of 10 done)"],
    [{ inFlight: 0, done: 4, failed: 0 }, 10, "Translating 4 of 10…"],
    [{ cancelled: true, inFlight: 2 }, 10, "Cancelling… waiting for 2 in-flight cells to finish"],
    [{ cancelled: true, inFlight: 1 }, 10, "Cancelling… waiting for 1 in-flight cell to finish"],
    [{ cancelled: true, inFlight: 0 }, 10, "Cancelling…"],
  ])("%j of %i → %s", (partial, total, line) => {
    expect(bulkRunningLine({ ...EMPTY_BULK_PROGRESS, ...partial }, total)).toBe(line);
  });

  it.each([
    [{ done: 10, failed: 0 }, "Done. 10 done · 0 failed."],
    [{ done: 2, failed: 0, cancelled: true }, "Done. 2 done · 0 failed (cancelled)."],
  ])("%j → %s", (partial, line) => {
    expect(bulkDoneLine({ ...EMPTY_BULK_PROGRESS, ...partial })).toBe(line);
  });
});
