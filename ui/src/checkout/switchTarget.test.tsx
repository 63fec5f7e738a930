import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { clearLoadingPhase, registerLoadingPhase, topLoadingPhase } from "@/lib/loadingPhases";
import { localeFilesQueryKey } from "@/locale/localeFiles";
import {
  beginBranchSwitch,
  endBranchSwitch,
  pendingSwitchTarget,
  scheduleSwitchSafetyTimer,
  setPendingSwitchTarget,
  useClearBranchSwitchPhase,
  usePendingSwitchTarget,
  type ClearBranchSwitchInput,
} from "./switchTarget";

afterEach(() => {
  act(() => endBranchSwitch());
  vi.useRealTimers();
});

describe("the pending switch target", () => {
  it("tells subscribers of a change only", () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return usePendingSwitchTarget();
    });
    act(() => setPendingSwitchTarget("feat"));
    const after = renders;
    act(() => setPendingSwitchTarget("feat"));
    expect(renders).toBe(after);
    expect(result.current).toBe("feat");
    act(() => setPendingSwitchTarget(null));
    expect(result.current).toBeNull();
  });

  it("the safety timer ends the switch after 5000 ms; a new switch cancels an old timer", () => {
    vi.useFakeTimers();
    beginBranchSwitch("a");
    scheduleSwitchSafetyTimer();
    vi.advanceTimersByTime(4999);
    expect(topLoadingPhase()?.id).toBe("branch-switch");
    vi.advanceTimersByTime(1);
    expect(topLoadingPhase()).toBeNull();
    expect(pendingSwitchTarget()).toBeNull();

    beginBranchSwitch("b");
    scheduleSwitchSafetyTimer();
    vi.advanceTimersByTime(3000);
    beginBranchSwitch("c");
    vi.advanceTimersByTime(3000);
    expect(topLoadingPhase()?.copy).toBe("Switching branch…");
    expect(pendingSwitchTarget()).toBe("c");
  });
});

describe("useClearBranchSwitchPhase", () => {
  const input: ClearBranchSwitchInput = { repoPath: "/r", branchName: "feat", projectName: "web", pendingPrDiff: false };

  function render(client: QueryClient, props: ClearBranchSwitchInput) {
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return renderHook((p: ClearBranchSwitchInput) => useClearBranchSwitchPhase(p), { wrapper, initialProps: props });
  }

  it.each([
    { name: "everything in place ends it", files: true, target: "feat", props: input, ends: true },
    { name: "files not there yet", files: false, target: "feat", props: input, ends: false },
    { name: "another target", files: true, target: "main", props: input, ends: false },
    { name: "a comparison pending", files: true, target: "feat", props: { ...input, pendingPrDiff: true }, ends: false },
  ])("$name", ({ files, target, props, ends }) => {
    const client = new QueryClient();
    if (files) client.setQueryData(localeFilesQueryKey("/r", "feat", "web"), []);
    beginBranchSwitch(target);
    render(client, props);
    expect(topLoadingPhase()?.id === "branch-switch").toBe(!ends);
  });

  it("leaves the overlay alone when another phase is on top", () => {
    const client = new QueryClient();
    client.setQueryData(localeFilesQueryKey("/r", "feat", "web"), []);
    beginBranchSwitch("feat");
    registerLoadingPhase("higher", { rank: 100, copy: "x" });
    const { rerender } = render(client, input);
    expect(pendingSwitchTarget()).toBe("feat");
    act(() => clearLoadingPhase("higher"));
    rerender(input);
    expect(pendingSwitchTarget()).toBeNull();
  });
});
