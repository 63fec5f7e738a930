import { act, renderHook } from "@testing-library/react";
import { computeBaseDiff, diffFingerprints, type BaseDiff } from "@/locale/baseDiff";
import type { LocaleFile, LocaleProject } from "@/locale/types";
import { freshDefaultSettings, type PrViewedStore } from "@/settings/schema";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { usePrViewed } from "./usePrViewed";
import { applyViewedOperation, createViewedMarksState, pruneScope, runScopeOperation } from "./viewedStore";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

const store = (scopes: PrViewedStore["scopes"]): PrViewedStore => ({ version: 1, scopes });
const current = (entries: Record<string, string>) => new Map(Object.entries(entries));

describe("scope operations", () => {
  const before = store({ S: { a: "fa", b: "old-fb" }, other: { x: "stale" } });

  it.each([
    {
      name: "mark prunes the stale mark first, never another scope",
      op: { kind: "mark" as const, rowId: "c", fingerprint: "fc" },
      expected: { S: { a: "fa", c: "fc" }, other: { x: "stale" } },
    },
    {
      name: "unmark of the last fresh mark drops the scope",
      op: { kind: "unmark" as const, rowId: "a" },
      expected: { other: { x: "stale" } },
    },
    {
      name: "markMany sets every given entry",
      op: { kind: "markMany" as const, rows: [{ rowId: "b", fingerprint: "fb" }, { rowId: "c", fingerprint: "fc" }] },
      expected: { S: { a: "fa", b: "fb", c: "fc" }, other: { x: "stale" } },
    },
    {
      name: "an empty markMany still prunes",
      op: { kind: "markMany" as const, rows: [] },
      expected: { S: { a: "fa" }, other: { x: "stale" } },
    },
    {
      name: "unmarkMany deletes the given rows",
      op: { kind: "unmarkMany" as const, rowIds: ["a", "zz"] },
      expected: { other: { x: "stale" } },
    },
  ])("$name", ({ op, expected }) => {
    const next = runScopeOperation(before, "S", current({ a: "fa", b: "fb", c: "fc" }), op);
    expect(next.scopes).toEqual(expected);
    expect(before.scopes.S).toEqual({ a: "fa", b: "old-fb" });
  });

  it("prunes nothing without current fingerprints", () => {
    expect(runScopeOperation(before, "S", null, { kind: "unmark", rowId: "zz" })).toBe(before);
    expect(runScopeOperation(before, "S", null, { kind: "unmark", rowId: "a" }).scopes).toEqual({ S: { b: "old-fb" }, other: { x: "stale" } });
  });

  it("returns the same store when nothing changes", () => {
    const fresh = store({ S: { a: "fa" } });
    expect(pruneScope(fresh, "S", current({ a: "fa" }))).toBe(fresh);
    expect(pruneScope(fresh, "T", current({}))).toBe(fresh);
    expect(applyViewedOperation(fresh, "S", { kind: "mark", rowId: "a", fingerprint: "fa" })).toBe(fresh);
    expect(applyViewedOperation(fresh, "S", { kind: "unmark", rowId: "b" })).toBe(fresh);
  });
});

class MemoryFile implements SettingsStoreFile {
  data = new Map<string, unknown>();
  saves: unknown[] = [];
  async get(key: string) {
    return this.data.get(key);
  }
  async set(key: string, value: unknown) {
    this.data.set(key, value);
  }
  async delete(key: string) {
    return this.data.delete(key);
  }
  async save() {
    this.saves.push(structuredClone(this.data.get("root")));
  }
}

async function loadedSettings() {
  const file = new MemoryFile();
  file.data.set("root", freshDefaultSettings());
  const settings = createSettingsStore(async () => file);
  await settings.ready();
  file.saves.length = 0;
  return { file, settings };
}

function project(): LocaleProject {
  return { sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: true, suffixes: ["_one", "_other"] } };
}

function files(data: Record<string, string>): LocaleFile[] {
  return [{ language: "en", namespace: "common", path: "l/en/common.json", contents: JSON.stringify(data), lastModified: "" }];
}

describe("the viewed-marks writer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes ten marks made within 200 ms in one save", async () => {
    const { file, settings } = await loadedSettings();
    const marks = createViewedMarksState(settings);
    const keys: Record<string, string> = {};
    for (let i = 0; i < 10; i++) keys[`k${i}`] = `v${i}`;
    const diff = computeBaseDiff(files({}), files(keys), project());
    const { result } = renderHook(() =>
      usePrViewed({ repoPath: "/r", projectId: "web", currentBranch: "feat", baseRefSha: "m1", prDiff: diff }, marks),
    );
    for (let i = 0; i < 10; i++) {
      act(() => result.current.toggleViewed(`common:k${i}`));
      await act(async () => vi.advanceTimersByTime(15));
    }
    expect(result.current.viewedRowIds.size).toBe(10);
    expect(file.saves).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(200));
    expect(file.saves).toHaveLength(1);
    const saved = file.saves[0] as { prViewedStore: PrViewedStore };
    expect(Object.keys(saved.prViewedStore.scopes["/r::web::feat::m1"])).toHaveLength(10);
  });

  it("does nothing before the settings are loaded", async () => {
    const file = new MemoryFile();
    const marks = createViewedMarksState(createSettingsStore(async () => file));
    const listener = vi.fn();
    marks.subscribe(listener);
    marks.save(store({ S: { a: "f" } }));
    await vi.advanceTimersByTimeAsync(500);
    expect(listener).not.toHaveBeenCalled();
    expect(file.saves).toHaveLength(0);
    expect(marks.read().scopes).toEqual({});
  });
});

describe("usePrViewed", () => {
  function setup(diff: BaseDiff | null, baseRefSha: string | null = "m1") {
    return loadedSettings().then(({ settings }) => {
      const marks = createViewedMarksState(settings);
      const hook = renderHook(
        ({ prDiff }: { prDiff: BaseDiff | null }) =>
          usePrViewed({ repoPath: "/r", projectId: "web", currentBranch: "feat", baseRefSha, prDiff }, marks),
        { initialProps: { prDiff: diff } },
      );
      return { ...hook, marks, settings };
    });
  }

  it("is inert without a merge base", async () => {
    const diff = computeBaseDiff(files({}), files({ a: "A" }), project());
    const { result, marks } = await setup(diff, null);
    act(() => result.current.toggleViewed("common:a"));
    expect(result.current.scopeKey).toBeNull();
    expect(result.current.totalCount).toBe(0);
    expect(result.current.isViewed("common:a")).toBe(false);
    expect(marks.read().scopes).toEqual({});
  });

  it("un-views a row whose comparison changed, and prunes it at the next change in the scope", async () => {
    const first = computeBaseDiff(files({ a: "A", b: "B" }), files({ a: "A2", b: "B2" }), project());
    const { result, rerender, marks } = await setup(first);
    act(() => result.current.markAllVisible(["common:a", "common:b", "common:unknown"]));
    expect([...result.current.viewedRowIds].sort()).toEqual(["common:a", "common:b"]);
    expect(result.current.totalCount).toBe(2);

    const second = computeBaseDiff(files({ a: "A", b: "B" }), files({ a: "A3", b: "B2" }), project());
    rerender({ prDiff: second });
    expect([...result.current.viewedRowIds]).toEqual(["common:b"]);
    expect(Object.keys(marks.read().scopes["/r::web::feat::m1"]).sort()).toEqual(["common:a", "common:b"]);

    act(() => result.current.toggleViewed("common:b"));
    expect(marks.read().scopes).toEqual({});
  });

  it("keeps every mark while the comparison has no result, and unmarks only the rows named", async () => {
    const diff = computeBaseDiff(files({ a: "A", b: "B" }), files({ a: "A2", b: "B2" }), project());
    const { result, rerender, marks, settings } = await setup(diff);
    act(() => result.current.markAllVisible(["common:a", "common:b"]));
    // Worked out again (a file was added) or failed: the merge base is known, the result is not.
    rerender({ prDiff: null });
    expect(result.current.scopeKey).toBe("/r::web::feat::m1");
    // What a chat or bulk commit does for the row it wrote.
    act(() => result.current.unmarkAllVisible(["common:c"]));
    act(() => result.current.toggleViewed("common:a"));
    expect(marks.read().scopes).toEqual({ "/r::web::feat::m1": { "common:a": expect.any(String), "common:b": expect.any(String) } });
    act(() => result.current.unmarkAllVisible(["common:a"]));
    expect(Object.keys(settings.getSettings().prViewedStore.scopes["/r::web::feat::m1"])).toEqual(["common:b"]);
    rerender({ prDiff: diff });
    expect([...result.current.viewedRowIds]).toEqual(["common:b"]);
  });

  it("keeps marks of the comparison's removed rows", async () => {
    const diff = computeBaseDiff(files({ gone: "G" }), files({}), project());
    const { result } = await setup(diff);
    expect(diffFingerprints(diff)).toHaveLength(1);
    act(() => result.current.toggleViewed("common:gone"));
    expect(result.current.isViewed("common:gone")).toBe(true);
    act(() => result.current.unmarkAllVisible(["common:gone"]));
    expect(result.current.isViewed("common:gone")).toBe(false);
  });
});
