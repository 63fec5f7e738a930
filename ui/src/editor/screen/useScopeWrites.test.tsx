import { act, renderHook } from "@testing-library/react";
import { buildLocaleModel, type LocaleModel } from "@/locale/localeModel";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { createEditorPersistence } from "@/editing/editorPersistence";
import type { CellSeen, WriteRefusal } from "@/editing/backgroundWrites";
import { useEditorState, type DraftActions } from "@/editing/useEditorState";
import { freshDefaultSettings } from "@/settings/schema";
import { createSettingsStore } from "@/settings/settingsStore";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { useScopeWrites } from "./useScopeWrites";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

const model = buildLocaleModel(localeFiles({ en: { a: "Apple", b: "Banana" }, de: {} }), pluralProject);
const da = { language: "de", rowId: "common:a" };
const DA = "de::common:a";

async function mount(files: { model: LocaleModel } = { model }) {
  const data = new Map<string, unknown>([["root", freshDefaultSettings()]]);
  const settings = createSettingsStore(async () => ({
    get: async (key: string) => data.get(key),
    set: async (key: string, value: unknown) => void data.set(key, value),
    delete: async (key: string) => data.delete(key),
    save: async () => undefined,
  }));
  await settings.ready();
  const persistence = createEditorPersistence({ settings, now: () => new Date(0) });
  const defaults = editorDefaults(model);
  return renderHook(() => {
    const editor = useEditorState({ repo: "/r", branch: "main", project: "web", defaults, persistence });
    const ops = editor.drafts;
    const writes = useScopeWrites({
      scope: "/r::main::web",
      model: files.model,
      draftOps: ops,
      commitDraft: (payload) => ops.setDraft(payload),
      commitDrafts: (payloads) => ops.setDrafts(payloads),
      revertDraft: (cell) => ops.revertDraft(cell),
    });
    return { ops, writes };
  });
}

// The writer asks about the empty German cell of "Apple"; the user acts; then the answer lands.
describe("an answer landing in the editor", () => {
  it.each<[string, (ops: DraftActions) => void, WriteRefusal | null, Record<string, string>, string[]]>([
    ["the user did nothing: it becomes the draft", () => {}, null, { [DA]: "Apfel (KI)" }, []],
    ["the user typed a draft", (ops) => ops.setDraft({ ...da, value: "Apfel", baseline: "" }), "changed", { [DA]: "Apfel" }, []],
    [
      "the user saved their text, which ended its draft before the files were read again",
      (ops) => {
        ops.setDraft({ ...da, value: "Apfel", baseline: "" });
        ops.pruneAgainstBaseline((key) => (key === DA ? "Apfel" : undefined));
      },
      "changed",
      {},
      [],
    ],
    ["the user corrected the source", (ops) => ops.setDraft({ language: "en", rowId: "common:a", value: "Apples", baseline: "Apple" }), "source-changed", { "en::common:a": "Apples" }, []],
    ["the user deleted the key", (ops) => ops.addDeletion({ language: "en", rowId: "common:a" }), "deletion", {}, ["en::common:a"]],
    ["the user discarded every change", (ops) => ops.clearAllChanges(), "cancelled", {}, []],
  ])("%s", async (_name, userAct, refusal, drafts, deletions) => {
    const { result } = await mount();
    const { writes } = result.current;
    const writer = writes.start();
    const seen: CellSeen = { current: "", baseline: "", sourceText: "Apple", mark: writes.mark() };
    act(() => userAct(result.current.ops));
    let outcome: WriteRefusal | null = null;
    act(() => void (outcome = writer.write(da, "Apfel (KI)", seen)));
    expect(outcome).toBe(refusal);
    expect(Object.fromEntries(result.current.ops.drafts)).toEqual(drafts);
    expect([...result.current.ops.deletions]).toEqual(deletions);
  });

  it("leaving the screen drops a late answer", async () => {
    const { result, unmount } = await mount();
    const { writes } = result.current;
    const writer = writes.start();
    const seen: CellSeen = { current: "", baseline: "", sourceText: "Apple", mark: writes.mark() };
    unmount();
    expect(writer.signal.aborted).toBe(true);
    expect(writer.write(da, "Apfel (KI)", seen)).toBe("cancelled");
    expect(writes.start().write(da, "Apfel (KI)", null)).toBe("cancelled");
  });
});

// A save ends the drafts it committed at once, while the model keeps the old saved values until
// the files are read again; the source text the user sees is the one just saved.
describe("an answer landing around a save", () => {
  const EA = "en::common:a";
  const ea = { language: "en", rowId: "common:a" };
  const reread = buildLocaleModel(localeFiles({ en: { a: "Apples", b: "Banana" }, de: {} }), pluralProject);
  type Step = "save" | "reread" | "type Apricot" | "revert";
  // The source when asked: "Apple" saved, or the user's draft "Apples" over it.
  it.each<[string, "Apple" | "Apples", Step[], WriteRefusal | null]>([
    ["a drafted source saved, the answer lands before the re-read", "Apples", ["save"], null],
    ["a drafted source saved, the answer lands after the re-read", "Apples", ["save", "reread"], null],
    ["a drafted source saved, then typed over before the answer", "Apples", ["save", "type Apricot"], "source-changed"],
    ["a drafted source saved, then the new draft reverted (the saved text shows again)", "Apples", ["save", "type Apricot", "revert"], null],
    ["the source corrected and saved during the run, before the re-read", "Apple", ["save"], "source-changed"],
    ["the source corrected and saved during the run, after the re-read", "Apple", ["save", "reread"], "source-changed"],
  ])("%s → %s", async (_name, asked, steps, refusal) => {
    const files = { model };
    const { result, rerender } = await mount(files);
    const ops = () => result.current.ops;
    if (asked === "Apples") act(() => ops().setDraft({ ...ea, value: "Apples", baseline: "Apple" }));
    const { writes } = result.current;
    const writer = writes.start();
    const seen: CellSeen = { current: "", baseline: "", sourceText: asked, mark: writes.mark() };
    if (asked === "Apple") act(() => ops().setDraft({ ...ea, value: "Apples", baseline: "Apple" }));
    for (const step of steps) {
      act(() => {
        if (step === "save") ops().pruneAgainstBaseline((key) => (key === EA ? "Apples" : undefined));
        else if (step === "reread") {
          // The files read after the save end the drafts equal to them once more.
          files.model = reread;
          ops().pruneAgainstBaseline((key) => (key === EA ? "Apples" : undefined));
        }
        else if (step === "type Apricot") ops().setDraft({ ...ea, value: "Apricot", baseline: "Apple" });
        else ops().revertDraft(ea);
      });
      rerender();
    }
    let outcome: WriteRefusal | null = null;
    act(() => void (outcome = writer.write(da, "Apfel (KI)", seen)));
    expect(outcome).toBe(refusal);
    expect(ops().drafts.get(DA)).toBe(refusal === null ? "Apfel (KI)" : undefined);
  });
});
