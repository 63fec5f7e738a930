import { act, render } from "@testing-library/react";
import { createPhaseRegistry } from "./loadingPhases";
import { LoadingOverlay } from "@/app/LoadingOverlay";

type Step = ["register", string, number, string] | ["clear", string];

function run(steps: Step[]) {
  const registry = createPhaseRegistry();
  const notices = vi.fn();
  registry.subscribe(notices);
  for (const step of steps) {
    if (step[0] === "register") registry.register(step[1], { rank: step[2], copy: step[3] });
    else registry.clear(step[1]);
  }
  return { registry, notices: notices.mock.calls.length };
}

describe("loading phase registry", () => {
  it.each<[string, Step[], { id: string; copy: string } | null, number]>([
    ["nothing registered", [], null, 0],
    ["the highest rank wins", [["register", "a", 20, "A"], ["register", "b", 90, "B"], ["register", "c", 40, "C"]], { id: "b", copy: "B" }, 3],
    ["equal ranks: the first registered", [["register", "a", 40, "A"], ["register", "b", 40, "B"]], { id: "a", copy: "A" }, 2],
    [
      "an update of copy keeps the phase's place",
      [["register", "a", 40, "A"], ["register", "b", 40, "B"], ["register", "a", 40, "A2"]],
      { id: "a", copy: "A2" },
      3,
    ],
    [
      "clearing and registering again goes behind the others of its rank",
      [["register", "a", 40, "A"], ["register", "b", 40, "B"], ["clear", "a"], ["register", "a", 40, "A"]],
      { id: "b", copy: "B" },
      4,
    ],
    ["the same rank and copy again does not notify", [["register", "a", 40, "A"], ["register", "a", 40, "A"]], { id: "a", copy: "A" }, 1],
    ["clearing an unknown phase does not notify", [["register", "a", 40, "A"], ["clear", "zzz"]], { id: "a", copy: "A" }, 1],
    ["clearing the last phase", [["register", "a", 40, "A"], ["clear", "a"]], null, 2],
  ])("%s", (_label, steps, top, notices) => {
    const result = run(steps);
    expect(result.registry.top()).toEqual(top);
    expect(result.notices).toBe(notices);
  });

  it("answers with the same object until something changes", () => {
    const registry = createPhaseRegistry();
    registry.register("a", { rank: 1, copy: "A" });
    const first = registry.top();
    expect(registry.top()).toBe(first);
    registry.register("a", { rank: 1, copy: "A" });
    expect(registry.top()).toBe(first);
    registry.register("b", { rank: 0, copy: "B" });
    expect(registry.top()).not.toBe(first);
  });
});

describe("LoadingOverlay", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const overlay = (container: HTMLElement) => container.querySelector("output");

  it("shows the top phase and lingers 150 ms after the last one goes", () => {
    const registry = createPhaseRegistry();
    const { container } = render(<LoadingOverlay registry={registry} />);
    expect(overlay(container)).toBeNull();

    act(() => registry.register("config", { rank: 50, copy: "Reading project config…" }));
    act(() => registry.register("locale-files", { rank: 40, copy: "Loading translations…" }));
    expect(overlay(container)?.getAttribute("data-phase")).toBe("config");
    expect(overlay(container)?.getAttribute("aria-live")).toBe("polite");
    expect(overlay(container)?.textContent).toBe("Reading project config…");

    act(() => registry.clear("config"));
    act(() => registry.clear("locale-files"));
    expect(overlay(container)?.textContent).toBe("Loading translations…");
    act(() => vi.advanceTimersByTime(149));
    expect(overlay(container)?.getAttribute("data-phase")).toBe("locale-files");
    act(() => vi.advanceTimersByTime(1));
    expect(overlay(container)).toBeNull();
  });

  it("a phase that returns within the linger keeps the overlay up", () => {
    const registry = createPhaseRegistry();
    const { container } = render(<LoadingOverlay registry={registry} />);
    act(() => registry.register("a", { rank: 1, copy: "A" }));
    act(() => registry.clear("a"));
    act(() => vi.advanceTimersByTime(100));
    act(() => registry.register("b", { rank: 1, copy: "B" }));
    act(() => vi.advanceTimersByTime(100));
    expect(overlay(container)?.textContent).toBe("B");
    act(() => registry.clear("b"));
    act(() => vi.advanceTimersByTime(149));
    expect(overlay(container)?.textContent).toBe("B");
    act(() => vi.advanceTimersByTime(1));
    expect(overlay(container)).toBeNull();
  });

  it("a phase without copy reads Loading…", () => {
    const registry = createPhaseRegistry();
    const { container } = render(<LoadingOverlay registry={registry} />);
    act(() => registry.register("x", { rank: 1, copy: "" }));
    expect(overlay(container)?.textContent).toBe("Loading…");
  });
});
