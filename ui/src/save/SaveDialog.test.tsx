import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup } from "@testing-library/react";
import type { LocaleFile } from "@/editor/model/types";
import { GITHUB_HOST } from "@/lib/github";
import { SaveDialog, type SaveDialogProps } from "./SaveDialog";
import { SaveStageError, type SaveInput, type SaveResult } from "./runSaveFlow";
import { CHANGED_ON_DISK_MESSAGE } from "./saveDialogModel";

afterEach(cleanup);

const FILES: LocaleFile[] = [
  { language: "en", namespace: "common", path: "loc/en/common.json", contents: "{}\n", lastModified: "" },
  { language: "de", namespace: "common", path: "loc/de/common.json", contents: "{}\n", lastModified: "" },
];

const RESULT: SaveResult = {
  branch: "translations/main",
  sha: "abc1234def567",
  pushed: true,
  suffixed: false,
  writtenPaths: ["loc/de/common.json"],
  committedDrafts: new Map([["de::common:a", "A"]]),
  committedDeletions: [],
  unplaced: [],
};

function setup(overrides: Partial<SaveDialogProps> = {}) {
  const props: SaveDialogProps = {
    open: true,
    onClose: vi.fn(),
    onSuccess: vi.fn(),
    repoPath: "/r",
    currentBranch: "main",
    project: { localesDir: "loc", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, branchPrefix: "translations/" },
    drafts: new Map([
      ["de::common:a", "A"],
      ["de::common:b", "B"],
      ["fr::common:a", "A-fr"],
    ]),
    deletions: new Set(["de::common:c"]),
    localeFiles: FILES,
    isDirty: false,
    remote: { host: GITHUB_HOST, owner: "acme", repo: "app" },
    defaultBranch: "main",
    runSaveFlow: vi.fn(async (input: SaveInput) => {
      input.onStage?.("serializing");
      return RESULT;
    }),
    retryPush: vi.fn(async () => ({})),
    openExternalUrl: vi.fn(async () => true),
    isInsideAppShell: () => true,
    ...overrides,
  };
  render(<SaveDialog {...props} />);
  return props;
}

const saveButton = () => screen.getByRole("button", { name: "Save" });

describe("SaveDialog idle view", () => {
  it("renders nothing while closed", () => {
    setup({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the target, the counts, the files and the default message", () => {
    setup({ isDirty: true });
    expect(screen.getByTestId("save-stage").textContent).toBe("New branch");
    expect(screen.getByText(/other uncommitted changes/).textContent).toBe(
      "You have other uncommitted changes in this repo. They won't be included in this commit.",
    );
    expect(screen.getByText(/^Create/).textContent).toBe("Create translations/main from main and push it.");
    expect(screen.getByText(/files? ·/).textContent).toBe("1 file · 3 drafts · 1 deletion");
    expect(screen.getByRole("listitem").textContent).toBe("loc/de/common.json — 2 updates, 1 deletion");
    expect((screen.getByRole("textbox", { name: "Commit message" }) as HTMLTextAreaElement).value).toBe(
      "chore(i18n): update de, fr (3 keys), remove de (1 key)",
    );
  });

  const summaries: { kind: string; label: string; summary: string }[] = [
    { kind: "updateCurrentBranch", label: "Update this branch", summary: "Update translations/de — push to remote." },
    { kind: "currentBranch", label: "Commit only", summary: "Commit to translations/de (no push)." },
    { kind: "newBranch", label: "New branch", summary: "Create <branch> from translations/de and push it." },
  ];
  it.each(summaries)("the $kind target reads '$summary'", ({ kind, label, summary }) => {
    setup({ currentBranch: "translations/de" });
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    fireEvent.click(screen.getByDisplayValue(kind));
    expect(screen.getByTestId("save-stage").textContent).toBe(label);
    expect(screen.getByText(summary.split(" ")[0], { exact: false, selector: "p" }).textContent).toBe(summary);
  });

  it("a new branch needs a name and a message", () => {
    setup();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    const name = screen.getByLabelText("New branch name");
    expect(name.getAttribute("placeholder")).toBe("translations/<descriptive-name>");
    fireEvent.change(name, { target: { value: "  " } });
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(name, { target: { value: "x" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Commit message" }), { target: { value: " \n" } });
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it("on the default branch updating is disabled, and Save waits for another target", () => {
    setup({ project: { localesDir: "loc", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, branchPrefix: "ma" } });
    expect(screen.getByTestId("save-stage").textContent).toBe("Update this branch");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    const update = screen.getByDisplayValue("updateCurrentBranch");
    expect((update as HTMLInputElement).disabled).toBe(true);
    expect(update.closest("label")!.getAttribute("title")).toBe("Don't write directly to the default branch.");
    fireEvent.click(screen.getByDisplayValue("currentBranch"));
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it("Escape and Cancel close the idle dialog", () => {
    const props = setup();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});

describe("SaveDialog runs", () => {
  it("a pushed new branch shows the done view, hands the result on and opens the compare page", async () => {
    const props = setup();
    fireEvent.click(saveButton());
    await screen.findByText("Saved and pushed to", { exact: false });
    expect(screen.getByText(/^Saved and pushed to/).textContent).toBe("Saved and pushed to translations/main.");
    expect(screen.getByText("Commit abc1234")).toBeTruthy();
    const input = vi.mocked(props.runSaveFlow!).mock.calls[0][0];
    expect(input.target).toEqual({ kind: "newBranch", branch: "translations/main" });
    expect(props.onSuccess).toHaveBeenCalledWith(expect.objectContaining({ branch: "translations/main", pushed: true }));
    const compare = "https://github.com/acme/app/compare/main...translations%2Fmain?expand=1";
    expect(props.openExternalUrl).toHaveBeenCalledWith(compare);
    expect(screen.getByRole("link", { name: "Open PR on GitHub" }).getAttribute("href")).toBe(compare);
  });

  it("commit only never opens a page and says Committed to", async () => {
    const props = setup({ runSaveFlow: vi.fn(async () => ({ ...RESULT, branch: "main", pushed: false })) });
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    fireEvent.click(screen.getByDisplayValue("currentBranch"));
    fireEvent.click(saveButton());
    expect((await screen.findByText(/^Committed to/)).textContent).toBe("Committed to main.");
    expect(props.openExternalUrl).not.toHaveBeenCalled();
  });

  it("a remote on another host shows the manual box with the branch", async () => {
    setup({ remote: { host: "gitlab.example.com", owner: "a", repo: "b" } });
    fireEvent.click(saveButton());
    expect(await screen.findByText("Remote is gitlab.example.com — open a PR there manually using:")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy branch name" })).toBeTruthy();
    expect(screen.queryByRole("link")).toBeNull();
  });

  it("lists the edits that stay pending", async () => {
    setup({ runSaveFlow: vi.fn(async () => ({ ...RESULT, unplaced: [{ cellKey: "de::common:x.y", path: "loc/de/common.json", kind: "draft" as const }] })) });
    fireEvent.click(saveButton());
    expect((await screen.findByText(/stay pending/)).textContent).toBe(
      "1 edit could not be placed in its file and stay pending: loc/de/common.json: de::common:x.y",
    );
  });

  it("while busy, Escape and outside clicks are swallowed", async () => {
    let release!: (r: SaveResult) => void;
    const props = setup({
      runSaveFlow: (input) => {
        input.onStage?.("committing");
        return new Promise((resolve) => (release = resolve));
      },
    });
    fireEvent.click(saveButton());
    await screen.findAllByText("Committing…");
    const seen = vi.fn();
    document.addEventListener("keydown", seen);
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    document.removeEventListener("keydown", seen);
    expect(props.onClose).not.toHaveBeenCalled();
    expect(seen).not.toHaveBeenCalled();
    await act(async () => release(RESULT));
  });

  it("a failed push offers Try again, which reports the branch pushed with no commit line", async () => {
    const cause = { kind: "process", command: "git push origin main", exit_code: 1, stderr_summary: "! [rejected] main -> main (fetch first)" };
    const committedDrafts = new Map([["de::common:a", "A"]]);
    const props = setup({
      runSaveFlow: vi.fn(async () => {
        throw new SaveStageError("pushing", cause, { branch: "main", sha: "s", writtenPaths: ["x"], committedDrafts, committedDeletions: ["de::common:c"] });
      }),
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText("Save failed at stage: pushing")).toBeTruthy();
    expect(screen.getByText("Push rejected — your branch is behind origin/main. Pull and re-save.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect((await screen.findByText(/^Saved and pushed to/)).textContent).toBe("Saved and pushed to main.");
    expect(screen.queryByText(/^Commit /)).toBeNull();
    expect(props.retryPush).toHaveBeenCalledWith("/r", "main");
    expect(props.onSuccess).toHaveBeenCalledWith(
      expect.objectContaining({ branch: "main", sha: "", pushed: true, writtenPaths: [], committedDrafts, committedDeletions: ["de::common:c"] }),
    );
    expect(props.openExternalUrl).not.toHaveBeenCalled();
  });

  it("a failed retry keeps the branch and what the commit carried", async () => {
    const committedDrafts = new Map([["de::common:a", "A"]]);
    const props = setup({
      runSaveFlow: vi.fn(async () => {
        throw new SaveStageError("pushing", "offline", { branch: "main", sha: "s", writtenPaths: [], committedDrafts });
      }),
      retryPush: vi.fn().mockRejectedValueOnce("still offline").mockResolvedValueOnce({}),
    });
    fireEvent.click(saveButton());
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(await screen.findByText("still offline")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(props.onSuccess).toHaveBeenCalledWith(expect.objectContaining({ committedDrafts })));
  });

  const otherStages: { stage: "writing" | "committing"; cause: unknown; message: string; reload: boolean }[] = [
    { stage: "committing", cause: { kind: "git_identity_missing" }, message: "Git has no author identity", reload: false },
    { stage: "writing", cause: { kind: "io", path: "loc/de/common.json", message: CHANGED_ON_DISK_MESSAGE }, message: "File error at loc/de/common.json", reload: true },
  ];
  it.each(otherStages)("a $stage failure offers only Close (and Reload for a changed file)", async ({ stage, cause, message, reload }) => {
    const onReload = vi.fn();
    setup({
      onReload,
      runSaveFlow: vi.fn(async () => {
        throw new SaveStageError(stage, cause, { writtenPaths: [] });
      }),
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText(`Save failed at stage: ${stage}`)).toBeTruthy();
    expect(screen.getByText(message, { exact: false })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    expect(!!screen.queryByRole("button", { name: "Reload" })).toBe(reload);
    if (reload) {
      fireEvent.click(screen.getByRole("button", { name: "Reload" }));
      expect(onReload).toHaveBeenCalled();
    }
  });
});

describe("SaveDialog after a failed run", () => {
  it("hands on what the run left behind, and gives the next run what the host kept", async () => {
    const onDisk = new Map([["loc/de/common.json", '{\n  "a": "A"\n}\n']]);
    const createdBranch = { requested: "translations/main", branch: "translations/main" };
    const onLeftBehind = vi.fn();
    setup({
      onLeftBehind,
      runSaveFlow: vi.fn(async () => {
        throw new SaveStageError("committing", { kind: "git_identity_missing" }, { writtenPaths: [], onDisk, createdBranch });
      }),
    });
    fireEvent.click(saveButton());
    await screen.findByText("Save failed at stage: committing");
    expect(onLeftBehind).toHaveBeenCalledWith({ onDisk, createdBranch });
    cleanup();

    const props = setup({ leftBehind: { onDisk, createdBranch } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(props.runSaveFlow).toHaveBeenCalledWith(expect.objectContaining({ leftBehind: { onDisk, createdBranch } })));
  });
});
