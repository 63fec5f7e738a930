import { describe, expect, it } from "vitest";
import { fixtureContext, fixtureModel, fixtureProject } from "@/ai/tools/chatContext.fixture";
import { buildEditorChatContext, repoNameOfPath, type EditorChatContextInput } from "./editorChatContext";

function input(over: Partial<EditorChatContextInput>): EditorChatContextInput {
  const { ctx } = fixtureContext();
  return {
    repoPath: "/repos/octo/hello",
    branchName: "main",
    project: fixtureProject,
    prNumber: null,
    model: fixtureModel,
    rows: ctx.rows,
    filteredRows: ctx.filteredRows,
    diff: undefined,
    viewedRowIds: new Set(["common:greeting"]),
    drafts: new Map(),
    deletions: new Set(),
    prompts: {},
    view: ctx.view,
    actions: ctx.actions,
    ...over,
  };
}

describe("buildEditorChatContext", () => {
  it.each([
    ["/repos/octo/hello", "hello"],
    ["hello", "hello"],
  ])("names the repository %s as %s", (repoPath, repo) => {
    expect(buildEditorChatContext(input({ repoPath })).scope).toEqual({ repo, branch: "main", project: "web", prNumber: null });
  });

  it("leaves the review sets out outside PR mode", () => {
    const ctx = buildEditorChatContext(input({}));
    expect([ctx.prChangedRowIds, ctx.viewedRowIds, ctx.removedRows]).toEqual([null, null, null]);
  });

  it("gives empty sets in PR mode while the comparison is not ready, then its rows", () => {
    const waiting = buildEditorChatContext(input({ prNumber: 3 }));
    expect([...(waiting.prChangedRowIds ?? ["x"])]).toEqual([]);
    expect(waiting.removedRows).toEqual([]);
    expect([...(waiting.viewedRowIds ?? [])]).toEqual(["common:greeting"]);
    const baseValues = new Map([["en", "Old"]]);
    const ready = buildEditorChatContext(
      input({ prNumber: 3, diff: { changedRowIds: new Set(["common:greeting"]), syntheticRows: [{ rowId: "common:old", baseValues }] } }),
    );
    expect([...(ready.prChangedRowIds ?? [])]).toEqual(["common:greeting"]);
    expect(ready.removedRows).toEqual([{ rowId: "common:old", baseValues }]);
  });

  it("hands a removed plural group's forms to the tools", () => {
    const variants = [{ suffix: "_one", baseValues: new Map([["en", "One"]]), currentValues: new Map() }];
    const baseValues = new Map([["en", "One"]]);
    const ctx = buildEditorChatContext(
      input({ prNumber: 3, diff: { changedRowIds: new Set(), syntheticRows: [{ rowId: "common:item", baseValues, variants }] } }),
    );
    expect(ctx.removedRows).toEqual([{ rowId: "common:item", baseValues, variants }]);
  });

  it("takes the last path segment", () => expect(repoNameOfPath("/a/b/c")).toBe("c"));
});
