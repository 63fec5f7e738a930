import type { MarkCounting, WorkListing } from "./cloneTypes";
import { canConfirmRemoval, marksLine, type RemovalProgress } from "./removalDialog";

const counted = (draftCount: number, deletionCount: number, viewedMarkCount: number): MarkCounting => ({
  state: "loaded",
  counts: { draftCount, deletionCount, viewedMarkCount },
});

describe("marksLine", () => {
  it.each<[string, MarkCounting, string]>([
    ["pending", { state: "loading" }, "Counting drafts, pending deletions and viewed marks…"],
    ["failed", { state: "failed" }, "Couldn't count the drafts, pending deletions and viewed marks."],
    ["none", counted(0, 0, 0), "0 drafts, 0 pending deletions, 0 viewed marks"],
    ["one of each", counted(1, 1, 1), "1 draft, 1 pending deletion, 1 viewed mark"],
    ["deletions only", counted(0, 3, 0), "0 drafts, 3 pending deletions, 0 viewed marks"],
  ])("%s", (_name, counting, line) => {
    expect(marksLine(counting)).toBe(line);
  });
});

describe("canConfirmRemoval", () => {
  const loaded: WorkListing = {
    state: "loaded",
    work: { commits: [], commitCount: 0, stashes: [], stashCount: 0, changedPaths: [], changedCount: 0, originNote: null },
  };
  const ready: RemovalProgress = { sizeLoading: false, counting: counted(2, 0, 0), work: loaded, pending: false };
  it.each<[string, Partial<RemovalProgress>, boolean]>([
    ["everything in", {}, true],
    ["the size still summed", { sizeLoading: true }, false],
    ["the counts pending", { counting: { state: "loading" } }, false],
    ["the listing pending", { work: { state: "loading" } }, false],
    ["a removal running", { pending: true }, false],
    ["counts that failed are in", { counting: { state: "failed" } }, true],
    ["a listing that failed is in", { work: { state: "failed", reason: "x" } }, true],
  ])("%s", (_name, change, expected) => {
    expect(canConfirmRemoval({ ...ready, ...change })).toBe(expected);
  });
});
