import type { AppSettings } from "@/settings/schema";
import { repo, SCOPE, scope, setup, VIEW } from "./editorPersistence.fixture";
import { editorScopeKey, editorViewKey } from "./storedScopes";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

describe("keys", () => {
  it("joins repository, branch and project with ::", () => {
    expect(editorViewKey(scope)).toBe(`${repo}::app`);
    expect(editorScopeKey(scope)).toBe(`${repo}::main::app`);
  });
});

describe("restore", () => {
  const drafts = { "de::common:a": "A" };

  it.each([
    ["a valid view entry", { targetLanguage: "fr", viewMode: "one" }, { targetLanguage: "fr", viewMode: "one" }],
    ["legacy view mode split", { targetLanguage: "fr", viewMode: "split" }, { targetLanguage: "fr", viewMode: "two" }],
    ["legacy view mode unified", { targetLanguage: "fr", viewMode: "unified" }, { targetLanguage: "fr", viewMode: "one" }],
    ["an empty target language", { targetLanguage: "", viewMode: "one" }, null],
    ["a view entry that is not an object", "broken", null],
    ["no view entry", undefined, null],
  ])("%s: view as expected, drafts and deletions restored on their own", async (_name, entry, expected) => {
    const { persistence } = await setup({
      editorViewState: entry === undefined ? {} : ({ [VIEW]: entry } as AppSettings["editorViewState"]),
      editorDrafts: { [SCOPE]: drafts },
      editorDeletions: { [SCOPE]: ["de::common:b"] },
    });
    const restored = persistence.restoreEditorStateSync(scope)!;
    if (expected === null) expect(restored.view).toBeNull();
    else expect(restored.view).toMatchObject(expected);
    expect(Object.fromEntries(restored.drafts)).toEqual(drafts);
    expect([...restored.deletions]).toEqual(["de::common:b"]);
    expect(await persistence.restoreEditorState(scope)).toEqual(restored);
  });

  it.each([
    ["drafts with a non-text value", { [SCOPE]: { a: 1 } }, {}],
    ["drafts that are a list", { [SCOPE]: ["x"] }, {}],
  ])("%s restore as no drafts", async (_name, stored, expected) => {
    const { persistence } = await setup({ editorDrafts: stored as unknown as AppSettings["editorDrafts"] });
    expect(Object.fromEntries(persistence.restoreEditorStateSync(scope)!.drafts)).toEqual(expected);
  });
});
