import { describe, expect, it } from "vitest";
import { canUpdateCurrentBranch, defaultSaveTarget, initialBranchName } from "./saveTarget";

describe("save target", () => {
  const cases: { current: string; prefix: string; target: string; name: string }[] = [
    { current: "main", prefix: "translations/", target: "newBranch", name: "translations/main" },
    { current: "translations/de", prefix: "translations/", target: "updateCurrentBranch", name: "" },
    { current: "main", prefix: "", target: "newBranch", name: "main" },
    { current: "translationsX", prefix: "translations/", target: "newBranch", name: "translations/translationsX" },
  ];
  it.each(cases)("$current with prefix '$prefix'", ({ current, prefix, target, name }) => {
    expect(defaultSaveTarget({ currentBranch: current, branchPrefix: prefix })).toBe(target);
    expect(initialBranchName(current, prefix)).toBe(name);
  });

  // A branch origin deleted (merged) is never pushed again by default; other states keep the rule.
  it.each([
    ["gone", "translations/de", "newBranch"],
    ["present", "translations/de", "updateCurrentBranch"],
    ["never", "translations/de", "updateCurrentBranch"],
    ["unknown", "translations/de", "updateCurrentBranch"],
    [undefined, "translations/de", "updateCurrentBranch"],
    ["gone", "main", "newBranch"],
  ] as const)("origin state %s of %s defaults to %s", (originState, current, target) => {
    expect(defaultSaveTarget({ currentBranch: current, branchPrefix: "translations/", originState })).toBe(target);
  });

  it.each([
    ["main", "", true],
    ["main", "main", false],
    ["dev", "main", true],
  ] as const)("updating %s with default branch '%s' allowed: %s", (current, defaultBranch, allowed) => {
    expect(canUpdateCurrentBranch(current, defaultBranch)).toBe(allowed);
  });
});
