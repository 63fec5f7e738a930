import { useState } from "react";
import { act, screen, waitFor } from "@testing-library/react";
import { serve } from "@/test-support/appHarness";
import { renderInRouter } from "@/test-support/renderInRouter";
import { BRANCHES_PER_FRAME, BranchTabList, FIRST_BRANCHES } from "./BranchTab";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const REPO = "/r";
const COUNT = FIRST_BRANCHES + BRANCHES_PER_FRAME + 7;
const listed = Array.from({ length: COUNT }, (_, i) => ({
  name: `origin/feature/b${String(i).padStart(4, "0")}${i % 2 === 0 ? "-even" : ""}`,
  kind: "remote",
  isCurrent: false,
  lastCommitDate: "",
  upstream: null,
}));
const all = listed.map((b) => b.name);
const even = all.filter((name) => name.endsWith("-even"));

let setQuery: (query: string) => void = () => {};
function Harness() {
  const [query, set] = useState("");
  setQuery = set;
  return <BranchTabList repoPath={REPO} activeBranch="" query={query} onPickBranch={() => {}} />;
}
const names = () => screen.queryAllByRole("button").map((b) => b.querySelector("span[title]")?.getAttribute("title"));

// Frames run only when the test says so.
const frames = new Map<number, FrameRequestCallback>();
let lastFrame = 0;
beforeEach(() => {
  frames.clear();
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.set(++lastFrame, callback);
    return lastFrame;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void frames.delete(id));
});
afterEach(() => vi.restoreAllMocks());
const nextFrame = () =>
  act(() => {
    const due = [...frames.values()];
    frames.clear();
    for (const callback of due) callback(performance.now());
  });

describe("a long list of branches", () => {
  it("is drawn the first few, then a page a frame, in order, until every branch is there; a new query starts from the first few again", async () => {
    serve({ list_branches: () => listed });
    await renderInRouter(<Harness />);
    await waitFor(() => expect(names()).toStrictEqual(all.slice(0, FIRST_BRANCHES)));
    nextFrame();
    expect(names()).toStrictEqual(all.slice(0, FIRST_BRANCHES + BRANCHES_PER_FRAME));
    nextFrame();
    expect(names()).toStrictEqual(all);
    // Whole: no frame is asked for any more.
    expect(frames.size).toBe(0);

    act(() => setQuery("EVEN"));
    await waitFor(() => expect(names()).toStrictEqual(even.slice(0, FIRST_BRANCHES)));
    nextFrame();
    expect(names()).toStrictEqual(even);
  });
});
