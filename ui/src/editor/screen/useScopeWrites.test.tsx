import { act, renderHook } from "@testing-library/react";
import { buildLocaleModel } from "@/editor/model/localeModel";
import { editorDefaults } from "@/editor/state/editorDefaults";
import { createEditorPersistence } from "@/editor/state/editorPersistence";
import type { CellSeen, WriteRefusal } from "@/editor/state/backgroundWrites";
import { useEditorState, type DraftActions } from "@/editor/state/useEditorState";
import { freshDefaultSettings } from "@/settings/schema";
import { createSettingsStore } from "@/settings/settingsStore";
import { localeFiles, pluralProject } from "@/test-support/localeFiles";
import { useScopeWrites } from "./useScopeWrites";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

const model = buildLocaleModel(localeFiles({ en: { a: "Apple", b: "Banana" }, de: {} }), pluralProject);
const da = { language: "de", rowId: "common:a" };
const DA = "de::common:a";

async function mount() {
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
      model,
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
