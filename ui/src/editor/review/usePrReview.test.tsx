import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import type { BaseComparisonProject } from "@/locale/baseComparison";
import { invoke } from "@/shell/ipc";
import { serveGit } from "@/test-support/scriptedGit";
import { savePendingPrModeSetup } from "@/prs/pendingPrModeSetup";
import { usePrReview, type ReviewDraftOps } from "./usePrReview";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const project: BaseComparisonProject = {
  name: "web",
  localesDir: "locales",
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_one", "_other"] },
};

const json = (data: Record<string, string>) => JSON.stringify(data);

// Others merged into origin's main (B1) since the clone last fetched it (B0); the local main stays at B0.
const staleMain = { main: "B0", "origin/main": "B0", feat: "H1" };
const fetchFailure = { kind: "unexpected", message: "Couldn't reach `origin`. Check your network." };

function serveRepository(script: { fetchError?: unknown; refs?: Record<string, string> } = {}) {
  const served = {
    refs: staleMain,
    remote: { main: "B1" },
    ...script,
    mergeBases: { "B1..H1": "M1", "B0..H1": "M0" },
    tree: {
      M1: {
        "locales/en/common.json": json({ a: "A", item_one: "1 item", item_other: "n items", hy: "H" }),
        "locales/de/common.json": json({ a: "A-de", item_one: "1 Ding", item_other: "n Dinge", hy: "H-de" }),
        "locales/fr/common.json": json({ hy: "H-fr" }),
      },
    },
    working: [
      { language: "en", namespace: "common", path: "locales/en/common.json", contents: json({ a: "A2" }) },
      { language: "de", namespace: "common", path: "locales/de/common.json", contents: json({ a: "A-de", hy: "H-de" }) },
      { language: "fr", namespace: "common", path: "locales/fr/common.json", contents: json({}) },
    ],
  };
  serveGit(served);
}

function recordingOps() {
  const log: string[] = [];
  const ops: ReviewDraftOps = {
    setDraft: (cell) => log.push(`draft ${cell.language}::${cell.rowId}${cell.variantSuffix ? "::" + cell.variantSuffix : ""}=${cell.value}|${cell.baseline}`),
    revertDraft: (cell) => log.push(`revert ${cell.language}::${cell.rowId}${cell.variantSuffix ? "::" + cell.variantSuffix : ""}`),
    addDeletion: (cell) => log.push(`delete ${cell.language}::${cell.rowId}${cell.variantSuffix ? "::" + cell.variantSuffix : ""}`),
  };
  return { log, ops };
}

function render(branchName: string, ops: ReviewDraftOps, prModeActive = true, prBaseRef: string | null = null) {
  const client = createAppQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(
    ({ active }: { active: boolean }) =>
      usePrReview({ repoPath: "/r", branchName, project, prModeActive: active, draftOps: ops, prBaseRef, prNumber: active ? 12 : null }),
    { wrapper, initialProps: { active: prModeActive } },
  );
}

const fetches = (refName = "main") =>
  vi.mocked(invoke).mock.calls.filter(([name, args]) => name === "git_fetch_ref" && (args as { refName?: string }).refName === refName).length;

beforeEach(() => {
  sessionStorage.clear();
  vi.mocked(invoke).mockReset();
});

describe("usePrReview", () => {
  it("starts from the pending setup of its branch and holds the comparison pending until it arrives", async () => {
    serveRepository();
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { result } = render("feat", recordingOps().ops);
    expect(result.current.baseRef).toBe("main");
    expect(result.current.pendingPrDiff).toBe(true);
    await waitFor(() => expect(result.current.diff).toBeDefined());
    expect(result.current.pendingPrDiff).toBe(false);
    expect([...result.current.diff!.changedRowIds]).toEqual(["common:a"]);
    expect(result.current.visibleRowIdsOf(["common:a"])).toEqual(["common:a", "common:item", "common:hy"]);
  });

  it.each<{ name: string; handedOver: boolean; prBaseRef: string | null }>([
    { name: "the pull request's base", handedOver: false, prBaseRef: "main" },
    { name: "the base handed over when gh gives no details", handedOver: true, prBaseRef: null },
  ])("compares with $name as origin has it now, fetched each time the mode is entered", async ({ handedOver, prBaseRef }) => {
    serveRepository();
    if (handedOver) savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { result, rerender } = render("feat", recordingOps().ops, true, prBaseRef);
    if (!handedOver) await waitFor(() => expect(result.current.baseRef).toBeNull());
    if (!handedOver) act(() => result.current.setBaseRef("main"));
    await waitFor(() => expect(result.current.comparison.mergeBaseSha).toBe("M1"));
    expect(result.current.comparison).toMatchObject({ baseSource: "fetched", baseFetchError: null });
    expect(fetches()).toBe(1);

    rerender({ active: false });
    rerender({ active: true });
    await waitFor(() => expect(fetches()).toBe(2));
    await waitFor(() => expect(result.current.comparison.mergeBaseSha).toBe("M1"));
  });

  it.each<{ name: string; originHead: string | undefined; mergeBase?: string; want: object | null }>([
    { name: "the author pushed since: behind", originHead: "H2", mergeBase: "H1", want: { standing: "behind", localSha: "H1", originSha: "H2" } },
    { name: "the author rewrote it: diverged", originHead: "H3", mergeBase: "M1", want: { standing: "diverged", localSha: "H1", originSha: "H3" } },
    { name: "commits here origin lacks: nothing to take", originHead: "H0", mergeBase: "H0", want: null },
    { name: "the same commit", originHead: "H1", want: null },
    { name: "gone from origin", originHead: undefined, want: null },
  ])("fetches the head with the base on each entry and Refresh, and names a head origin moved: $name", async ({ originHead, mergeBase, want }) => {
    serveGit({
      refs: staleMain,
      remote: { main: "B1", ...(originHead ? { feat: originHead } : {}) },
      mergeBases: { "B1..H1": "M1", ...(originHead && mergeBase ? { [`${originHead}..H1`]: mergeBase } : {}) },
      tree: { M1: {} },
      working: [],
    });
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { result, rerender } = render("feat", recordingOps().ops);
    await waitFor(() => expect(result.current.comparison.mergeBaseSha).toBe("M1"));
    await waitFor(() => expect(fetches("feat")).toBeGreaterThan(0));
    if (want) await waitFor(() => expect(result.current.headMoved).toEqual(want));
    else {
      await new Promise((r) => setTimeout(r, 50));
      expect(result.current.headMoved).toBeNull();
    }
    const headFetches = fetches("feat");
    rerender({ active: false });
    expect(result.current.headMoved).toBeNull();
    rerender({ active: true });
    await waitFor(() => expect(fetches("feat")).toBeGreaterThan(headFetches));
    expect(fetches("main")).toBe(2);
  });

  it("falls back to origin's base as last fetched when the fetch fails, and says so", async () => {
    // A Refresh brought origin's main; now origin cannot be reached.
    serveRepository({ fetchError: fetchFailure, refs: { ...staleMain, "origin/main": "B1" } });
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { result } = render("feat", recordingOps().ops);
    await waitFor(() => expect(result.current.diff).toBeDefined());
    expect(result.current.comparison).toMatchObject({ mergeBaseSha: "M1", baseSource: "origin", baseFetchError: fetchFailure, error: null });
  });

  it("compares a base picked by name outside pull-request mode with the local branch", async () => {
    serveRepository();
    const { result } = render("feat", recordingOps().ops, false);
    act(() => result.current.setBaseRef("main"));
    await waitFor(() => expect(result.current.comparison.mergeBaseSha).toBe("M0"));
    expect(result.current.comparison.baseSource).toBe("local");
    expect(fetches()).toBe(0);
  });

  it("has no base and nothing pending without a setup for its branch", async () => {
    serveRepository();
    savePendingPrModeSetup({ targetBranch: "other", baseRefName: "main" });
    const { result } = render("feat", recordingOps().ops);
    expect(result.current.baseRef).toBeNull();
    expect(result.current.pendingPrDiff).toBe(false);
    await waitFor(() => expect(result.current.comparison.headSha).toBe("H1"));
    expect(result.current.diff).toBeUndefined();
  });

  it("restores a removed plural group variant by variant, undoes it, and deletes orphans of every kind", async () => {
    serveRepository();
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { log, ops } = recordingOps();
    const { result } = render("feat", ops);
    await waitFor(() => expect(result.current.diff).toBeDefined());
    const actions = result.current.removedActions;
    act(() => actions.onRestoreOld({ language: "de", rowId: "common:item", baseValue: "1 Ding" }));
    act(() => actions.onUndoRestore({ language: "de", rowId: "common:item" }));
    act(() => actions.onRestoreOld({ language: "en", rowId: "common:hy", baseValue: "H" }));
    act(() => actions.onDeleteFromLangs({ rowId: "common:hy", languages: ["de"] }));
    act(() => actions.onDeleteThisLang({ language: "fr", rowId: "common:a" }));
    expect(log).toEqual([
      "draft de::common:item::_one=1 Ding|",
      "draft de::common:item::_other=n Dinge|",
      "revert de::common:item::_one",
      "revert de::common:item::_other",
      "draft en::common:hy=H|",
      "delete de::common:hy",
    ]);
  });

  it("shows no comparison outside pull-request mode", async () => {
    serveRepository();
    savePendingPrModeSetup({ targetBranch: "feat", baseRefName: "main" });
    const { result } = render("feat", recordingOps().ops, false);
    await waitFor(() => expect(result.current.comparison.diff).toBeDefined());
    expect(result.current.diff).toBeUndefined();
    expect(result.current.pendingPrDiff).toBe(false);
    expect(result.current.viewedControls).toBeUndefined();
  });
});
