import { act, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter } from "@tanstack/react-router";
import { logger } from "@/lib/logger";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { bootstrap, minimumLoadingMs } from "./bootstrap";
import { startupFailureText } from "./StartupFailure";

vi.mock("@/lib/logger", () => ({ logger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn(), trace: vi.fn() } }));
vi.mock("@/shell/ipc", () => ({ invoke: vi.fn(() => new Promise(() => {})) }));
vi.mock("./router", async (importActual) => {
  const actual = await importActual<typeof import("./router")>();
  return {
    ...actual,
    createAppRouter: () =>
      createRouter({
        routeTree: createRootRoute({ component: () => <p>App is up</p> }),
        history: createMemoryHistory({ initialEntries: ["/"] }),
      }),
  };
});

beforeAll(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});

function freshDocument() {
  document.body.innerHTML = '<div id="root"></div>';
  return document;
}

describe("bootstrap", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(logger.error).mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows Loading… for at least 50 ms even when the settings are there at once", async () => {
    const doc = freshDocument();
    let root: Awaited<ReturnType<typeof bootstrap>> | undefined;
    await act(async () => {
      void bootstrap({ document: doc, loadSettings: async () => ({}) }).then((r) => (root = r));
    });
    expect(doc.getElementById("root")?.textContent).toBe("Loading…");
    await act(async () => vi.advanceTimersByTimeAsync(minimumLoadingMs - 1));
    expect(doc.getElementById("root")?.textContent).toBe("Loading…");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    vi.useRealTimers();
    await screen.findByText("App is up");
    act(() => root?.unmount());
  });

  it("waits for slow settings after the 50 ms", async () => {
    const doc = freshDocument();
    let finish!: () => void;
    const settings = new Promise<void>((resolve) => (finish = resolve));
    let root: Awaited<ReturnType<typeof bootstrap>> | undefined;
    await act(async () => {
      void bootstrap({ document: doc, loadSettings: () => settings }).then((r) => (root = r));
    });
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(doc.getElementById("root")?.textContent).toBe("Loading…");
    vi.useRealTimers();
    await act(async () => finish());
    await screen.findByText("App is up");
    act(() => root?.unmount());
  });

  it.each<[string, unknown, string]>([
    ["an error object", new Error("store closed"), "store closed"],
    ["a plain-text rejection", "parse store file: syntax error", "parse store file: syntax error"],
  ])("logs settings.init_failed and shows the failure with its reason for %s", async (_label, reason, message) => {
    const doc = freshDocument();
    let root: Awaited<ReturnType<typeof bootstrap>> | undefined;
    const startupActions = { locate: () => new Promise<never>(() => {}), setAside: vi.fn(), restart: vi.fn() };
    await act(async () => {
      void bootstrap({ document: doc, loadSettings: () => Promise.reject(reason), startupActions }).then((r) => (root = r));
      await vi.advanceTimersByTimeAsync(minimumLoadingMs);
    });
    const text = doc.getElementById("root")?.textContent ?? "";
    expect(text).toContain(startupFailureText);
    expect(text).toContain(`Reason: ${message}`);
    expect(logger.error).toHaveBeenCalledWith("settings.init_failed", { message });
    act(() => root?.unmount());
  });

  it("stops without #root", async () => {
    document.body.innerHTML = "";
    await expect(bootstrap({ document, loadSettings: async () => ({}) })).rejects.toThrow(
      "Missing #root element in index.html",
    );
  });
});

describe("AppErrorBoundary", () => {
  function Thrower({ error }: { error: unknown }): never {
    throw error;
  }

  beforeEach(() => {
    vi.mocked(logger.error).mockClear();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.mocked(console.error).mockRestore());

  it.each<[string, unknown, string]>([
    ["an AppError is worded by its kind", { kind: "io", path: "/x", message: "denied" }, "File error at /x: denied"],
    ["anything else gets the fixed text", new Error("boom"), "Something went wrong. Check the application logs for details."],
    ["a thrown text gets the fixed text", "boom", "Something went wrong. Check the application logs for details."],
  ])("%s", (_label, error, text) => {
    render(
      <AppErrorBoundary>
        <Thrower error={error} />
      </AppErrorBoundary>,
    );
    expect(screen.getByRole("heading").textContent).toBe("Unrecoverable error");
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
    expect(logger.error).toHaveBeenCalledTimes(1);
    const fields = vi.mocked(logger.error).mock.calls[0][1] as Record<string, unknown>;
    expect(fields.componentStack).toEqual(expect.stringContaining("Thrower"));
  });

  it("logs the message and stack of an error object", () => {
    const error = new Error("boom");
    render(
      <AppErrorBoundary>
        <Thrower error={error} />
      </AppErrorBoundary>,
    );
    expect(vi.mocked(logger.error).mock.calls[0][1]).toMatchObject({ message: "boom", stack: error.stack });
  });
});
