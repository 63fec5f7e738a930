import { act, waitFor } from "@testing-library/react";
import { useState } from "react";
import { QueryClient } from "@tanstack/react-query";
import { pendingPrModeSetupItem } from "@/prs/pendingPrModeSetup";
import { invoke } from "@/shell/ipc";
import { prInfo } from "@/test-support/prInfo";
import { renderInRouter } from "@/test-support/renderInRouter";
import { usePrInfoState, usePrMode } from "./usePrMode";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

type Mode = ReturnType<typeof usePrMode>;
interface Seen {
  mode: Mode;
  baseRef: string | null;
  prUrl: string | null;
}

async function mount(prNumber: number | null, resetFilterChip = vi.fn()) {
  const seen: { current: Seen | null } = { current: null };
  function Probe() {
    const [baseRef, setBaseRef] = useState<string | null>(null);
    const infoState = usePrInfoState("/r", prNumber);
    const mode = usePrMode({ repoId: "L3I", branchName: "feature", projectName: "web", prNumber, infoState, baseRef, setBaseRef, resetFilterChip });
    seen.current = { mode, baseRef, prUrl: infoState.prUrl };
    return null;
  }
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = await renderInRouter(<Probe />, client);
  return { seen: seen as { current: Seen }, ...view };
}

beforeEach(() => {
  invokeMock.mockReset();
  sessionStorage.clear();
  invokeMock.mockImplementation(async (name: string) => {
    if (name === "git_remote_url") return { host: "github.com", owner: "acme", repo: "widgets", raw: "" };
    if (name === "gh_pr_view") return prInfo({ baseRefName: "release" });
    throw new Error(`unexpected ${name}`);
  });
});

describe("usePrMode", () => {
  it("asks for the pull request of the remote's repository and keeps the base on its base branch", async () => {
    const { seen } = await mount(7);
    await waitFor(() => expect(seen.current.baseRef).toBe("release"));
    expect(seen.current.prUrl).toBe("https://github.com/acme/widgets/pull/7");
    expect(invokeMock).toHaveBeenCalledWith("gh_pr_view", { url: "https://github.com/acme/widgets/pull/7" });
    expect(seen.current.mode.activePr).toEqual({ number: 7, headRefName: "feature" });
    act(() => seen.current.mode.onBaseSelected("dev"));
    await waitFor(() => expect(seen.current.baseRef).toBe("release"));
  });

  it("outside pull-request mode a chosen base stays and nothing is asked of gh", async () => {
    const { seen } = await mount(null);
    act(() => seen.current.mode.onBaseSelected("dev"));
    await waitFor(() => expect(seen.current.baseRef).toBe("dev"));
    expect(seen.current.mode.activePr).toBeNull();
    expect(invokeMock.mock.calls.some(([n]) => n === "gh_pr_view")).toBe(false);
  });

  it.each([
    { name: "same branch", info: prInfo({ baseRefName: "dev" }), kind: "same-branch", base: "dev" },
    { name: "merged", info: prInfo({ state: "MERGED", baseRefName: "dev", headRefName: "x" }), kind: "merged-or-closed", base: "dev" },
    { name: "another branch", info: prInfo({ headRefName: "other" }), kind: "different-branch", base: null },
  ])("a resolved pull request on the $name", async ({ info, kind, base }) => {
    const { seen } = await mount(null);
    await waitFor(() => expect(invokeMock).toHaveBeenCalledWith("git_remote_url", { repoPath: "/r" }));
    act(() => seen.current.mode.openChooser());
    act(() => seen.current.mode.onPrResolved(info));
    expect(seen.current.mode.chooserOpen).toBe(false);
    expect(seen.current.mode.resolution?.kind).toBe(kind);
    expect(seen.current.baseRef).toBe(base);
  });

  it("checks out the head in pull-request mode with the number of the pull request's address", async () => {
    const { seen } = await mount(null);
    await waitFor(() => expect(invokeMock).toHaveBeenCalledWith("git_remote_url", { repoPath: "/r" }));
    const pick = vi.fn();
    const info = prInfo({ headRefName: "other", baseRefName: "dev", url: "https://github.com/acme/widgets/pull/31" });
    act(() => seen.current.mode.onPrResolved(info));
    act(() => seen.current.mode.checkoutPr(info, pick));
    expect(pick).toHaveBeenCalledWith("other", { pr: 31 });
    expect(JSON.parse(sessionStorage.getItem(pendingPrModeSetupItem) ?? "null")).toEqual({ targetBranch: "other", baseRefName: "dev" });
    expect(seen.current.mode.resolution).toBeNull();
  });

  it("Exit clears the base and the chip and opens the route without its search", async () => {
    const reset = vi.fn();
    const { seen, router } = await mount(7, reset);
    await waitFor(() => expect(seen.current.baseRef).toBe("release"));
    await act(async () => seen.current.mode.exit());
    expect(reset).toHaveBeenCalled();
    expect(router.state.location.pathname).toBe("/repo/L3I/branch/feature/project/web");
    expect(router.state.location.search).toEqual({});
  });
});
