import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import type { BaseComparison } from "@/locale/baseComparison";
import type { AppError } from "@/lib/appError";
import type { RemoteUrl } from "@/git/repoIdentityTypes";
import { invoke } from "@/shell/ipc";
import { CompareChooserDialog, ViewPrDialog } from "./PrDialogs";
import { PrModeBanner, PrResolutionBannerSlot } from "./PrModeBanner";
import { emptyPrListLabel, filterPrs, PrListItem, PrTabFooter, PrTabList } from "./PrTab";
import type { PrInfo, PrSummary } from "./prTypes";
import { prInfo } from "@/test-support/prInfo";
import { resolvePastedPrUrl, type ResolvePastedPrDeps } from "./resolvePastedPrUrl";
import { popupPlacement, usePopupPlacement } from "@/editor/header/usePopupPlacement";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
beforeEach(() => invokeMock.mockReset());

const info = prInfo;
const remote = (owner: string, repo: string): RemoteUrl => ({ host: "github.com", owner, repo, raw: `git@github.com:${owner}/${repo}.git` });

describe("resolvePastedPrUrl", () => {
  function deps(over: Partial<ResolvePastedPrDeps> = {}) {
    const toasts: string[] = [];
    const viewed: string[] = [];
    const d: ResolvePastedPrDeps = {
      viewPr: async (url) => {
        viewed.push(url);
        return info();
      },
      readRemoteUrl: async () => remote("acme", "widgets"),
      toastError: (m) => void toasts.push(m),
      ...over,
    };
    return { d, toasts, viewed };
  }

  it("switches to the head branch with the number, sending only the address", async () => {
    const { d, toasts, viewed } = deps();
    const pick = vi.fn();
    await resolvePastedPrUrl("see github.com/acme/widgets/pull/7/files please", "/r", pick, d);
    expect(viewed).toEqual(["https://github.com/acme/widgets/pull/7"]);
    expect(pick).toHaveBeenCalledWith("feature", { pr: 7 });
    expect(toasts).toEqual([]);
  });

  it.each<{ name: string; info: PrInfo; remote: RemoteUrl; toast: string }>([
    { name: "head in a fork", info: info({ headRepoOwner: "forker" }), remote: remote("acme", "widgets"), toast: "This PR belongs to forker/widgets. Switch repos first." },
    {
      name: "an upstream pull request pasted in the fork's clone",
      info: info({ headRepoOwner: "me", url: "https://github.com/acme/widgets/pull/7" }),
      remote: remote("me", "widgets"),
      toast: "This PR belongs to acme/widgets. Switch repos first.",
    },
  ])("refuses $name with a toast", async ({ info: i, remote: r, toast }) => {
    const { d, toasts } = deps({ viewPr: async () => i, readRemoteUrl: async () => r });
    const pick = vi.fn();
    await resolvePastedPrUrl(i.url, "/r", pick, d);
    expect(toasts).toEqual([toast]);
    expect(pick).not.toHaveBeenCalled();
  });

  it("takes the number of the address, not of a repository named pull", async () => {
    const { d } = deps({ viewPr: async () => info({ headRepoName: "pull", url: "https://github.com/acme/pull/pull/12" }), readRemoteUrl: async () => remote("acme", "pull") });
    const pick = vi.fn();
    await resolvePastedPrUrl("https://github.com/acme/pull/pull/12", "/r", pick, d);
    expect(pick).toHaveBeenCalledWith("feature", { pr: 12 });
  });

  it.each<{ name: string; text: string; fail?: "view" | "remote"; error?: unknown; toast: string }>([
    { name: "number 0", text: "https://github.com/a/b/pull/0", toast: "Couldn't resolve PR. Check URL or `gh auth status`." },
    { name: "no address", text: "feature/login", toast: "Couldn't resolve PR. Check URL or `gh auth status`." },
    { name: "gh fails", text: "https://github.com/acme/widgets/pull/7", fail: "view", error: { kind: "unexpected", message: "PR not found." } satisfies AppError, toast: "Unexpected error: PR not found." },
    { name: "something else fails", text: "https://github.com/acme/widgets/pull/7", fail: "remote", error: "boom", toast: "Could not resolve PR" },
  ])("toasts when $name", async ({ text, fail, error, toast }) => {
    const { d, toasts } = deps({
      ...(fail === "view" ? { viewPr: () => Promise.reject(error) } : {}),
      ...(fail === "remote" ? { readRemoteUrl: () => Promise.reject(error) } : {}),
    });
    const pick = vi.fn();
    await resolvePastedPrUrl(text, "/r", pick, d);
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toBe(toast);
    expect(pick).not.toHaveBeenCalled();
  });
});

describe("popupPlacement", () => {
  it.each([
    { name: "wide window", trigger: { left: 100, top: 10, bottom: 40, width: 200 }, w: 1200, h: 800, want: { left: 100, top: 44, width: 480, maxHeight: 748 } },
    { name: "wide trigger", trigger: { left: 10, top: 10, bottom: 40, width: 600 }, w: 1200, h: 800, want: { left: 10, top: 44, width: 600, maxHeight: 748 } },
    { name: "near the right edge of a narrow window", trigger: { left: 500, top: 10, bottom: 40, width: 200 }, w: 800, h: 600, want: { left: 500, top: 44, width: 292, maxHeight: 548 } },
    { name: "low in the window it opens upward", trigger: { left: 0, top: 470, bottom: 500, width: 100 }, w: 800, h: 600, want: { left: 0, bottom: 134, width: 480, maxHeight: 458 } },
    { name: "short both ways it takes the roomier side, inside the window", trigger: { left: 0, top: 100, bottom: 130, width: 100 }, w: 800, h: 300, want: { left: 0, top: 134, width: 480, maxHeight: 158 } },
  ])("$name", ({ trigger, w, h, want }) => {
    expect(popupPlacement(trigger, w, h)).toEqual(want);
  });

  it("follows resizes, keeps its value when nothing changed and is null while closed", () => {
    const el = document.createElement("button");
    let rect = { left: 20, bottom: 30, width: 100 };
    el.getBoundingClientRect = () => ({ ...rect, top: 0, right: 0, height: 0, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect;
    const ref = { current: el };
    const { result, rerender } = renderHook(({ open }) => usePopupPlacement(open, ref), { initialProps: { open: true } });
    const first = result.current;
    expect(first).toEqual({ left: 20, top: 34, width: Math.min(480, window.innerWidth - 28), maxHeight: Math.max(280, window.innerHeight - 42) });
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(result.current).toBe(first);
    rect = { left: 40, bottom: 30, width: 100 };
    act(() => void window.dispatchEvent(new Event("scroll")));
    expect(result.current?.left).toBe(40);
    rerender({ open: false });
    expect(result.current).toBeNull();
  });
});

const summary = (over: Partial<PrSummary> = {}): PrSummary => ({
  number: 12,
  title: "German strings",
  headRefName: "i18n/de",
  baseRefName: "main",
  isDraft: false,
  isCrossRepo: false,
  headRepoWithOwner: "acme/widgets",
  authorLogin: "ana",
  updatedAt: new Date().toISOString(),
  reviewState: "None",
  approvers: [],
  affectedProjects: ["app"],
  affectedLanguages: ["de", "fr"],
  filesTruncated: false,
  ...over,
});

describe("the pull-request list", () => {
  const prs = [summary(), summary({ number: 340, title: "Fix", headRefName: "fix/Typo", authorLogin: "Bob" }), summary({ number: 5, title: "Docs", headRefName: "docs", authorLogin: "cy" })];
  it.each([
    { query: "", numbers: [12, 340, 5] },
    { query: "   ", numbers: [12, 340, 5] },
    { query: " GERMAN ", numbers: [12] },
    { query: "typo", numbers: [340] },
    { query: "bob", numbers: [340] },
    { query: "34", numbers: [340] },
    { query: "5", numbers: [5] },
    { query: "nothing", numbers: [] },
  ])("filter '$query'", ({ query, numbers }) => {
    expect(filterPrs(prs, query).map((p) => p.number)).toEqual(numbers);
  });

  it.each([
    { query: "x", showAll: false, label: "No PRs match the search" },
    { query: "  ", showAll: true, label: "No PRs match the search" },
    { query: "", showAll: true, label: "No open PRs in this repo" },
    { query: "", showAll: false, label: "No open PRs touch any configured localesDir" },
  ])("empty label for '$query', show all $showAll", ({ query, showAll, label }) => {
    expect(emptyPrListLabel(query, showAll)).toBe(label);
  });

  it("an item shows branches, author, review badge and languages, and picks", () => {
    const onPick = vi.fn();
    const pr = summary({ reviewState: "Approved", approvers: ["bo", "cy"], isDraft: true });
    render(<PrListItem pr={pr} isActive={false} onPick={onPick} />);
    const item = screen.getByTestId("pr-item-12");
    expect(item.textContent).toContain("#12");
    expect(item.textContent).toContain("Draft");
    expect(item.textContent).toContain("main ← i18n/de");
    expect(item.textContent).toContain("@ana");
    expect(screen.getByTitle("approved by bo, cy").textContent).toBe("2");
    expect(screen.getByTitle("de, fr")).toBeTruthy();
    fireEvent.click(item);
    expect(onPick).toHaveBeenCalledWith(pr);
  });

  it.each([
    { name: "changes requested", over: { reviewState: "ChangesRequested" as const }, title: "changes requested", text: "changes" },
    { name: "pending", over: { reviewState: "Pending" as const }, title: "review pending", text: "pending" },
    { name: "approved without approvers", over: { reviewState: "Approved" as const, approvers: [] }, title: "approved by no approvals yet", text: "0" },
  ])("review badge: $name", ({ over, title, text }) => {
    render(<PrListItem pr={summary(over)} isActive={false} onPick={() => {}} />);
    expect(screen.getByTitle(title).textContent).toBe(text);
  });

  it("a cross-repository or active item does not pick", () => {
    const onPick = vi.fn();
    const { rerender } = render(<PrListItem pr={summary({ isCrossRepo: true, headRepoWithOwner: "forker/widgets" })} isActive={false} onPick={onPick} />);
    const item = screen.getByTestId("pr-item-12") as HTMLButtonElement;
    expect(item.disabled).toBe(true);
    expect(item.title).toBe("belongs to forker/widgets — switch repos first");
    fireEvent.click(item);
    rerender(<PrListItem pr={summary()} isActive onPick={onPick} />);
    expect(screen.getByTestId("pr-item-12").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByTestId("pr-item-12"));
    expect(onPick).not.toHaveBeenCalled();
  });

  function withClient(node: ReactNode) {
    const client = new QueryClient({ defaultOptions: { queries: { retry: 3, retryDelay: 1 } } });
    return render(<QueryClientProvider client={client}>{node}</QueryClientProvider>);
  }
  const projects = [
    { name: "app", localesDir: "locales" },
    { name: "web", localesDir: "web/i18n" },
  ];

  it("asks for every project's folder, shows the error once without retrying, and refreshes", async () => {
    invokeMock.mockRejectedValueOnce({ kind: "unexpected", message: "Couldn't reach GitHub." });
    withClient(
      <>
        <PrTabList repoPath="/r" projects={projects} showAll={false} query="" activePrNumber={null} onPickPr={() => {}} />
        <PrTabFooter repoPath="/r" projects={projects} showAll={false} onToggleShowAll={() => {}} />
      </>,
    );
    expect(screen.getByText("Loading PRs…")).toBeTruthy();
    await screen.findByText("Unexpected error: Couldn't reach GitHub.");
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(invokeMock).toHaveBeenCalledWith("list_open_prs_for_translations", {
      repoPath: "/r",
      projectLocaleDirs: [
        ["app", "locales"],
        ["web", "web/i18n"],
      ],
      showAll: false,
    });
    invokeMock.mockResolvedValueOnce([summary({ number: 3, title: "Three" }), summary({ number: 4, title: "Four" })]);
    fireEvent.click(screen.getByTitle("Re-list open PRs"));
    await screen.findByText("Three");
    expect(screen.getByTestId("pr-item-4")).toBeTruthy();
  });
});

const comparison = (over: Partial<BaseComparison> = {}): BaseComparison => ({
  diff: { changedRowIds: new Set(["a"]), rowMeta: new Map(), syntheticRows: [] } as unknown as BaseComparison["diff"],
  mergeBaseSha: "abcdef0123",
  headSha: "1234567890",
  baseSource: "local",
  baseFetchError: null,
  sha: "x",
  isFetchingBase: false,
  isLoading: false,
  error: null,
  retryBaseResolution: () => {},
  ...over,
});

describe("PrModeBanner", () => {
  const handlers = () => ({ onExit: vi.fn(), onOpenChooser: vi.fn(), onRetry: vi.fn() });
  it("reads the pull request, its base and head with the head commit, and exits", () => {
    const h = handlers();
    render(<PrModeBanner prDiff={comparison()} baseRef="main" prNumber={7} headRefName="feature" {...h} />);
    expect(screen.getByTestId("pr-banner-title").textContent).toBe("Viewing PR #7 against main (head: feature @ 1234567)");
    expect(screen.getByTestId("pr-status-line").textContent).toBe("abcdef0 · local");
    fireEvent.click(screen.getByRole("button", { name: "Exit PR mode" }));
    expect(h.onExit).toHaveBeenCalled();
  });
  it("offers a base when there is none", () => {
    const h = handlers();
    render(<PrModeBanner prDiff={comparison()} baseRef={null} prNumber={7} headRefName={null} {...h} />);
    fireEvent.click(screen.getByText("Pick a base…"));
    expect(h.onOpenChooser).toHaveBeenCalled();
  });
  it("shows the short row without a head, and the error with Try again", () => {
    const h = handlers();
    render(<PrModeBanner prDiff={comparison({ error: { kind: "unexpected", message: "ref not found" } })} baseRef="dev" prNumber={null} headRefName={null} {...h} />);
    fireEvent.click(screen.getByTitle("Change base"));
    expect(h.onOpenChooser).toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("Unexpected error: ref not found");
    fireEvent.click(screen.getByText("Try again"));
    expect(h.onRetry).toHaveBeenCalled();
  });
  it("says when the base could not be fetched, with its reason, and Try again", () => {
    const h = handlers();
    const failure = { kind: "unexpected" as const, message: "Couldn't reach `origin`. Check your network." };
    render(<PrModeBanner prDiff={comparison({ baseSource: "origin", baseFetchError: failure })} baseRef="main" prNumber={7} headRefName="feature" {...h} />);
    const status = screen.getByTestId("pr-status-line");
    expect(status.textContent).toBe("abcdef0 · origin · couldn't fetch the base, compared with origin's copy as last fetched");
    expect(status.title).toBe("Unexpected error: Couldn't reach `origin`. Check your network.");
    fireEvent.click(screen.getByText("Try again"));
    expect(h.onRetry).toHaveBeenCalled();
  });
  it("the resolution banner for merged and closed pull requests", () => {
    const dismiss = vi.fn();
    const { rerender, container } = render(<PrResolutionBannerSlot resolution={{ kind: "merged-or-closed", info: info({ baseRefName: "dev" }), closed: false }} onDismiss={dismiss} />);
    expect(container.textContent).toContain("This PR is merged. Showing as it would compare against dev.");
    rerender(<PrResolutionBannerSlot resolution={{ kind: "merged-or-closed", info: info(), closed: true }} onDismiss={dismiss} />);
    expect(container.textContent).toContain("This PR is closed (not merged).");
    fireEvent.click(screen.getByText("Dismiss"));
    expect(dismiss).toHaveBeenCalled();
    rerender(<PrResolutionBannerSlot resolution={{ kind: "same-branch", info: info() }} onDismiss={dismiss} />);
    expect(container.textContent).toBe("");
  });
});

describe("CompareChooserDialog", () => {
  function open(props: Partial<Parameters<typeof CompareChooserDialog>[0]> = {}) {
    const calls = { resolved: vi.fn(), base: vi.fn(), cancel: vi.fn() };
    render(
      <CompareChooserDialog
        open
        branches={[]}
        currentBranch="feature"
        defaultBranch="main"
        currentRepo={{ owner: "acme", name: "widgets" }}
        initialBaseRef={null}
        onCancel={calls.cancel}
        onPrResolved={calls.resolved}
        onBaseSelected={calls.base}
        {...props}
      />,
    );
    return calls;
  }
  const field = () => screen.getByLabelText("PR URL or number");

  it("resolves a number against the remote's repository", async () => {
    const resolvePr = vi.fn(async () => info());
    const calls = open({ resolvePr });
    fireEvent.change(field(), { target: { value: " 7 " } });
    fireEvent.click(screen.getByText("Compare against PR #7"));
    await waitFor(() => expect(calls.resolved).toHaveBeenCalledWith(info()));
    expect(resolvePr).toHaveBeenCalledWith("https://github.com/acme/widgets/pull/7");
  });

  it("keeps a fork's pull request out with an error that goes when the text changes", async () => {
    const calls = open({ resolvePr: async () => info({ headRepoOwner: "forker" }) });
    fireEvent.change(field(), { target: { value: "github.com/acme/widgets/pull/7" } });
    fireEvent.submit(field().closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe("This PR belongs to forker/widgets. Switch repos first.");
    expect(calls.resolved).not.toHaveBeenCalled();
    fireEvent.change(field(), { target: { value: "8" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { name: "an app error", error: { kind: "unexpected", message: "PR not found." }, text: "Unexpected error: PR not found." },
    { name: "an Error", error: new Error("spawn failed"), text: "spawn failed" },
    { name: "anything else", error: 42, text: "Couldn't resolve PR. Check URL or `gh auth status`." },
  ])("shows $name in the dialog", async ({ error, text }) => {
    open({ resolvePr: () => Promise.reject(error) });
    fireEvent.change(field(), { target: { value: "3" } });
    fireEvent.submit(field().closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
  });

  it("disables a number without a remote, with the hint", () => {
    open({ currentRepo: null });
    fireEvent.change(field(), { target: { value: "7" } });
    const button = screen.getByText("Compare against PR") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Open a repo with a github.com origin to resolve PR numbers.");
  });
});

describe("ViewPrDialog", () => {
  it("checks out the head, and is disabled without a branch switch", () => {
    const checkout = vi.fn();
    const { rerender } = render(<ViewPrDialog info={info()} onClose={() => {}} onCheckout={checkout} />);
    expect(screen.getByText("View PR feature?")).toBeTruthy();
    fireEvent.click(screen.getByText("Check out and view PR"));
    expect(checkout).toHaveBeenCalled();
    rerender(<ViewPrDialog info={info()} onClose={() => {}} onCheckout={null} />);
    expect((screen.getByText("Check out and view PR") as HTMLButtonElement).disabled).toBe(true);
  });
});
