import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { getSettings, ready } from "@/settings/settingsStore";
import { serve } from "@/test-support/appHarness";
import { ContextSwitcher, type ContextSwitcherProps } from "./ContextSwitcher";
import type { PrSummary } from "@/prs/prTypes";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const pr = (number: number, title: string): PrSummary => ({
  number,
  title,
  headRefName: `head-${number}`,
  baseRefName: "main",
  isDraft: false,
  isCrossRepo: false,
  headRepoWithOwner: "acme/widgets",
  authorLogin: "ana",
  updatedAt: "2024-05-01T10:00:00Z",
  reviewState: "None",
  approvers: [],
  affectedProjects: ["web"],
  affectedLanguages: ["de"],
  filesTruncated: false,
});

let calls: Array<[string, Record<string, unknown>]>;
beforeEach(async () => {
  ({ calls } = serve({
    list_open_prs_for_translations: () => [pr(12, "German"), pr(13, "French")],
    list_branches: () => [{ name: "main", kind: "local", isCurrent: true, lastCommitDate: "", upstream: null }],
  }));
  await ready();
});

const URL = "https://github.com/acme/widgets/pull/12";
const projects = [{ name: "web", localesDir: "locales" }];

function mount(over: Partial<ContextSwitcherProps> = {}, repoPath = "/r") {
  const props = {
    repoPath,
    activeBranch: "main",
    activePr: null,
    projects,
    onPickBranch: vi.fn(),
    onPickPr: vi.fn(),
    onResolvePastedPrUrl: vi.fn(),
    ...over,
  };
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <ContextSwitcher {...props} />
    </QueryClientProvider>,
  );
  return { props, ...view };
}

const trigger = () => screen.getByRole("button", { name: "Switch context" });
const listings = () => calls.filter(([name]) => name === "list_open_prs_for_translations");

describe("ContextSwitcher", () => {
  it.each([
    { name: "a pull request", over: { activePr: { number: 12, headRefName: "i18n/de" } }, label: "#12 · i18n/de" },
    { name: "a branch", over: {}, label: "main" },
    { name: "nothing", over: { activeBranch: null }, label: "No branch selected" },
  ])("the trigger names $name", ({ over, label }) => {
    mount(over);
    expect(trigger().title).toBe(label);
    expect(trigger().textContent).toBe(label);
  });

  it("starts on Branches, remembers Pull requests per repository and prefetches the list there", async () => {
    const first = mount({}, "/remember");
    fireEvent.click(trigger());
    expect(screen.getByRole("tab", { name: "Branches" }).getAttribute("aria-selected")).toBe("true");
    expect(listings()).toHaveLength(0);
    fireEvent.click(screen.getByRole("tab", { name: "Pull requests" }));
    await waitFor(() => expect(getSettings().lastUsedHeaderTabByRepo["/remember"]).toBe("prs"));
    await screen.findByText("German");
    first.unmount();

    const before = listings().length;
    mount({}, "/remember");
    await waitFor(() => expect(listings().length).toBe(before + 1));
    expect(listings().at(-1)?.[1]).toEqual({ repoPath: "/remember", projectLocaleDirs: [["web", "locales"]], showAll: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("on the Pull requests tab Enter or Open submits a pasted address, trimmed, and closes", async () => {
    const { props } = mount();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("tab", { name: "Pull requests" }));
    const field = screen.getByLabelText("Filter PRs or paste a PR URL");
    fireEvent.change(field, { target: { value: "German" } });
    expect(screen.queryByText("Open ↵")).toBeNull();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(props.onResolvePastedPrUrl).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: `  ${URL}  ` } });
    expect(screen.getByText("Open ↵")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(props.onResolvePastedPrUrl).toHaveBeenCalledWith(URL);
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(trigger());
    expect((screen.getByLabelText("Filter PRs or paste a PR URL") as HTMLInputElement).value).toBe("");
    fireEvent.change(screen.getByLabelText("Filter PRs or paste a PR URL"), { target: { value: URL } });
    fireEvent.click(screen.getByText("Open ↵"));
    expect(props.onResolvePastedPrUrl).toHaveBeenCalledTimes(2);
  });

  it("on the Branches tab an address is only a filter", () => {
    const { props } = mount();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("tab", { name: "Branches" }));
    const field = screen.getByLabelText("Filter branches");
    fireEvent.change(field, { target: { value: URL } });
    expect(screen.queryByText("Open ↵")).toBeNull();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(props.onResolvePastedPrUrl).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Switch context" })).toBeTruthy();
  });

  it("picking a pull request closes the popup first; a press outside closes it too", async () => {
    const { props } = mount();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("tab", { name: "Pull requests" }));
    fireEvent.click(await screen.findByText("French"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(props.onPickPr).toHaveBeenCalledWith(pr(13, "French"));

    fireEvent.click(trigger());
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => void fireEvent.mouseDown(document.body));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
