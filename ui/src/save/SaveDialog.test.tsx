import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup } from "@testing-library/react";
import { isInsideAppShell, openExternalUrl } from "@/lib/externalLinks";
import type { DeletionSet, DraftMap } from "@/locale/drafts";
import type { LocaleFile } from "@/locale/types";
import type { OriginState } from "@/git/gitTypes";
import { GITHUB_HOST, type RemoteRef } from "@/lib/github";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import { installFakeTransport, removeFakeTransport } from "@/test-support/fakeTransport";
import { renderInRouter } from "@/test-support/renderInRouter";
import { SaveDialog } from "./SaveDialog";
import { runSaveFlow, SaveStageError, type SaveInput, type SaveResult } from "./runSaveFlow";
import { retryPush } from "./saveCommands";
import { CHANGED_ON_DISK_MESSAGE } from "./saveDialogModel";
import { useSave } from "./useSave";

vi.mock("./runSaveFlow", async (importOriginal) => ({ ...(await importOriginal<object>()), runSaveFlow: vi.fn() }));
vi.mock("./saveCommands", async (importOriginal) => ({ ...(await importOriginal<object>()), retryPush: vi.fn() }));
vi.mock("@/lib/externalLinks", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  openExternalUrl: vi.fn(),
  isInsideAppShell: vi.fn(),
}));

afterEach(() => {
  cleanup();
  removeFakeTransport();
});
beforeEach(() => {
  // What the form asks git before Save: a branch origin is level with, and the author.
  installFakeTransport().invoke.mockImplementation(async (cmd) => (cmd === "git_author" ? "A U Thor <a@example.com>" : 0));
  vi.mocked(retryPush).mockReset().mockResolvedValue({ remote: "origin", branch: "" });
  vi.mocked(openExternalUrl).mockReset().mockResolvedValue(true);
  vi.mocked(isInsideAppShell).mockReset().mockReturnValue(true);
});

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

function projectOf(branchPrefix = "translations/") {
  const parsed = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "loc", sourceLanguage: "en", branchPrefix }] }));
  if (!parsed.ok) throw new Error("fixture");
  return parsed.config.projects[0]!;
}

interface Setup {
  currentBranch: string;
  branchPrefix: string;
  drafts: DraftMap;
  deletions: DeletionSet;
  isDirty: boolean;
  remote: RemoteRef | null;
  runSaveFlow: (input: SaveInput) => Promise<SaveResult>;
  open: boolean;
  defaultBranch: string;
}

// The dialog over the real save hook, the way the editor frame holds them; "Open" opens it again.
async function setup(overrides: Partial<Setup> = {}) {
  const options: Setup = {
    currentBranch: "main",
    branchPrefix: "translations/",
    drafts: new Map([
      ["de::common:a", "A"],
      ["de::common:b", "B"],
      ["fr::common:a", "A-fr"],
    ]),
    deletions: new Set(["de::common:c"]),
    isDirty: false,
    remote: { host: GITHUB_HOST, owner: "acme", repo: "app" },
    runSaveFlow: async (input: SaveInput) => {
      input.onStage?.("serializing");
      return RESULT;
    },
    open: true,
    defaultBranch: "main",
    ...overrides,
  };
  vi.mocked(runSaveFlow).mockReset().mockImplementation(options.runSaveFlow);
  // What the save did to the editor: the drafts it pruned (looked up for three cells) and the deletions it ended.
  const calls = { pruned: [] as (string | undefined)[][], removed: [] as string[][] };
  const project = projectOf(options.branchPrefix);
  function Harness() {
    const save = useSave({
      repoId: "L3I",
      repoPath: "/r",
      branchName: options.currentBranch,
      project,
      drafts: options.drafts,
      deletions: options.deletions,
      localeFiles: FILES,
      remote: options.remote,
      onPruneDrafts: (lookup) => calls.pruned.push(["de::common:a", "de::common:b", "de::common:x"].map(lookup)),
      onRemoveDeletions: (keys) => calls.removed.push([...keys]),
    });
    return (
      <>
        <button onClick={save.open}>Open</button>
        <SaveDialog
          save={save}
          currentBranch={options.currentBranch}
          project={project}
          drafts={options.drafts}
          deletions={options.deletions}
          localeFiles={FILES}
          isDirty={options.isDirty}
          remote={options.remote}
          defaultBranch={options.defaultBranch}
          conflicts={[]}
          conflictActions={{ keepMine: () => {}, takeOrigins: () => {} }}
        />
      </>
    );
  }
  const view = await renderInRouter(<Harness />);
  const invalidated: unknown[] = [];
  const original = view.queryClient.invalidateQueries.bind(view.queryClient);
  view.queryClient.invalidateQueries = ((filters?: { queryKey?: unknown }) => {
    invalidated.push(filters?.queryKey);
    return original(filters as never);
  }) as typeof view.queryClient.invalidateQueries;
  // Opens the dialog and lets the answers of the form's questions to git arrive.
  const open = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  };
  if (options.open) await open();
  return { ...view, calls, invalidated, open };
}

const saveButton = () => screen.getByRole("button", { name: "Save" });

describe("SaveDialog idle view", () => {
  it("renders nothing while closed", async () => {
    await setup({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the target, the counts, the files and the default message", async () => {
    await setup({ isDirty: true });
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
  it.each(summaries)("the $kind target reads '$summary'", async ({ kind, label, summary }) => {
    await setup({ currentBranch: "translations/de" });
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    fireEvent.click(screen.getByDisplayValue(kind));
    expect(screen.getByTestId("save-stage").textContent).toBe(label);
    expect(screen.getByText(summary.split(" ")[0], { exact: false, selector: "p" }).textContent).toBe(summary);
  });

  it("a new branch needs a name and a message", async () => {
    await setup();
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

  it("on the default branch updating is disabled, and Save waits for another target", async () => {
    await setup({ branchPrefix: "ma" });
    expect(screen.getByTestId("save-stage").textContent).toBe("Update this branch");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    const update = screen.getByDisplayValue("updateCurrentBranch");
    expect((update as HTMLInputElement).disabled).toBe(true);
    expect(update.closest("label")!.getAttribute("title")).toBe("Don't write directly to the default branch.");
    fireEvent.click(screen.getByDisplayValue("currentBranch"));
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it("names the author and the earlier commits the push sends too, and Save waits until git has told", async () => {
    const transport = installFakeTransport();
    let answerCount: (count: number) => void = () => undefined;
    transport.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === "git_branch_on_origin") return "present";
      expect(args).toEqual({ repoPath: "/r" });
      if (cmd === "git_author") return "Tolvane Translator <t@example.com>";
      expect(cmd).toBe("git_unpushed_count");
      return new Promise((resolve) => (answerCount = resolve));
    });
    await setup({ currentBranch: "translations/de" });
    const dialog = screen.getByRole("dialog");
    await waitFor(() => expect(dialog.textContent).toContain("Author: Tolvane Translator <t@example.com>"));
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    act(() => answerCount(2));
    await waitFor(() => expect(dialog.textContent).toContain("2 earlier commits that origin does not have yet are pushed too."));
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    fireEvent.click(screen.getByDisplayValue("currentBranch"));
    expect(dialog.textContent).not.toContain("pushed too");
  });

  it("a branch gone from origin is saved to a new branch unless the user picks pushing it again", async () => {
    const transport = installFakeTransport();
    let answerOrigin: (state: string) => void = () => undefined;
    transport.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === "git_author") return "A U Thor <a@example.com>";
      if (cmd === "git_unpushed_count") return 0;
      expect([cmd, args]).toEqual(["git_branch_on_origin", { repoPath: "/r", branch: "translations/de" }]);
      return new Promise((resolve) => (answerOrigin = resolve));
    });
    await setup({ currentBranch: "translations/de" });
    const dialog = screen.getByRole("dialog");
    // Until origin has answered, a push to this branch waits.
    expect(screen.getByTestId("save-stage").textContent).toBe("Update this branch");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    act(() => answerOrigin("gone"));
    await waitFor(() => expect(dialog.textContent).toContain("translations/de is gone from origin"));
    expect(screen.getByTestId("save-stage").textContent).toBe("New branch");
    expect((screen.getByDisplayValue("newBranch") as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText(/^Push it to origin again/).textContent).toBe("Push it to origin againCommits to translations/de and creates it on origin again.");

    fireEvent.click(screen.getByDisplayValue("updateCurrentBranch"));
    expect([...dialog.querySelectorAll("p")].map((p) => p.textContent)).toContain("Push translations/de to origin again.");
    fireEvent.click(saveButton());
    await waitFor(() => expect(runSaveFlow).toHaveBeenCalledTimes(1));
    expect(vi.mocked(runSaveFlow).mock.calls[0][0].target).toEqual({ kind: "updateCurrentBranch" });
  });

  it.each(["present", "never", "unknown"])("a branch whose origin state is %s keeps updating it as the default", async (state) => {
    installFakeTransport().invoke.mockImplementation(async (cmd) =>
      cmd === "git_author" ? "A U Thor <a@example.com>" : cmd === "git_branch_on_origin" ? state : 0,
    );
    await setup({ currentBranch: "translations/de" });
    await waitFor(() => expect((saveButton() as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByTestId("save-stage").textContent).toBe("Update this branch");
    expect(screen.getByRole("dialog").textContent).not.toContain("gone from origin");
  });

  it("the author's line holds its place before git answers, so the target button does not move when it does", async () => {
    const transport = installFakeTransport();
    let answerAuthor: (author: string) => void = () => undefined;
    transport.invoke.mockImplementation(async (cmd) => (cmd === "git_author" ? new Promise((resolve) => (answerAuthor = resolve)) : 0));
    await setup();
    const form = screen.getByRole("dialog").querySelector("form")!;
    const lines = () => [...form.children].map((child) => child.textContent);
    const before = lines();
    expect(before).toContain("Author: …");
    act(() => answerAuthor("A U Thor <a@example.com>"));
    await waitFor(() => expect(lines()).toContain("Author: A U Thor <a@example.com>"));
    expect(lines().indexOf("Author: A U Thor <a@example.com>")).toBe(before.indexOf("Author: …"));
    expect(lines().length).toBe(before.length);
  });

  it("a clone without an author identity says so before Save", async () => {
    const transport = installFakeTransport();
    transport.invoke.mockImplementation(async (cmd) => {
      if (cmd === "git_author") throw { kind: "git_identity_missing" };
      return 0;
    });
    await setup();
    await waitFor(() => expect(screen.getByRole("dialog").textContent).toMatch(/no author identity/));
  });

  it("Escape and Cancel close the idle dialog", async () => {
    const { open } = await setup();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("SaveDialog runs", () => {
  it("a pushed new branch shows the done view, hands the result on and opens the compare page", async () => {
    const { calls, invalidated, router } = await setup();
    fireEvent.click(saveButton());
    await screen.findByText("Saved and pushed to", { exact: false });
    expect(screen.getByText(/^Saved and pushed to/).textContent).toBe("Saved and pushed to translations/main.");
    expect(screen.getByText("Commit abc1234")).toBeTruthy();
    const input = vi.mocked(runSaveFlow).mock.calls[0][0];
    expect(input.target).toEqual({ kind: "newBranch", branch: "translations/main" });
    // The committed drafts go, the files, status and branches are read again.
    expect(calls.pruned[0]).toEqual(["A", undefined, undefined]);
    expect(invalidated).toEqual(expect.arrayContaining([["localeFiles", "/r"], ["gitStatus", "/r"], ["branches", "/r"]]));
    const compare = "https://github.com/acme/app/compare/main...translations%2Fmain?expand=1";
    expect(openExternalUrl).toHaveBeenCalledWith(compare);
    expect(screen.getByRole("link", { name: "Open PR on GitHub" }).getAttribute("href")).toBe(compare);
    // Closing opens the branch saved to.
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(decodeURIComponent(router.state.location.pathname)).toBe("/repo/L3I/branch/translations/main/project/web"));
  });

  it("the committed drafts give way only once the files read again are in", async () => {
    const { calls, queryClient } = await setup({ runSaveFlow: async () => ({ ...RESULT, committedDeletions: ["de::common:c"] }) });
    // The editor's files, on view: a save reads them again, and this read answers when released.
    let release: () => void = () => {};
    let reads = 0;
    const observer = new QueryObserver(queryClient, {
      queryKey: ["localeFiles", "/r", "main", "web"],
      queryFn: () => (++reads === 1 ? FILES : new Promise<LocaleFile[]>((resolve) => (release = () => resolve(FILES)))),
      staleTime: Infinity,
    });
    const unsubscribe = observer.subscribe(() => {});
    await waitFor(() => expect(observer.getCurrentResult().data).toBe(FILES));
    fireEvent.click(saveButton());
    await screen.findByText("Saved and pushed to", { exact: false });
    await waitFor(() => expect(reads).toBe(2));
    // Pruned now, the cells would show the old saved texts until the read came back.
    expect(calls.pruned).toEqual([]);
    expect(calls.removed).toEqual([]);
    release();
    await waitFor(() => expect(calls.pruned[0]).toEqual(["A", undefined, undefined]));
    expect(calls.removed).toEqual([["de::common:c"]]);
    unsubscribe();
  });

  it.each<[string, OriginState, string, string, string]>([
    ["a branch origin has: the branch it came from", "present", "main", "feature", "compare/feature...translations%2Fmain"],
    ["a branch gone from origin: the default branch", "gone", "main", "main", "compare/main...translations%2Fmain"],
    ["a branch origin never had: the default branch", "never", "main", "main", "compare/main...translations%2Fmain"],
    ["gone, with the default branch unknown: the repository's default", "gone", "", "the repository's default branch", "compare/translations%2Fmain"],
    ["origin could not be asked: the branch it came from", "unknown", "main", "feature", "compare/feature...translations%2Fmain"],
  ])("the new pull request's base, %s", async (_label, originState, defaultBranch, named, path) => {
    installFakeTransport().invoke.mockImplementation(async (cmd) =>
      cmd === "git_author" ? "A U Thor <a@example.com>" : cmd === "git_branch_on_origin" ? originState : 0,
    );
    await setup({ currentBranch: "feature", defaultBranch });
    if (!screen.queryByText(/^Open a new PR after save/)) fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    const offer = await screen.findByText(/^Open a new PR after save/);
    expect(offer.textContent).toContain(`in your browser with ${named} as the base`);
    fireEvent.click(saveButton());
    await screen.findByText("Saved and pushed to", { exact: false });
    const compare = `https://github.com/acme/app/${path}?expand=1`;
    expect(openExternalUrl).toHaveBeenCalledWith(compare);
    expect(screen.getByRole("link", { name: "Open PR on GitHub" }).getAttribute("href")).toBe(compare);
  });

  it("a new branch saves while origin has not answered yet, its pull request against the branch it came from", async () => {
    installFakeTransport().invoke.mockImplementation((cmd) =>
      cmd === "git_author" ? Promise.resolve("A U Thor <a@example.com>") : cmd === "git_branch_on_origin" ? new Promise(() => {}) : Promise.resolve(0),
    );
    await setup({ currentBranch: "feature", defaultBranch: "main" });
    if (!screen.queryByText(/^Open a new PR after save/)) fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    expect((await screen.findByText(/^Open a new PR after save/)).textContent).toContain("with feature as the base");
    await waitFor(() => expect(saveButton().hasAttribute("disabled")).toBe(false));
    fireEvent.click(saveButton());
    await screen.findByText("Saved and pushed to", { exact: false });
    expect(openExternalUrl).toHaveBeenCalledWith("https://github.com/acme/app/compare/feature...translations%2Fmain?expand=1");
  });

  it("commit only never opens a page and says Committed to", async () => {
    const { invalidated } = await setup({ runSaveFlow: async () => ({ ...RESULT, branch: "main", pushed: false }) });
    fireEvent.click(screen.getByRole("button", { name: "Change target…" }));
    fireEvent.click(screen.getByDisplayValue("currentBranch"));
    fireEvent.click(saveButton());
    expect((await screen.findByText(/^Committed to/)).textContent).toBe("Committed to main.");
    expect(openExternalUrl).not.toHaveBeenCalled();
    expect(invalidated).not.toContainEqual(["branches", "/r"]);
  });

  it("a remote on another host shows the manual box with the branch", async () => {
    await setup({ remote: { host: "gitlab.example.com", owner: "a", repo: "b" } });
    fireEvent.click(saveButton());
    expect(await screen.findByText("Remote is gitlab.example.com — open a PR there manually using:")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy branch name" })).toBeTruthy();
    expect(screen.queryByRole("link")).toBeNull();
  });

  it("lists the edits that stay pending", async () => {
    const reason = "x is a single text in this file, so it has no place for keys below it";
    const unplaced = [{ cellKey: "de::common:x.y", path: "loc/de/common.json", kind: "draft" as const, keyPath: "x.y", reason }];
    await setup({ runSaveFlow: async () => ({ ...RESULT, unplaced }) });
    fireEvent.click(saveButton());
    expect((await screen.findByText(/stay pending/)).textContent).toBe(`1 edit could not be placed in its file and stay pending: loc/de/common.json: x.y: ${reason}`);
  });

  it("while busy, Escape and outside clicks are swallowed", async () => {
    let release!: (r: SaveResult) => void;
    await setup({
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
    // A press on the backdrop lands on the dialog element itself.
    fireEvent.mouseDown(screen.getByRole("dialog"));
    document.removeEventListener("keydown", seen);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(seen).not.toHaveBeenCalled();
    await act(async () => release(RESULT));
    expect(await screen.findByText(/^Saved and pushed to/)).toBeTruthy();
  });

  it("a push refused because origin moved on: Try again pulls and saves again", async () => {
    const cause = { kind: "process", command: "git push origin main", exit_code: 1, stderr_summary: "! [rejected] main -> main (fetch first)" };
    let runs = 0;
    await setup({
      runSaveFlow: async () => {
        if (++runs === 1) throw new SaveStageError("pushing", cause, { branch: "main", sha: "s", writtenPaths: ["x"] });
        return RESULT;
      },
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText("Push rejected — your branch is behind origin/main. Pull and re-save.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText(/^Saved and pushed to/)).toBeTruthy();
    expect(runs).toBe(2);
    expect(vi.mocked(runSaveFlow).mock.calls[1]![0].target).toEqual(vi.mocked(runSaveFlow).mock.calls[0]![0].target);
    expect(retryPush).not.toHaveBeenCalled();
  });

  it("a failed push offers Try again, which reports the branch pushed with no commit line", async () => {
    const cause = { kind: "process", command: "git push origin main", exit_code: 128, stderr_summary: "fatal: Could not read from remote repository." };
    const committedDrafts = new Map([["de::common:a", "A"]]);
    const { calls, invalidated, router } = await setup({
      runSaveFlow: async () => {
        throw new SaveStageError("pushing", cause, { branch: "main", sha: "s", writtenPaths: ["x"], committedDrafts, committedDeletions: ["de::common:c"] });
      },
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText("Save failed at stage: pushing")).toBeTruthy();
    expect(calls.pruned).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect((await screen.findByText(/^Saved and pushed to/)).textContent).toBe("Saved and pushed to main.");
    expect(screen.queryByText(/^Commit /)).toBeNull();
    expect(retryPush).toHaveBeenCalledWith("/r", "main", expect.any(Function));
    // What the commit carried ends now that it is pushed.
    expect(calls.pruned[0]).toEqual(["A", undefined, undefined]);
    expect(calls.removed).toEqual([["de::common:c"]]);
    expect(invalidated).toContainEqual(["branches", "/r"]);
    expect(openExternalUrl).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(router.state.location.pathname).toBe("/");
  });

  it("a failed retry keeps the branch and what the commit carried", async () => {
    const committedDrafts = new Map([["de::common:a", "A"]]);
    const { calls } = await setup({
      runSaveFlow: async () => {
        throw new SaveStageError("pushing", "offline", { branch: "main", sha: "s", writtenPaths: [], committedDrafts });
      },
    });
    vi.mocked(retryPush).mockRejectedValueOnce("still offline");
    fireEvent.click(saveButton());
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(await screen.findByText("still offline")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(calls.pruned[0]).toEqual(["A", undefined, undefined]));
  });

  const otherStages: { stage: "writing" | "committing"; cause: unknown; message: string; reload: boolean }[] = [
    { stage: "committing", cause: { kind: "git_identity_missing" }, message: "Git has no author identity", reload: false },
    { stage: "writing", cause: { kind: "io", path: "loc/de/common.json", message: CHANGED_ON_DISK_MESSAGE }, message: "File error at loc/de/common.json", reload: true },
  ];
  it.each(otherStages)("a $stage failure offers only Close (and Reload for a changed file)", async ({ stage, cause, message, reload }) => {
    const { invalidated } = await setup({
      runSaveFlow: async () => {
        throw new SaveStageError(stage, cause, { writtenPaths: [] });
      },
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText(`Save failed at stage: ${stage}`)).toBeTruthy();
    expect(screen.getByText(message, { exact: false })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    expect(!!screen.queryByRole("button", { name: "Reload" })).toBe(reload);
    if (reload) {
      // Reload reads the files again and closes the dialog.
      fireEvent.click(screen.getByRole("button", { name: "Reload" }));
      expect(invalidated).toEqual([["localeFiles", "/r"]]);
      expect(screen.queryByRole("dialog")).toBeNull();
    }
  });
});

describe("SaveDialog after a failed run", () => {
  it("gives the next run the new branch the failed run created", async () => {
    const createdBranch = { requested: "translations/main", branch: "translations/main" };
    const { open } = await setup({
      runSaveFlow: async () => {
        throw new SaveStageError("committing", { kind: "git_identity_missing" }, { writtenPaths: [], createdBranch });
      },
    });
    fireEvent.click(saveButton());
    await screen.findByText("Save failed at stage: committing");
    expect(vi.mocked(runSaveFlow).mock.calls[0][0].createdBranch).toBeUndefined();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await open();
    fireEvent.click(saveButton());
    await waitFor(() => expect(runSaveFlow).toHaveBeenCalledTimes(2));
    expect(vi.mocked(runSaveFlow).mock.calls[1][0].createdBranch).toEqual(createdBranch);
  });
});
