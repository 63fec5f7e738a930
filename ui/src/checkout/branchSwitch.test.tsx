import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { topLoadingPhase } from "@/lib/loadingPhases";
import { encodeRepoId } from "@/lib/repoId";
import { invoke } from "@/shell/ipc";
import { deferred, serve, type Handler } from "@/test-support/appHarness";
import { renderInRouter } from "@/test-support/renderInRouter";
import { BranchTabFooter, BranchTabList } from "@/editor/header/BranchTab";
import { SwitchBranchDialog, type SwitchBranchDialogProps } from "./SwitchBranchDialog";
import { endBranchSwitch, pendingSwitchTarget } from "./switchTarget";
import { useBranchSwitch } from "./useBranchSwitch";
import { nodeText } from "@/test-support/nodeText";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast }));
const persistence = vi.hoisted(() => ({
  perBranch: {} as Record<string, number>,
  clearBranchDrafts: vi.fn<(repoPath: string, branch: string) => Promise<void>>(),
}));
vi.mock("@/editing/editorPersistence", () => ({
  draftsSummary: () => ({ totalDrafts: 0, branchesWithDrafts: 0, perBranch: persistence.perBranch, perBranchProject: {} }),
  clearBranchDrafts: persistence.clearBranchDrafts,
}));

const REPO = "/data/repos/acme/app";
const EDITOR = (branch: string) => `/repo/${encodeRepoId(REPO)}/branch/${encodeURIComponent(branch)}/project/web`;
const SWITCHED = (branch: string) => ({ branch, action: "switched", fromBranch: "main", headSha: "a".repeat(40) });

afterEach(() => {
  cleanup();
  act(() => endBranchSwitch());
  vi.mocked(invoke).mockReset();
  toast.success.mockReset();
  toast.error.mockReset();
  persistence.perBranch = {};
  persistence.clearBranchDrafts.mockReset();
  vi.useRealTimers();
});

function Switcher({ onDraftsDiscarded }: { onDraftsDiscarded: () => void }) {
  const { handleBranchPick, dialog } = useBranchSwitch({ repoPath: REPO, currentBranch: "main", projectName: "web", onDraftsDiscarded });
  return (
    <>
      <button onClick={() => handleBranchPick("main")}>pick main</button>
      <button onClick={() => handleBranchPick("main", { pr: 7 })}>pick main for 7</button>
      <button onClick={() => handleBranchPick("origin/feature")}>pick origin/feature</button>
      <button onClick={() => handleBranchPick("feature", { pr: 9 })}>pick feature for 9</button>
      {dialog && <SwitchBranchDialog {...dialog} />}
    </>
  );
}

async function start(checkout: Handler) {
  const discarded = vi.fn();
  const { calls } = serve({ checkout_branch: checkout });
  const { router } = await renderInRouter(<Switcher onDraftsDiscarded={discarded} />, new QueryClient());
  return { calls, router, discarded, checkouts: () => calls.filter(([cmd]) => cmd === "checkout_branch").map(([, args]) => args.branch) };
}

const pick = (label: string) => act(async () => fireEvent.click(screen.getByRole("button", { name: label })));
const path = (router: { state: { location: { href: string } } }) => decodeURIComponent(router.state.location.href);

describe("picking a branch in the editor", () => {
  it("the open branch does nothing; with a pull request it only adds the number to the route", async () => {
    const { router, checkouts } = await start(() => SWITCHED("main"));
    await pick("pick main");
    expect(path(router)).toBe("/");
    await pick("pick main for 7");
    await waitFor(() => expect(path(router)).toBe(`${decodeURIComponent(EDITOR("main"))}?pr=7`));
    expect(checkouts()).toStrictEqual([]);
    expect(topLoadingPhase()).toBeNull();
  });

  it("without drafts switches at once under the overlay: origin/feature checks out feature and opens its editor", async () => {
    const checkout = deferred<unknown>();
    const { router, checkouts } = await start(() => checkout.promise);
    vi.useFakeTimers();
    await pick("pick origin/feature");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(topLoadingPhase()?.id).toBe("branch-switch");
    expect(topLoadingPhase()?.copy).toBe("Switching branch…");
    expect(pendingSwitchTarget()).toBe("feature");
    await act(async () => checkout.resolve(SWITCHED("feature")));
    await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
    expect(path(router)).toBe(decodeURIComponent(EDITOR("feature")));
    expect(checkouts()).toStrictEqual(["feature"]);
    expect(toast.success.mock.calls.map(([title]) => nodeText(title))).toStrictEqual(["Switched to feature"]);
    // The new editor never reports its data here: the safety timer takes the overlay down.
    await act(async () => void (await vi.advanceTimersByTimeAsync(4980)));
    expect(topLoadingPhase()?.id).toBe("branch-switch");
    expect(pendingSwitchTarget()).toBe("feature");
    await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
    expect(topLoadingPhase()).toBeNull();
    expect(pendingSwitchTarget()).toBeNull();
  });

  it("a pick with a pull request number carries it to the new editor", async () => {
    const { router } = await start(() => SWITCHED("feature"));
    await pick("pick feature for 9");
    await waitFor(() => expect(path(router)).toBe(`${decodeURIComponent(EDITOR("feature"))}?pr=9`));
  });

  it("a failing checkout says why, takes the overlay down and stays", async () => {
    const { router, checkouts } = await start(() => Promise.reject({ kind: "git_fetch", stderr: "fatal: couldn't find remote ref feature" }));
    await pick("pick origin/feature");
    await waitFor(() =>
      expect(toast.error).toHaveBeenCalledWith("Could not switch branches", {
        description: "Could not fetch from origin: fatal: couldn't find remote ref feature",
      }),
    );
    expect(checkouts()).toStrictEqual(["feature"]);
    expect(topLoadingPhase()).toBeNull();
    expect(pendingSwitchTarget()).toBeNull();
    expect(path(router)).toBe("/");
  });
});

describe("the guard of a branch with drafts", () => {
  it("Cancel closes it and nothing happens", async () => {
    persistence.perBranch = { main: 2, other: 5 };
    const { checkouts } = await start(() => SWITCHED("feature"));
    await pick("pick origin/feature");
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("You have 2 unsaved drafts on main.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(checkouts()).toStrictEqual([]);
    expect(persistence.clearBranchDrafts).not.toHaveBeenCalled();
  });

  it("Continue keeps the drafts and holds the dialog, buttons off, until the checkout ends", async () => {
    persistence.perBranch = { main: 2 };
    const checkout = deferred<unknown>();
    const { router, discarded } = await start(() => checkout.promise);
    await pick("pick origin/feature");
    const dialog = await screen.findByRole("dialog");
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Continue" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Continue" })));
    await waitFor(() => expect(within(dialog).getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true));
    await act(async () => checkout.resolve(SWITCHED("feature")));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(path(router)).toBe(decodeURIComponent(EDITOR("feature"))));
    expect(persistence.clearBranchDrafts).not.toHaveBeenCalled();
    expect(discarded).not.toHaveBeenCalled();
  });

  it("Discard asks again; Yes clears the branch's drafts and the open editor's, then switches", async () => {
    persistence.perBranch = { main: 3 };
    const order: string[] = [];
    persistence.clearBranchDrafts.mockImplementation(async () => void order.push("stored"));
    const { checkouts, discarded } = await start(() => {
      order.push("checkout");
      return SWITCHED("feature");
    });
    discarded.mockImplementation(() => order.push("in memory"));
    await pick("pick origin/feature");
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Discard drafts" }));
    expect(dialog.textContent).toContain("Discard 3 drafts on main? This cannot be undone.");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Yes, discard" })));
    await waitFor(() => expect(checkouts()).toStrictEqual(["feature"]));
    expect(persistence.clearBranchDrafts).toHaveBeenCalledWith(REPO, "main");
    expect(order).toStrictEqual(["stored", "in memory", "checkout"]);
  });

  it("a failed clearing says so, closes the guard and does not switch", async () => {
    persistence.perBranch = { main: 1 };
    persistence.clearBranchDrafts.mockRejectedValue({ kind: "io", path: "/s.json", message: "denied" });
    const { checkouts, discarded } = await start(() => SWITCHED("feature"));
    await pick("pick origin/feature");
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Discard drafts" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Yes, discard" })));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(toast.error).toHaveBeenCalledWith("Could not discard drafts", { description: "File error at /s.json: denied" });
    expect(checkouts()).toStrictEqual([]);
    expect(discarded).not.toHaveBeenCalled();
    expect(topLoadingPhase()).toBeNull();
  });
});

describe("SwitchBranchDialog", () => {
  const props = (drafts: number, overrides: Partial<SwitchBranchDialogProps> = {}): SwitchBranchDialogProps => ({
    open: true,
    drafts,
    currentBranch: "main",
    targetBranch: "feature/x",
    pending: false,
    onResolve: vi.fn(),
    onCancel: vi.fn(),
    ...overrides,
  });

  it.each([
    [1, "You have 1 unsaved draft on main. It will be preserved when you return.", "Discard 1 draft on main? This cannot be undone."],
    [3, "You have 3 unsaved drafts on main. They will be preserved when you return.", "Discard 3 drafts on main? This cannot be undone."],
  ])("%i draft(s): the wording of both steps", async (drafts, text, confirm) => {
    render(<SwitchBranchDialog {...props(drafts)} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Switch to feature/x?");
    expect(within(dialog).getByText(/You have/).textContent).toBe(text);
    fireEvent.click(within(dialog).getByRole("button", { name: "Discard drafts" }));
    expect(within(dialog).getByText(/This cannot be undone/).textContent).toBe(confirm);
    expect(within(dialog).getAllByRole("button").map((b) => b.textContent)).toStrictEqual(["Cancel", "Yes, discard"]);
  });

  it("every opening starts at the first step; pending turns every button off", async () => {
    const first = props(2);
    const { rerender } = render(<SwitchBranchDialog {...first} />);
    fireEvent.click(screen.getByRole("button", { name: "Discard drafts" }));
    rerender(<SwitchBranchDialog {...first} open={false} />);
    rerender(<SwitchBranchDialog {...first} open pending />);
    const buttons = within(screen.getByRole("dialog")).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toStrictEqual(["Cancel", "Discard drafts", "Continue"]);
    expect(buttons.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("the Branches tab", () => {
  const listed = [
    { name: "main", kind: "local", isCurrent: true, lastCommitDate: "", upstream: null },
    { name: "feature/login", kind: "local", isCurrent: false, lastCommitDate: "", upstream: null },
    { name: "origin/feature/login", kind: "remote", isCurrent: false, lastCommitDate: "", upstream: null },
  ];

  it.each<[string, Handler, string, string]>([
    ["while the list loads", () => new Promise(() => {}), "", "Loading branches…"],
    [
      "a failed listing shows as an empty one",
      () => {
        throw { kind: "not_a_git_repo", path: REPO };
      },
      "",
      "No branches yet",
    ],
    ["an empty list", () => [], "", "No branches yet"],
    ["nothing matching the query", () => listed, "zzz", "No branches match"],
  ])("%s", async (_label, list, query, text) => {
    serve({ list_branches: list });
    await renderInRouter(<BranchTabList repoPath={REPO} activeBranch="main" query={query} onPickBranch={vi.fn()} />, new QueryClient({ defaultOptions: { queries: { retry: false } } }));
    await screen.findByText(text);
  });

  it("lists matching branches with their badges; a click on the active one does nothing", async () => {
    serve({ list_branches: () => listed });
    const onPick = vi.fn();
    await renderInRouter(<BranchTabList repoPath={REPO} activeBranch="feature/login" query=" LOGIN " onPickBranch={onPick} />);
    const items = await screen.findAllByRole("button");
    expect(items.map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toStrictEqual([
      ["feature/loginlocal", "true"],
      ["origin/feature/loginremote", "false"],
    ]);
    fireEvent.click(items[0]!);
    expect(onPick).not.toHaveBeenCalled();
    fireEvent.click(items[1]!);
    expect(onPick).toHaveBeenCalledWith("origin/feature/login");
  });

  it("the current branch's badge reads current", async () => {
    serve({ list_branches: () => listed });
    await renderInRouter(<BranchTabList repoPath={REPO} activeBranch="x" query="" onPickBranch={vi.fn()} />);
    expect((await screen.findAllByRole("button"))[0]!.textContent).toBe("maincurrent");
  });

  it("the footer refreshes the remotes with its toasts", async () => {
    const { calls } = serve({ fetch_remote_refs: () => null });
    await renderInRouter(<BranchTabFooter repoPath={REPO} />);
    const button = screen.getByRole("button", { name: "Refresh" });
    expect(button.getAttribute("title")).toBe("git fetch --all --prune");
    fireEvent.click(button);
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith("Branches refreshed", { description: "git fetch --all --prune" }));
    expect(calls).toStrictEqual([["fetch_remote_refs", { repoPath: REPO }]]);
  });
});
