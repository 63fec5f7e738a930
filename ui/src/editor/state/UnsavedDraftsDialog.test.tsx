import { fireEvent, render, screen } from "@testing-library/react";
import { textOfParts, UnsavedDraftsDialog, unsavedDraftsText, type UnsavedDraftsCounts, type UnsavedDraftsMode } from "./UnsavedDraftsDialog";

describe("unsavedDraftsText", () => {
  const cases: [UnsavedDraftsMode, UnsavedDraftsCounts, string, string][] = [
    ["branch-switch", { drafts: 1, currentBranch: "main", targetBranch: "dev" }, "Unsaved drafts on this branch",
      "You have 1 unsaved draft on `main`. Switching to `dev` will keep them stashed in this app — they'll come back when you return to `main`. Continue?"],
    ["branch-switch", { drafts: 2 }, "Unsaved drafts on this branch",
      "You have 2 unsaved drafts on this branch. Switching to the new branch will keep them stashed in this app — they'll come back when you return to ``. Continue?"],
    ["project-switch", { drafts: 3, currentProject: "app", targetProject: "admin", currentBranch: "main" }, "Unsaved drafts in this project",
      "You have 3 unsaved drafts on `app` (branch `main`). Switching to project `admin` will keep them where they are — they'll come back when you switch back. Continue?"],
    ["project-switch", { drafts: 1 }, "Unsaved drafts in this project",
      "You have 1 unsaved draft on this project. Switching to project the new project will keep them where they are — they'll come back when you switch back. Continue?"],
    ["repo-switch", { drafts: 5, currentRepo: "octo/site", targetRepo: "octo/app", branches: 2 }, "Unsaved drafts in this repo",
      "You have 5 unsaved drafts in `octo/site` across 2 branches. Switching to `octo/app` will keep them in octo/site — they'll come back when you switch back. Continue?"],
    ["repo-switch", { drafts: 1, currentRepo: "octo/site" }, "Unsaved drafts in this repo",
      "You have 1 unsaved draft in `octo/site` across 1 branch. Switching to the new repo will keep them in octo/site — they'll come back when you switch back. Continue?"],
    ["leave-repo", { drafts: 4, branches: 1 }, "Unsaved drafts in this repo", "You have 4 unsaved drafts across 1 branch. They'll be here when you come back. Continue?"],
    ["leave-repo", { drafts: 1 }, "Unsaved drafts in this repo", "You have 1 unsaved draft across 0 branches. They'll be here when you come back. Continue?"],
  ];
  it.each(cases)("%s %j", (mode, counts, title, body) => {
    const text = unsavedDraftsText(mode, counts);
    expect(text.title).toBe(title);
    expect(textOfParts(text.body)).toBe(body);
  });
});

describe("UnsavedDraftsDialog", () => {
  it("shows the texts, focuses Continue and reports both buttons", () => {
    const onContinue = vi.fn();
    const onCancel = vi.fn();
    render(<UnsavedDraftsDialog open mode="branch-switch" counts={{ drafts: 1, currentBranch: "main", targetBranch: "dev" }} onContinue={onContinue} onCancel={onCancel} />);
    expect(screen.getByText("Unsaved drafts on this branch")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Continue");
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByText("Continue"));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onContinue).toHaveBeenCalledTimes(1);
  });
});
