import { fireEvent, screen, waitFor } from "@testing-library/react";
import { buildLocaleModel } from "@/locale/localeModel";
import type { LocaleFile } from "@/locale/types";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import { invoke } from "@/shell/ipc";
import { renderInRouter } from "@/test-support/renderInRouter";
import { runSaveFlow, SaveStageError, type SaveResult } from "@/save/runSaveFlow";
import { EditorFrame, type EditorFrameProps } from "./EditorFrame";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
vi.mock("@/save/runSaveFlow", async (importOriginal) => ({ ...(await importOriginal<object>()), runSaveFlow: vi.fn() }));

const parsed = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "loc", sourceLanguage: "en" }] }));
if (!parsed.ok) throw new Error("fixture");
const project = parsed.config.projects[0];

const FILES: LocaleFile[] = [
  { language: "en", namespace: "c", path: "loc/en/c.json", contents: '{"a": "A", "b": "B"}\n', lastModified: "" },
  { language: "de", namespace: "c", path: "loc/de/c.json", contents: '{"a": "", "b": "Bee"}\n', lastModified: "" },
];

function result(overrides: Partial<SaveResult> = {}): SaveResult {
  return {
    branch: "main",
    sha: "0123456789",
    pushed: true,
    suffixed: false,
    writtenPaths: ["loc/de/c.json"],
    committedDrafts: new Map([["de::c:a", "Ah"]]),
    committedDeletions: ["de::c:b"],
    unplaced: [],
    ...overrides,
  };
}

async function setup(run: () => Promise<SaveResult>) {
  vi.mocked(runSaveFlow).mockImplementation(run);
  invokeMock.mockImplementation(async (name) => {
    if (name === "git_status") return { currentBranch: "main", isDirty: false };
    if (name === "git_remote_url") return { host: "", owner: "", repo: "", raw: "/srv/origin.git" };
    if (name === "git_default_branch") return "main";
    return null;
  });
  const calls = { pruned: [] as (string | undefined)[][], removed: [] as string[][] };
  const props: EditorFrameProps = {
    repoId: "L3I",
    repoPath: "/r",
    branchName: "main",
    project,
    activePr: null,
    drafts: new Map([
      ["de::c:a", "Ah"],
      ["de::c:x", "kept"],
    ]),
    deletions: new Set(["de::c:b", "de::c:unplaced"]),
    deletionCount: 2,
    onDiscardAll: () => {},
    onRemoveDeletions: (keys) => calls.removed.push([...keys]),
    localeFiles: FILES,
    model: buildLocaleModel(FILES, project),
    onPruneDrafts: (lookup) => calls.pruned.push(["de::c:a", "de::c:x"].map(lookup)),
    detailsCollapsed: true,
    onDetailsCollapsedChange: () => {},
    pendingPrDiff: false,
    filterPanel: null,
    children: <p>body</p>,
  };
  const view = await renderInRouter(<EditorFrame {...props} />);
  const invalidated: unknown[] = [];
  const original = view.queryClient.invalidateQueries.bind(view.queryClient);
  view.queryClient.invalidateQueries = ((filters?: { queryKey?: unknown }) => {
    invalidated.push(filters?.queryKey);
    return original(filters as never);
  }) as typeof view.queryClient.invalidateQueries;
  fireEvent.click(await screen.findByRole("button", { name: "Save (4 unsaved)" }));
  // The dialog's own Save, not the header's.
  const dialog = await screen.findByRole("dialog");
  fireEvent.click([...dialog.querySelectorAll("button")].find((b) => b.textContent === "Save")!);
  return { ...view, calls, invalidated };
}

beforeEach(() => invokeMock.mockReset());

describe("EditorFrame's save", () => {
  it("on success prunes the committed drafts, ends only the deletions the files carried out and reloads", async () => {
    const { calls, invalidated, router } = await setup(async () => result());
    await screen.findByText(/Saved and pushed to/);
    // Committed text for de::c:a; nothing for the draft that was not saved.
    expect(calls.pruned[0]).toEqual(["Ah", undefined]);
    expect(calls.removed).toEqual([["de::c:b"]]);
    expect(invalidated).toEqual(expect.arrayContaining([["localeFiles", "/r"], ["gitStatus", "/r"], ["branches", "/r"]]));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(router.state.location.pathname).toBe("/");
  });

  it("a save on another branch opens that branch when the dialog closes", async () => {
    const { router } = await setup(async () => result({ branch: "translations/main-2", suffixed: true }));
    await screen.findByText(/Saved and pushed to/);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() =>
      expect(decodeURIComponent(router.state.location.pathname)).toBe("/repo/L3I/branch/translations/main-2/project/web"),
    );
  });

  it("a failed push keeps every draft and deletion", async () => {
    const { calls } = await setup(async () => {
      throw new SaveStageError("pushing", { kind: "process", command: "git push origin main", exit_code: 1, stderr_summary: "! [remote rejected] main -> main (pre-receive hook declined)" }, {
        writtenPaths: ["loc/de/c.json"],
        branch: "main",
        sha: "0123456789",
        committedDrafts: new Map([["de::c:a", "Ah"]]),
        committedDeletions: ["de::c:b"],
      });
    });
    await screen.findByText("Save failed at stage: pushing");
    expect(calls.pruned).toEqual([]);
    expect(calls.removed).toEqual([]);
  });
});
