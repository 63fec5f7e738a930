import { act, cleanup, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import type { DraftsSummary } from "@/editing/storedChanges";
import { UnsavedDraftsDialog, textOfParts, unsavedDraftsText } from "@/editor/state/UnsavedDraftsDialog";
import { renderInRouter } from "@/test-support/renderInRouter";
import { ProjectSwitcher } from "./ProjectSwitcher";
import { draftsLeftBehind, useGuardedSwitch, type GuardedSwitchKind } from "./useGuardedSwitch";

afterEach(cleanup);

const summary = (perBranchProject: Record<string, number>): DraftsSummary => {
  const perBranch: Record<string, number> = {};
  let total = 0;
  for (const [scope, n] of Object.entries(perBranchProject)) {
    const branch = scope.slice(0, scope.indexOf("::"));
    perBranch[branch] = (perBranch[branch] ?? 0) + n;
    total += n;
  }
  return { totalDrafts: total, branchesWithDrafts: Object.keys(perBranch).length, perBranch, perBranchProject };
};

describe("draftsLeftBehind", () => {
  const stored = summary({ "main::web": 2, "main::app": 1, "feature::web": 4 });
  it.each<[GuardedSwitchKind, string | undefined, string | undefined, number]>([
    ["project", "main", "web", 2],
    ["project", "main", "docs", 0],
    ["project", undefined, "web", 0],
    ["project", "main", undefined, 0],
    ["repo", "main", "web", 7],
    ["repo", undefined, undefined, 7],
  ])("%s from %s / %s: %i", (kind, branch, project, count) => expect(draftsLeftBehind(kind, stored, branch, project)).toBe(count));
});

describe("useGuardedSwitch", () => {
  function setup(stored: DraftsSummary | (() => never)) {
    const read = typeof stored === "function" ? stored : () => stored;
    return renderHook(() =>
      useGuardedSwitch({ repoPath: "/r/site", currentBranch: "main", currentProject: "web", currentRepoBasename: "site", draftsSummary: read }),
    );
  }

  it("switches at once when nothing would be left behind, also when the settings cannot be read", () => {
    for (const stored of [summary({ "main::app": 3 }), () => { throw new Error("settingsStore.ready() must resolve before getSettings()"); }]) {
      const perform = vi.fn();
      const { result } = setup(stored as DraftsSummary);
      act(() => result.current.guardedSwitch("project", "docs", perform));
      expect(perform).toHaveBeenCalledTimes(1);
      expect(result.current.dialog).toBeNull();
    }
  });

  it("a project switch with drafts asks with the scope's count; Cancel keeps the place, Continue switches", () => {
    const perform = vi.fn();
    const { result } = setup(summary({ "main::web": 2, "feature::web": 5 }));
    act(() => result.current.guardedSwitch("project", "docs", perform));
    const dialog = result.current.dialog!;
    expect(dialog.mode).toBe("project-switch");
    expect(dialog.counts).toEqual({ drafts: 2, currentBranch: "main", currentProject: "web", targetProject: "docs" });
    act(() => dialog.onCancel());
    expect(result.current.dialog).toBeNull();
    expect(perform).not.toHaveBeenCalled();

    act(() => result.current.guardedSwitch("project", "docs", perform));
    act(() => result.current.dialog!.onContinue());
    expect(perform).toHaveBeenCalledTimes(1);
    expect(result.current.dialog).toBeNull();
  });

  it("a repository switch with drafts only on another branch still asks, with the total and the branches", () => {
    const { result } = setup(summary({ "feature::web": 3, "fix::app": 1 }));
    act(() => result.current.guardedSwitch("repo", "/r/other", vi.fn(), { targetBasename: "other" }));
    const dialog = result.current.dialog!;
    expect(dialog.mode).toBe("repo-switch");
    expect(dialog.counts).toEqual({ drafts: 4, branches: 2, currentRepo: "site", targetRepo: "other" });
    expect(textOfParts(unsavedDraftsText(dialog.mode, dialog.counts).body)).toBe(
      "You have 4 unsaved drafts in `site` across 2 branches. Switching to `other` will keep them in site — they'll come back when you switch back. Continue?",
    );
  });

  it("a new request replaces the pending one", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { result } = setup(summary({ "main::web": 1 }));
    act(() => result.current.guardedSwitch("project", "docs", first));
    act(() => result.current.guardedSwitch("project", "app", second));
    expect(result.current.dialog!.counts.targetProject).toBe("app");
    act(() => result.current.dialog!.onContinue());
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("the dialog's buttons reach the request", () => {
    const perform = vi.fn();
    const { result } = setup(summary({ "main::web": 1 }));
    act(() => result.current.guardedSwitch("project", "docs", perform));
    render(<UnsavedDraftsDialog {...result.current.dialog!} />);
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(perform).toHaveBeenCalledTimes(1);
  });
});

describe("ProjectSwitcher", () => {
  async function setup(projects: { name: string }[], active: string | null, branch: string | null = "main") {
    const onPick = vi.fn();
    const view = await renderInRouter(
      <ProjectSwitcher repoId="L3I" projects={projects} activeProjectName={active} activeBranchName={branch} onPickProject={onPick} />,
    );
    const trigger = screen.getByRole("button", { name: "Switch project" });
    return { ...view, onPick, trigger };
  }
  const open = async (trigger: HTMLElement) => {
    fireEvent.click(trigger);
    return screen.findByRole("listbox", { name: "Switch project" });
  };

  it("lists the projects; picking another calls back, the current one does nothing", async () => {
    const { onPick, trigger } = await setup([{ name: "web" }, { name: "docs" }], "web");
    expect(trigger.textContent).toContain("web");
    let list = await open(trigger);
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual([expect.stringContaining("web"), expect.stringContaining("docs")]);
    expect(screen.getByPlaceholderText("Filter projects…")).toBeTruthy();
    fireEvent.click(within(list).getAllByRole("option")[0]);
    expect(onPick).not.toHaveBeenCalled();
    list = await open(trigger);
    fireEvent.click(within(list).getAllByRole("option")[1]);
    expect(onPick).toHaveBeenCalledWith("docs");
  });

  it("with no projects: its texts", async () => {
    const { trigger } = await setup([], null);
    expect(trigger.textContent).toContain("No project selected");
    await open(trigger);
    expect(screen.getByText("This repo has no configured projects")).toBeTruthy();
  });

  it.each<[string | null, string | null, Record<string, string>]>([
    ["main", "web", { returnBranch: "main", returnProject: "web" }],
    [null, "web", {}],
  ])("Edit project config from branch %s opens the configuration with %j", async (branch, project, search) => {
    const { trigger, router } = await setup([{ name: "web" }], project, branch);
    await open(trigger);
    fireEvent.click(screen.getByRole("button", { name: "Edit project config" }));
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/repo/L3I/config"));
    expect(router.state.location.search).toEqual(search);
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
