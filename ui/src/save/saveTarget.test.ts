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

  it.each([
    ["main", "", true],
    ["main", "main", false],
    ["dev", "main", true],
  ] as const)("updating %s with default branch '%s' allowed: %s", (current, defaultBranch, allowed) => {
    expect(canUpdateCurrentBranch(current, defaultBranch)).toBe(allowed);
  });
});
