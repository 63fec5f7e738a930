import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import { EditorSelectionProvider, useSelectionActions } from "@/editing/selection";
import type { CellRef } from "@/locale/cellKeys";
import { buildLocaleModel } from "@/locale/localeModel";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import { invoke } from "@/shell/ipc";
import { openUrl } from "@/shell/opener";
import { DetailsSidebar, languageLine } from "./DetailsSidebar";
import { ONLY_GITHUB_TITLE, sourceFilePath } from "./GitHubSourceSection";
import { keyOfRow } from "./rowKey";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
vi.mock("@/shell/opener", () => ({ openUrl: vi.fn(async () => undefined) }));
const invokeMock = vi.mocked(invoke);

const GITHUB = { host: "github.com", owner: "acme", repo: "site", raw: "git@github.com:acme/site.git" };

// Files of the namespaces "common" and "app:home" (a file name may hold ":").
const MODEL = buildLocaleModel(
  [
    { language: "en", namespace: "common", path: "locales/en/common.json", contents: '{"hero": {"title": "Hi"}}', lastModified: "" },
    { language: "en", namespace: "app:home", path: "locales/en/app:home.json", contents: '{"title": "Home"}', lastModified: "" },
  ],
  { sourceLanguage: "en", format: { nested: true, keySeparator: "." }, plurals: { enabled: false, suffixes: [] } },
);

describe("row keys and lines", () => {
  it.each([
    ["common:hero.title", "common", "hero.title"],
    ["common:a:b", "common", "a:b"],
    ["common:", "common", "common:"],
    ["plain", "plain", "plain"],
    ["app:home:title", "app:home", "title"],
    ["app:home:new.key", "app:home", "new.key"],
    ["app:other", "app", "other"],
  ])("%s has namespace %s and key path %s", (rowId, namespace, keyPath) => expect(keyOfRow(MODEL, rowId)).toEqual({ namespace, keyPath }));

  it.each<[string, string, string | undefined, string]>([
    ["en", "de", undefined, "EN → DE"],
    ["en", "en", undefined, "EN"],
    ["en", "pt-BR", "_one", "EN → PT-BR · _one"],
    ["en", "en", "_other", "EN · _other"],
  ])("source %s, selected %s, variant %s: %s", (source, language, variant, line) =>
    expect(languageLine(source, language, variant)).toBe(line));

  it.each([
    ["locales", "de", "common", "locales/de/common.json"],
    ["./src/i18n/", "fr", "errors", "./src/i18n//fr/errors.json"],
  ])("the file of a cell under %s", (dir, language, namespace, path) => expect(sourceFilePath(dir, language, namespace)).toBe(path));
});

describe("DetailsSidebar", () => {
  const project = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] }));
  if (!project.ok) throw new Error("fixture");
  const web = project.config.projects[0];

  let select: (cell: CellRef) => void = () => {};
  function Selector() {
    select = useSelectionActions().focusCell;
    return null;
  }

  function renderSidebar(overrides: { collapsed?: boolean; branch?: string; onCollapsedChange?: (c: boolean) => void } = {}) {
    const client = createAppQueryClient();
    const wrap = (node: ReactNode) => (
      <QueryClientProvider client={client}>
        <EditorSelectionProvider sourceLanguage="en" modelLanguages={["de", "en"]} showAllLanguages targetLanguage="de" filteredRowIds={["common:hero.title", "common:items"]} expandedPluralRowIds={["common:items"]}>
          <Selector />
          {node}
        </EditorSelectionProvider>
      </QueryClientProvider>
    );
    return render(
      wrap(
        <DetailsSidebar
          collapsed={overrides.collapsed ?? false}
          onCollapsedChange={overrides.onCollapsedChange ?? (() => {})}
          project={web}
          repoPath="/r"
          branchName={overrides.branch ?? "main"}
          model={MODEL}
        />,
      ),
    );
  }

  beforeEach(() => {
    invokeMock.mockReset();
    vi.mocked(openUrl).mockClear();
    delete (window as { __TOLVANE_IPC__?: unknown }).__TOLVANE_IPC__;
  });

  it("collapsed it is a strip whose one button opens it; open it collapses again", () => {
    const changes: boolean[] = [];
    const collapsed = renderSidebar({ collapsed: true, onCollapsedChange: (c) => changes.push(c) });
    expect(screen.queryByText("Details")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open details panel" }));
    collapsed.unmount();
    renderSidebar({ onCollapsedChange: (c) => changes.push(c) });
    fireEvent.click(screen.getByRole("button", { name: "Collapse details panel" }));
    expect(changes).toEqual([false, true]);
  });

  it("shows the selected cell's key, languages and file; with none, the hint", async () => {
    invokeMock.mockResolvedValue(GITHUB);
    renderSidebar();
    expect(screen.getByText("Click a cell to translate.")).toBeTruthy();
    act(() => select({ language: "de", rowId: "common:items", variantSuffix: "_one" }));
    expect(screen.getByTestId("details-key").textContent).toBe("items (common)");
    expect(screen.getByTestId("details-key").getAttribute("title")).toBe("items (common)");
    expect(screen.getByTestId("details-languages").textContent).toBe("EN → DE · _one");
    expect(screen.getByText("locales/de/common.json")).toBeTruthy();
    const blame = screen.getByRole("button", { name: "View file blame on GitHub" }) as HTMLButtonElement;
    await waitFor(() => expect(blame.disabled).toBe(false));
  });

  const answer = (value: unknown) => () => Promise.resolve(value);
  it.each<[string, () => Promise<unknown>, string, string | null, string | null]>([
    ["a GitHub remote", answer(GITHUB), "main", "https://github.com/acme/site/blame/main/locales/de/common.json", null],
    ["a branch with a slash and a hash", answer(GITHUB), "feat/a#1", "https://github.com/acme/site/blame/feat/a%231/locales/de/common.json", null],
    ["another host", answer({ ...GITHUB, host: "gitlab.com" }), "main", null, ONLY_GITHUB_TITLE],
    ["a remote whose owner did not parse", answer({ ...GITHUB, owner: "" }), "main", null, ONLY_GITHUB_TITLE],
    ["a failing remote query", () => Promise.reject({ kind: "not_a_git_repo", path: "/r" }), "main", null, ONLY_GITHUB_TITLE],
  ])("blame with %s", async (_name, reply, branch, url, title) => {
    (window as { __TOLVANE_IPC__?: unknown }).__TOLVANE_IPC__ = {};
    invokeMock.mockImplementation(reply as never);
    renderSidebar({ branch });
    act(() => select({ language: "de", rowId: "common:hero.title" }));
    const button = screen.getByRole("button", { name: "View file blame on GitHub" }) as HTMLButtonElement;
    await waitFor(() => expect(invokeMock).toHaveBeenCalled());
    if (url) {
      await waitFor(() => expect(button.disabled).toBe(false));
      fireEvent.click(button);
      await waitFor(() => expect(openUrl).toHaveBeenCalledWith(url));
    } else {
      await waitFor(() => expect(button.getAttribute("title")).toBe(title), { timeout: 3000 });
      expect(button.disabled).toBe(true);
    }
  });

  it("while the remote is still loading the button is off without the title", () => {
    invokeMock.mockReturnValue(new Promise(() => {}));
    renderSidebar();
    act(() => select({ language: "de", rowId: "common:hero.title" }));
    const button = screen.getByRole("button", { name: "View file blame on GitHub" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.getAttribute("title")).toBeNull();
  });
});

describe("DetailsSidebar's AI section", () => {
  it("stays mounted through a collapse and while no cell is selected", () => {
    const mounts = vi.fn();
    function Probe() {
      useEffect(() => mounts(), []);
      return <p>ai</p>;
    }
    const parsed = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] }));
    if (!parsed.ok) throw new Error("fixture");
    const web = parsed.config.projects[0];
    let select: (cell: CellRef) => void = () => {};
    function Selector() {
      select = useSelectionActions().focusCell;
      return null;
    }
    const client = createAppQueryClient();
    invokeMock.mockReturnValue(new Promise(() => {}));
    const sidebar = (collapsed: boolean) => (
      <QueryClientProvider client={client}>
        <EditorSelectionProvider sourceLanguage="en" modelLanguages={["de", "en"]} showAllLanguages targetLanguage="de" filteredRowIds={["c:a"]} expandedPluralRowIds={[]}>
          <Selector />
          <DetailsSidebar
            collapsed={collapsed}
            onCollapsedChange={() => {}}
            project={web}
            repoPath="/r"
            branchName="main"
            model={MODEL}
            aiSection={<Probe />}
          />
        </EditorSelectionProvider>
      </QueryClientProvider>
    );
    const view = render(sidebar(false));
    expect(screen.getByText("ai").parentElement!.className).toContain("hidden");
    act(() => select({ language: "de", rowId: "c:a" }));
    expect(screen.getByText("ai").parentElement!.className).not.toContain("hidden");
    view.rerender(sidebar(true));
    expect(screen.getByText("ai").parentElement!.className).toContain("hidden");
    view.rerender(sidebar(false));
    expect(mounts).toHaveBeenCalledTimes(1);
  });
});
