import { describe, expect, it } from "vitest";
import { doneNotes, isBehindRejection } from "./saveDialogModel";

describe("doneNotes", () => {
  it.each([
    { name: "nothing beyond the save", done: {}, notes: [] },
    {
      name: "one commit origin dropped",
      done: { dropped: [{ sha: "abcdef0123", subject: "de: Tschau" }] },
      notes: [
        "Origin dropped 1 commit that was on this branch (a force-push, or the branch started again): abcdef0 de: Tschau. It is kept in the list of kept work and was not pushed again.",
      ],
    },
    {
      name: "two commits, files set aside and another project's drafts",
      done: {
        dropped: [
          { sha: "1111111aaa", subject: "a" },
          { sha: "2222222bbb", subject: "b" },
        ],
        setAside: { ref: "refs/tolvane/kept/tr/x", files: ["README.md", "new.txt"] },
        otherProjects: ["docs"],
      },
      notes: [
        "Origin dropped 2 commits that were on this branch (a force-push, or the branch started again): 1111111 a; 2222222 b. They are kept in the list of kept work and were not pushed again.",
        "Set aside before the branch moved, and kept: README.md, new.txt.",
        "Your commits' translations came back as drafts in docs: save that project too.",
      ],
    },
  ])("$name", ({ done, notes }) => {
    expect(doneNotes(done)).toEqual(notes);
  });
});

describe("isBehindRejection", () => {
  it.each([
    { message: "! [rejected] main -> main (fetch first)", behind: true },
    { message: "! [rejected] main -> main (non-fast-forward)", behind: true },
    { message: "remote: error: cannot lock ref 'refs/heads/main': is at a169 but expected 23c8\n! [remote rejected] main -> main (failed to update ref)", behind: true },
    { message: "! [remote rejected] main -> main (pre-receive hook declined)", behind: false },
    { message: "error: cannot lock ref 'refs/heads/main': Unable to create '/r/.git/refs/heads/main.lock': File exists.", behind: false },
  ])("$message", ({ message, behind }) => {
    expect(isBehindRejection(message)).toBe(behind);
  });
});
