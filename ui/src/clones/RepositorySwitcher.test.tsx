import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { freshDefaultSettings, type ManagedCloneRecord } from "@/settings/schema";
import { invoke } from "@/shell/ipc";
import { DATA, serve, type Handler } from "@/test-support/appHarness";
import { cloneRecord } from "@/test-support/cloneRecord";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

const folder = (owner: string, name: string) => `${DATA}/repos/${owner.toLowerCase()}/${name.toLowerCase()}`;
const clone = cloneRecord;
const WIDGETS = clone("acme", "widgets", { lastOpenedAt: "2024-03-01T10:00:00Z" });
const GADGETS = clone("Acme", "Gadgets", { lastOpenedAt: "2024-02-01T10:00:00Z" });

/** Fresh modules over a fake back end holding `clones`; renders the switcher with `props`. */
async function renderSwitcher(props: Record<string, unknown>, clones = [WIDGETS, GADGETS], commands: Record<string, Handler> = {}) {
  vi.resetModules();
  const backend = serve(commands, { ...freshDefaultSettings(), managedClones: clones });
  const { ready } = await import("@/settings/settingsStore");
  await ready();
  const { RepositorySwitcher } = await import("./RepositorySwitcher");
  const { renderInRouter } = await import("@/test-support/renderInRouter");
  const onOpened = vi.fn(async () => {});
  await renderInRouter(<RepositorySwitcher activeRepoPath={folder("acme", "widgets")} onOpened={onOpened} {...props} />);
  return { ...backend, onOpened };
}

const trigger = () => screen.getByRole("button", { name: "Switch repository" });
async function openPopup() {
  fireEvent.click(trigger());
  return screen.findByRole("listbox", { name: "Switch repository" });
}

afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("RepositorySwitcher", () => {
  it("lists every clone by recency with its address; the trigger names the current one", async () => {
    await renderSwitcher({});
    await waitFor(() => expect(trigger().textContent).toContain("acme/widgets"));
    const list = await openPopup();
    const options = within(list).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([
      expect.stringContaining("acme/widgets"),
      expect.stringContaining("Acme/Gadgets"),
    ]);
    expect(options[1].textContent).toContain("https://github.com/Acme/Gadgets");
    expect(options[0].getAttribute("aria-selected")).toBe("true");
    expect(screen.getByPlaceholderText("Filter managed clones…")).toBeTruthy();
  });

  it.each<[string, string | null, string]>([
    ["no active repository", null, "No repository selected"],
    ["a path that is not a managed clone", "/elsewhere/repo", "/elsewhere/repo"],
  ])("%s: the trigger reads %s", async (_label, active, text) => {
    await renderSwitcher({ activeRepoPath: active }, []);
    await waitFor(() => expect(trigger().textContent).toContain(text));
    await openPopup();
    expect(screen.getByText("No managed clones yet")).toBeTruthy();
  });

  it("picking the current clone does nothing; another asks first, then opens", async () => {
    const answers = [false, true];
    const onBeforeSwitch = vi.fn(async () => answers.shift() ?? true);
    const { onOpened } = await renderSwitcher({ onBeforeSwitch });
    await waitFor(() => expect(trigger().textContent).toContain("acme/widgets"));
    fireEvent.click(within(await openPopup()).getAllByRole("option")[0]);
    expect(onBeforeSwitch).not.toHaveBeenCalled();

    fireEvent.click(within(await openPopup()).getByRole("option", { name: /Acme\/Gadgets/ }));
    await waitFor(() => expect(onBeforeSwitch).toHaveBeenCalledWith(folder("Acme", "Gadgets")));
    expect(onOpened).not.toHaveBeenCalled();

    fireEvent.click(within(await openPopup()).getByRole("option", { name: /Acme\/Gadgets/ }));
    await waitFor(() => expect(onOpened).toHaveBeenCalledWith(folder("Acme", "Gadgets")));
  });

  it("a failed open shows the error and can drop the clone from the list", async () => {
    const { calls } = await renderSwitcher(
      { onOpened: async () => Promise.reject({ kind: "not_a_git_repo", path: folder("Acme", "Gadgets") }) },
      [WIDGETS, GADGETS],
      { remove_managed_clone: () => null },
    );
    await waitFor(() => expect(trigger().textContent).toContain("acme/widgets"));
    fireEvent.click(within(await openPopup()).getByRole("option", { name: /Acme\/Gadgets/ }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(`This folder is not a git repository: ${folder("Acme", "Gadgets")}`);
    fireEvent.click(within(alert).getByRole("button", { name: "Remove from list" }));
    await waitFor(() => expect(calls).toContainEqual(["remove_managed_clone", { owner: "Acme", name: "Gadgets" }]));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Add a repo… is there only with a handler, and closes the popup", async () => {
    await renderSwitcher({});
    await openPopup();
    expect((screen.getByRole("button", { name: "Add a repo…" }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    const onAddRepo = vi.fn();
    await renderSwitcher({ onAddRepo });
    await openPopup();
    fireEvent.click(screen.getByRole("button", { name: "Add a repo…" }));
    expect(onAddRepo).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
  });
});

describe("openRepositoryFromHeader", () => {
  async function setup(clones: ManagedCloneRecord[], commands: Record<string, Handler> = {}) {
    vi.resetModules();
    const backend = serve(commands, { ...freshDefaultSettings(), managedClones: clones });
    const store = await import("@/settings/settingsStore");
    await store.ready();
    const { openRepositoryFromHeader } = await import("./openRepositoryFromHeader");
    const requests: Array<{ kind: string; target: string; targetBasename: string; perform(): Promise<void> }> = [];
    const navigate = vi.fn();
    const recordOpen = vi.fn(async (record: ManagedCloneRecord) => record);
    const open = (path: string) =>
      openRepositoryFromHeader(path, {
        activeRepoPath: folder("acme", "widgets"),
        requestGuardedSwitch: (request) => void requests.push(request),
        navigate,
        recordOpen,
      });
    return { ...backend, open, requests, navigate, recordOpen, store };
  }

  it("the current repository asks for nothing", async () => {
    const { open, requests } = await setup([WIDGETS]);
    open(folder("acme", "widgets"));
    expect(requests).toEqual([]);
  });

  it("another clone is a guarded switch that records the open and lands on its overview or editor", async () => {
    const { open, requests, navigate, recordOpen } = await setup(
      [WIDGETS, clone("Acme", "Gadgets", { lastProject: "web" })],
      { git_status: () => ({ currentBranch: "main" }) },
    );
    open(folder("Acme", "Gadgets"));
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({ kind: "repo", target: folder("Acme", "Gadgets"), targetBasename: "gadgets" });
    await act(() => requests[0].perform());
    expect(recordOpen).toHaveBeenCalledWith(expect.objectContaining({ owner: "Acme", name: "Gadgets" }));
    expect(navigate).toHaveBeenCalledWith({
      to: "/repo/$repoId/branch/$branchName/project/$projectName",
      params: { repoId: expect.any(String), branchName: "main", projectName: "web" },
    });
  });

  it("a path of no managed clone goes to the repositories screen", async () => {
    const { open, requests, navigate, recordOpen } = await setup([WIDGETS]);
    open("/elsewhere/repo");
    await act(() => requests[0].perform());
    expect(recordOpen).not.toHaveBeenCalled();
    expect(navigate).toHaveBeenCalledWith({ to: "/repos" });
  });

  it("a failing switch shows an error toast", async () => {
    const { open, requests, navigate } = await setup([WIDGETS, GADGETS]);
    navigate.mockRejectedValueOnce(new Error("navigation failed"));
    open(folder("Acme", "Gadgets"));
    await act(() => requests[0].perform());
    const { toast } = await import("sonner");
    expect(toast.error).toHaveBeenCalledWith("Unexpected error: navigation failed");
  });
});
