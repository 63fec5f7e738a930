import { act, cleanup, render } from "@testing-library/react";
import { STEP_DEGREES, STEP_MS } from "@/components/LoadingIndicator";
import { createPhaseRegistry } from "@/lib/loadingPhases";
import { LoadingOverlay } from "./LoadingOverlay";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the loading overlay's loader", () => {
  it("turns a step at a time, round and round, and stops with the overlay", () => {
    const registry = createPhaseRegistry();
    act(() => registry.register("files", { rank: 1, copy: "Reading files…" }));
    const { container } = render(<LoadingOverlay registry={registry} />);
    const icon = container.querySelector("output svg") as SVGSVGElement;
    // Not the smooth turn, which redraws the whole window every frame.
    expect(icon.getAttribute("class")).not.toMatch(/animate-spin/);
    const turns: string[] = [];
    for (let step = 0; step < 360 / STEP_DEGREES + 1; step++) {
      act(() => vi.advanceTimersByTime(STEP_MS));
      turns.push(icon.style.transform);
    }
    expect(turns).toEqual(["rotate(45deg)", "rotate(90deg)", "rotate(135deg)", "rotate(180deg)", "rotate(225deg)", "rotate(270deg)", "rotate(315deg)", "rotate(0deg)", "rotate(45deg)"]);
    act(() => registry.clear("files"));
    act(() => vi.advanceTimersByTime(1000));
    expect(container.querySelector("output")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
