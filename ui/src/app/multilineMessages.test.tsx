// Boxes that show git's, gh's or a provider's own words keep the message's line breaks.
import type { ReactElement } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { toast } from "sonner";
import { AlertBox } from "@/components/AlertBox";
import { keptCommitsQueryKey } from "@/git/keptCommits";
import { translationsConfigQueryKey } from "@/config/configCommands";
import type { BaseComparison } from "@/locale/baseComparison";
import { KeptCommitsBanner, type KeptCommitsBannerProps } from "@/editor/screen/KeptCommitsBanner";
import { PrModeBanner } from "@/prs/PrModeBanner";
import { SaveForm, type SaveFormProps } from "@/save/SaveForm";
import { invoke } from "@/shell/ipc";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { AppToaster } from "./AppToaster";
import { StartupFailure } from "./StartupFailure";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const FIRST = "error: failed to push some refs";
const SECOND = "hint: Updates were rejected";
const TWO_LINES = `${FIRST}\n${SECOND}`;
const gitFailure = { kind: "process", command: "git push", exit_code: 1, stderr_summary: TWO_LINES } as const;
const noop = () => {};

function Throws(): ReactElement {
  throw gitFailure;
}

function keptBanner(): ReactElement {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const sha = "a".repeat(40);
  client.setQueryData(keptCommitsQueryKey("/r"), [
    { ref: `refs/tolvane/kept/b/${sha}`, branch: "b", sha, author: "A", authorEmail: "a@x", date: "", subject: "mine", files: ["loc/de/a.json"], mine: true },
  ]);
  client.setQueryData(translationsConfigQueryKey("/r"), { projects: [{ name: "p", localesDir: "loc", sourceLanguage: "en", format: {}, plurals: {} }] });
  const props = { repoPath: "/r", branchName: "b", projectName: "p", onRestoreDrafts: noop };
  return (
    <QueryClientProvider client={client}>
      <KeptCommitsBanner {...(props as unknown as KeptCommitsBannerProps)} />
    </QueryClientProvider>
  );
}

const saveForm = {
  currentBranch: "main",
  project: { localesDir: "loc", sourceLanguage: "en", format: {}, branchPrefix: "" },
  drafts: new Map(),
  deletions: new Set(),
  localeFiles: [],
  isDirty: false,
  defaultBranch: "main",
  unpushedCount: 0,
  unpushedCountFailed: false,
  author: { error: gitFailure },
  target: "newBranch",
  onTargetChange: noop,
  conflicts: [],
  conflictActions: { keepMine: noop, takeOrigins: noop },
  onSave: noop,
  onCancel: noop,
} as unknown as SaveFormProps;

/** The element whose own text holds the message, once it shows. */
async function holderOf(text: string): Promise<HTMLElement> {
  return waitFor(() => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent?.includes(text) && node.parentElement) return node.parentElement;
    }
    throw new Error(`no text ${text}`);
  });
}

/** True when the element, or the box around it whose white-space it inherits, keeps line breaks. */
function keepsLineBreaks(element: HTMLElement): boolean {
  for (let at: HTMLElement | null = element; at && at !== document.body; at = at.parentElement) {
    if (at.classList.contains("whitespace-pre-line") || at.classList.contains("whitespace-pre-wrap")) return true;
    if ([...at.classList].some((c) => c.startsWith("whitespace-"))) return false;
  }
  return false;
}

afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("a two-line message from outside keeps its line break", () => {
  it.each<{ name: string; show: () => Promise<void> | void }>([
    { name: "the alert box", show: () => void render(<AlertBox>{TWO_LINES}</AlertBox>) },
    {
      name: "a toast's description",
      show: async () => {
        render(<AppToaster />);
        await act(async () => void toast.error("Push failed", { description: TWO_LINES }));
      },
    },
    { name: "the start-up failure's reason", show: () => void render(<StartupFailure reason={TWO_LINES} actions={{ locate: () => new Promise(noop), setAside: () => new Promise(noop), restart: noop }} />) },
    {
      name: "the last-resort error page",
      show: () => {
        vi.spyOn(console, "error").mockImplementation(noop);
        render(
          <AppErrorBoundary>
            <Throws />
          </AppErrorBoundary>,
        );
      },
    },
    {
      name: "the comparison banner's failure",
      show: () =>
        void render(
          <PrModeBanner
            prDiff={{ error: { kind: "gh_cli", stderr: TWO_LINES } } as unknown as BaseComparison}
            baseRef="main"
            prNumber={null}
            headRefName={null}
            onExit={noop}
            onOpenChooser={noop}
            onRetry={noop}
          />,
        ),
    },
    { name: "the save form's author line", show: () => void render(<SaveForm {...saveForm} />) },
    {
      name: "the kept commits' failure",
      show: async () => {
        vi.mocked(invoke).mockRejectedValue(gitFailure);
        render(keptBanner());
        fireEvent.click(await screen.findByRole("button", { name: "Bring back as drafts" }));
      },
    },
  ])("$name", async ({ show }) => {
    await show();
    const holder = await holderOf(SECOND);
    expect(holder.textContent).toContain(`${FIRST}\n${SECOND}`);
    expect(keepsLineBreaks(holder)).toBe(true);
  });
});
