import type { AppError } from "@/lib/appError";
import { isBranchNowhere, recreateFrom } from "./branchNowhere";

describe("isBranchNowhere", () => {
  it.each<{ name: string; error: AppError; want: boolean }>([
    { name: "origin lacks the ref", error: { kind: "git_fetch", stderr: "fatal: couldn't find remote ref refs/heads/tr-de" }, want: true },
    { name: "in git's other wording", error: { kind: "git_fetch", stderr: "fatal: Couldn't find remote ref refs/heads/tr-de" }, want: true },
    { name: "origin cannot be reached", error: { kind: "git_fetch", stderr: "fatal: unable to access 'https://x/': Could not resolve host" }, want: false },
    { name: "another kind", error: { kind: "unexpected", message: "couldn't find remote ref" }, want: false },
  ])("$name", ({ error, want }) => {
    expect(isBranchNowhere(error)).toBe(want);
  });
});

describe("recreateFrom", () => {
  it.each([
    { defaultBranch: "main", want: { base: "origin/main", label: "Create tr-de from main" } },
    { defaultBranch: "", want: { base: null, label: "Create tr-de from the current commit" } },
  ])("default '$defaultBranch'", ({ defaultBranch, want }) => {
    expect(recreateFrom("tr-de", defaultBranch)).toEqual(want);
  });
});
