import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
} from "@tanstack/react-router";
import { toast } from "sonner";
import { invoke } from "@/shell/ipc";
import { renameProjectScopes } from "@/editing/editorPersistence";
import { ConfigWizardScreen, type ConfigWizardScreenProps } from "./ConfigWizardScreen";
import type { DirEntry } from "./layoutInference";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
vi.mock("sonner", () => ({ toast: { success: vi.fn() } }));
// The editor's stored work follows a renamed project; its store has tests of its own.
vi.mock("@/editing/editorPersistence", () => ({ renameProjectScopes: vi.fn(async () => {}) }));

const REPO = "/data/repos/acme/shop";
type Handler = (args: Record<string, unknown>) => unknown;

/** Answers commands from `handlers`; records every call. */
function serve(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  vi.mocked(invoke).mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args ?? {}]);
    const handler = handlers[cmd];
    if (!handler) throw new Error(`unexpected command ${cmd}`);
    return handler(args ?? {});
  });
  return {
    calls,
    of: (cmd: string) => calls.filter(([name]) => name === cmd).map(([, args]) => args),
  };
}

const fail = (error: unknown): Handler => () => {
  throw error;
};

const dir = (path: string, jsonFileCount: number, childDirNames: string[] = []): DirEntry => ({
  path,
  depth: path.split("/").length,
  jsonFileCount,
  childDirNames,
});
const scanOf = (...entries: DirEntry[]) => () => ({ entries, truncated: false, truncationReason: "none" });
const emptyScan = scanOf();

async function mount(props: Partial<ConfigWizardScreenProps> = {}) {
  const onSuccess = vi.fn();
  const rootRoute = createRootRoute({ component: Outlet });
  const home = createRoute({
    getParentRoute: () => rootRoute,
    path: "/",
    component: () => <ConfigWizardScreen repoPath={REPO} onSuccess={onSuccess} {...props} />,
  });
  const repos = createRoute({ getParentRoute: () => rootRoute, path: "/repos", component: () => <p>repositories</p> });
  const router = createRouter({
    routeTree: rootRoute.addChildren([home, repos]),
    history: createMemoryHistory({ initialEntries: ["/"] }),
  });
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await screen.findByRole("heading", { level: 1 });
  return { onSuccess, router, queryClient };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const field = (label: string, n = 0) => screen.getAllByLabelText(label)[n] as HTMLInputElement | HTMLSelectElement;
const type = (element: Element, value: string) => fireEvent.change(element, { target: { value } });
const click = async (name: string | RegExp) => {
  await act(async () => {
    fireEvent.click(button(name));
  });
};
const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);

async function fillEmptyCard(name = "web", localesDir = "locales") {
  await screen.findByText("Project 1");
  type(field("Name"), name);
  type(field("Locales directory"), localesDir);
}

// The router restores scroll positions, which jsdom does not implement.
beforeAll(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});

afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
  vi.mocked(toast.success).mockReset();
});

describe("the scan step", () => {
  it("shows the scanning line, then one card per proposal", async () => {
    let answer: (value: unknown) => void = () => {};
    serve({
      list_locale_layout_candidates: () => new Promise((resolve) => (answer = resolve)),
    });
    await mount();
    expect(screen.getByText(`Scanning ${REPO}…`)).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Set up project config");
    await act(async () =>
      answer(
        scanOf(
          dir("apps", 0, ["admin", "web"]),
          dir("apps/web/public/locales", 0, ["de", "en", "fr"]),
          dir("apps/web/public/locales/de", 3),
          dir("apps/web/public/locales/en", 3),
          dir("apps/web/public/locales/fr", 3),
          dir("apps/admin/i18n", 0, ["de"]),
          dir("apps/admin/i18n/de", 2),
        )(),
      ),
    );
    await screen.findByText("Project 2");
    expect([field("Name", 0).value, field("Name", 1).value]).toEqual(["web", "admin"]);
    const source = field("Source language", 0) as HTMLSelectElement;
    expect(source.tagName).toBe("SELECT");
    expect(Array.from(source.options, (o) => o.value)).toEqual(["de", "en", "fr"]);
    expect(source.value).toBe("en");
    expect(button("Remove project 1")).toBeTruthy();
  });

  it.each<[string, Handler]>([
    ["an empty scan", emptyScan],
    ["a failed scan", fail({ kind: "process", command: "list_locale_layout_candidates", exit_code: null, stderr_summary: "x" })],
  ])("%s gives one empty card that cannot be removed", async (_label, handler) => {
    serve({ list_locale_layout_candidates: handler });
    await mount();
    await screen.findByText("Project 1");
    expect(screen.queryByText("Project 2")).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove project 1" })).toBeNull();
    expect(field("Source language").tagName).toBe("INPUT");
    expect(field("Source language").value).toBe("en");
    expect(button("Save").disabled).toBe(true);
    expect(button("Export to repo").disabled).toBe(true);
    await fillEmptyCard();
    expect(button("Save").disabled).toBe(false);
    expect(button("Export to repo").disabled).toBe(false);
  });

  it.each<[string, Handler, RegExp[]]>([
    ["one file per language", scanOf(dir("locales", 2)), [/locales holds one JSON file per language \(such as locales\/en\.json\)/]],
    ["nothing found", emptyScan, [/No folder named locales, i18n or translations with language folders was found\./]],
    [
      "a scan that stopped at its limit",
      () => ({ entries: [dir("i18n", 0, ["base"])], truncated: true, truncationReason: "timeout" }),
      [/i18n has folders, but none is named with a language tag/, /The scan stopped before it saw the whole repository: it ran out of time\./],
    ],
    ["a failed scan", fail({ kind: "unexpected", message: "walk refused" }), [/The scan could not run: .*walk refused/]],
  ])("an empty proposal says why: %s, and what the editor reads", async (_label, handler, findings) => {
    serve({ list_locale_layout_candidates: handler });
    await mount();
    const notice = await screen.findByRole("note", { name: "Nothing found to propose" });
    for (const finding of findings) expect(notice.textContent).toMatch(finding);
    expect(notice.textContent).toMatch(/one folder per language with one JSON file per namespace, such as locales\/en\/common\.json/);
    expect(notice.textContent).toMatch(/under Locales directory below/);
  });

  it("a proposal names the folders and nested files it will not read, and has no empty-scan notice", async () => {
    serve({
      list_locale_layout_candidates: scanOf(
        dir("i18n", 0, ["base", "en", "pt_BR"]),
        dir("i18n/base", 1),
        dir("i18n/en", 1, ["docusaurus-theme-classic"]),
        dir("i18n/pt_BR", 1),
        dir("i18n/en/docusaurus-theme-classic", 3),
      ),
    });
    await mount();
    const note = await screen.findByRole("note", { name: "Not read" });
    expect(note.textContent).toContain("Not read as languages: base.");
    expect(note.textContent).toContain("en/docusaurus-theme-classic (3 files)");
    expect(Array.from((field("Source language") as HTMLSelectElement).options, (o) => o.value)).toEqual(["en", "pt_BR", "base"]);
    expect(screen.queryByRole("note", { name: "Nothing found to propose" })).toBeNull();

    // A folder the tag rule leaves out can be the source; once named it is read, so not listed.
    fireEvent.change(field("Source language"), { target: { value: "base" } });
    expect((field("Source language") as HTMLSelectElement).value).toBe("base");
    expect(screen.getByRole("note", { name: "Not read" }).textContent).not.toContain("Not read as languages");
  });

  it("sends the excluded names with the repository path", async () => {
    const backend = serve({ list_locale_layout_candidates: emptyScan });
    await mount();
    await screen.findByText("Project 1");
    expect(backend.of("list_locale_layout_candidates")[0]).toMatchObject({ repoPath: REPO });
    expect((backend.of("list_locale_layout_candidates")[0].excludedNames as string[])[0]).toBe("node_modules");
  });

  it("goes back to the repositories screen", async () => {
    serve({ list_locale_layout_candidates: emptyScan });
    const { router } = await mount();
    await click("Back to repositories");
    await waitFor(() => expect(router.state.location.pathname).toBe("/repos"));
  });
});

describe("Save", () => {
  it("stores the built text, reloads the configuration, toasts and calls back", async () => {
    const backend = serve({ list_locale_layout_candidates: emptyScan, write_local_translations_config: () => null });
    const { onSuccess, queryClient } = await mount();
    const invalidate = vi.spyOn(queryClient, "invalidateQueries");
    await fillEmptyCard(" web ", "apps/web/locales ");
    type(screen.getByLabelText("AI system prompt (optional)"), " Be formal. ");
    await click("Save");
    const [args] = backend.of("write_local_translations_config");
    expect(args.repoPath).toBe(REPO);
    expect(JSON.parse(args.raw as string)).toMatchObject({
      projects: [{ name: "web", localesDir: "apps/web/locales", sourceLanguage: "en" }],
      aiSystemPrompt: " Be formal. ",
    });
    expect(backend.of("read_local_translations_config")).toEqual([]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["translationsConfig", REPO] });
    expect(toast.success).toHaveBeenCalledWith("Configuration saved", {
      description:
        "Saved to your local app data. Switch branches freely — your config travels with the repo, not the working tree.",
      duration: 6000,
    });
    expect(onSuccess).toHaveBeenCalledTimes(1);
    expect(button("Save").textContent).toBe("Save");
  });

  it.each<[string, string, string, string[]]>([
    ["Save", "write_local_translations_config", "Saving…", ["Import prompts from repo", "Export to repo"]],
    ["Export to repo", "write_translations_config", "Exporting…", ["Import prompts from repo", "Save"]],
    ["Import prompts from repo", "read_translations_config", "Importing…", ["Export to repo", "Save"]],
  ])("while %s runs it reads as running and the other actions wait", async (action, command, label, others) => {
    let finish: (value: unknown) => void = () => {};
    serve({ list_locale_layout_candidates: emptyScan, [command]: () => new Promise((resolve) => (finish = resolve)) });
    await mount();
    await fillEmptyCard();
    await click(action);
    expect(button(label).disabled).toBe(true);
    for (const other of others) expect(button(other).disabled).toBe(true);
    expect(button("Add another project").disabled).toBe(false);
    type(field("Name"), "still typing");
    expect(field("Name").value).toBe("still typing");
    await act(async () => finish(JSON.stringify({ aiSystemPrompt: "x" })));
    expect(button(action).disabled).toBe(false);
  });

  it("shows a failure, keeps the form and allows Save again", async () => {
    serve({
      list_locale_layout_candidates: emptyScan,
      write_local_translations_config: fail({ kind: "io", path: "/store", message: "disk full" }),
    });
    const { onSuccess } = await mount();
    await fillEmptyCard();
    await click("Save");
    expect(alerts()).toContain("File error at /store: disk full");
    expect(onSuccess).not.toHaveBeenCalled();
    expect(field("Name").value).toBe("web");
    expect(button("Save").disabled).toBe(false);
  });

  it("shows the issues of a text the app would refuse instead of writing it", async () => {
    const backend = serve({
      list_locale_layout_candidates: scanOf(dir("locales", 0, ["en", "ua"]), dir("locales/en", 1), dir("locales/ua", 1)),
      write_local_translations_config: () => null,
      write_translations_config: () => "/r/.translations.json",
    });
    const { onSuccess } = await mount();
    await screen.findByText("Project 1");
    await click("Show advanced");
    type(screen.getByLabelText("BCP 47 tag for ua"), "u k");
    for (const [action, lead] of [
      ["Save", "This configuration would not load, so it was not saved:"],
      ["Export to repo", "This configuration would not load, so it was not exported:"],
    ]) {
      await click(action);
      expect(alerts()).toEqual([`${lead}projects[0].languageBcp47.ua must be a BCP 47-ish tag`]);
    }
    expect(backend.of("write_local_translations_config")).toEqual([]);
    expect(backend.of("write_translations_config")).toEqual([]);
    expect(onSuccess).not.toHaveBeenCalled();
    type(screen.getByLabelText("BCP 47 tag for ua"), " uk ");
    await click("Save");
    expect(alerts()).toEqual([]);
    expect(JSON.parse(backend.of("write_local_translations_config")[0].raw as string).projects[0].languageBcp47).toEqual({
      ua: "uk",
    });
  });
});

describe("Export", () => {
  it("asks before overwriting and then writes the text built at the first press", async () => {
    const backend = serve({
      list_locale_layout_candidates: emptyScan,
      write_translations_config: (args) => {
        if (!args.overwrite) throw { kind: "config_already_exists", path: "/r/.translations.json" };
        return "/r/.translations.json";
      },
      write_local_translations_config: () => null,
    });
    await mount();
    await fillEmptyCard();
    await click("Export to repo");
    expect(alerts()).toEqual([".translations.json already exists in this repo. Overwrite?CancelOverwrite"]);
    expect(button("Export to repo").disabled).toBe(true);
    expect(button("Import prompts from repo").disabled).toBe(true);
    expect(button("Save").disabled).toBe(false);
    type(field("Name"), "changed");
    await click("Overwrite");
    const writes = backend.of("write_translations_config");
    expect(writes.map((w) => w.overwrite)).toEqual([false, true]);
    expect(writes[1].contents).toBe(writes[0].contents);
    expect(JSON.parse(writes[1].contents as string).projects[0].name).toBe("web");
    expect(alerts()).toEqual([]);
    expect(toast.success).toHaveBeenCalledWith("Exported", {
      description: "Commit `.translations.json` to share this config with your team.",
      duration: 6000,
    });
  });

  it("Cancel only drops the question", async () => {
    const backend = serve({
      list_locale_layout_candidates: emptyScan,
      write_translations_config: fail({ kind: "config_already_exists", path: "/r/.translations.json" }),
    });
    await mount();
    await fillEmptyCard();
    await click("Export to repo");
    await click("Cancel");
    expect(alerts()).toEqual([]);
    expect(backend.of("write_translations_config")).toHaveLength(1);
    expect(button("Export to repo").disabled).toBe(false);
  });

  it("shows another failure and drops the question", async () => {
    let attempt = 0;
    serve({
      list_locale_layout_candidates: emptyScan,
      write_translations_config: () => {
        attempt += 1;
        if (attempt === 1) throw { kind: "config_already_exists", path: "/r/.translations.json" };
        throw { kind: "io", path: "/r/.translations.json", message: "read-only" };
      },
    });
    await mount();
    await fillEmptyCard();
    await click("Export to repo");
    await click("Overwrite");
    expect(alerts()).toEqual(["File error at /r/.translations.json: read-only"]);
  });
});

describe("failures across actions", () => {
  it("a failed Save leaves the overwrite question; the next action clears the failure", async () => {
    serve({
      list_locale_layout_candidates: emptyScan,
      write_translations_config: fail({ kind: "config_already_exists", path: "/r/.translations.json" }),
      write_local_translations_config: fail({ kind: "io", path: "/store", message: "disk full" }),
      read_translations_config: fail({ kind: "io", path: "/r/.translations.json", message: "missing" }),
    });
    await mount();
    await fillEmptyCard();
    await click("Export to repo");
    await click("Save");
    expect(alerts()).toEqual([
      "File error at /store: disk full",
      ".translations.json already exists in this repo. Overwrite?CancelOverwrite",
    ]);
    await click("Cancel");
    await click("Import prompts from repo");
    expect(alerts()).not.toContain("File error at /store: disk full");
  });
});

describe("Import prompts from repo", () => {
  const committed = JSON.stringify({ projects: [], aiLanguagePrompts: { de: "Sie", zz_1: "  " } });

  it("replaces the prompts, opens the per-language section and toasts", async () => {
    serve({
      list_locale_layout_candidates: scanOf(dir("locales", 0, ["de", "en"]), dir("locales/de", 1), dir("locales/en", 1)),
      read_translations_config: () => committed,
    });
    await mount();
    await screen.findByText("Project 1");
    type(screen.getByLabelText("AI system prompt (optional)"), "typed before");
    await click("Import prompts from repo");
    expect((screen.getByLabelText("AI system prompt (optional)") as HTMLTextAreaElement).value).toBe("");
    const disclosure = button(/Per-language prompts/);
    expect(disclosure.getAttribute("aria-expanded")).toBe("true");
    expect(disclosure.textContent).toContain("— 1 set");
    expect((screen.getByLabelText(/^de/) as HTMLTextAreaElement).value).toBe("Sie");
    expect(screen.getByLabelText(/^de/).closest("div")?.textContent).toMatch(/^de German3\/1000/);
    expect(screen.getByLabelText(/^zz_1/).closest("div")?.textContent).toContain(
      "— not a language tag; map it under Show advanced so the prompt can name it",
    );
    expect(toast.success).toHaveBeenCalledWith("Prompts imported", {
      description: "Loaded 1 language from the repo. Save to keep them.",
      duration: 6000,
    });
  });

  it.each<[string, Handler, string[]]>([
    [
      "a missing file",
      fail({ kind: "io", path: "/r/.translations.json", message: "not found" }),
      ["No .translations.json at the repo root.", "File error at /r/.translations.json: not found"],
    ],
    [
      "a file without prompts",
      () => JSON.stringify({ projects: [] }),
      ["could not be imported:", "has no AI prompts to import"],
    ],
    ["invalid JSON", () => "{", ["could not be imported:", "Invalid JSON"]],
  ])("reports %s and leaves the prompts alone", async (_label, handler, texts) => {
    serve({ list_locale_layout_candidates: emptyScan, read_translations_config: handler });
    await mount();
    await screen.findByText("Project 1");
    type(screen.getByLabelText("AI system prompt (optional)"), "mine");
    await click("Import prompts from repo");
    const [notice] = alerts();
    for (const text of texts) expect(notice).toContain(text);
    expect((screen.getByLabelText("AI system prompt (optional)") as HTMLTextAreaElement).value).toBe("mine");
    expect(button("Import prompts from repo").disabled).toBe(false);
  });
});

describe("prompt limits", () => {
  it("says which language prompt keeps Save off when its field is folded away or absent", async () => {
    serve({ list_locale_layout_candidates: scanOf(dir("locales", 0, ["de", "en"]), dir("locales/de", 1), dir("locales/en", 1)) });
    await mount();
    await screen.findByText("Project 1");
    await click(/Per-language prompts/);
    type(screen.getByLabelText(/^de/), "x".repeat(1001));

    // Folded away: the row's own warning goes with it, so the footer says why and opens it again.
    await click(/Per-language prompts/);
    expect(alerts()).toEqual(["The de prompt has 1001 characters, over the limit of 1000. Its field is folded away under Per-language prompts.Show per-language prompts"]);
    expect(button("Save").disabled).toBe(true);
    await click("Show per-language prompts");
    expect(alerts()).toEqual(["de prompt must be at most 1000 characters."]);

    // Made a source language, it has no row at all; removing the prompt lets Save go on.
    type(field("Source language"), "de");
    expect(screen.queryByLabelText(/^de/)).toBeNull();
    expect(alerts()).toEqual([
      "The de prompt has 1001 characters, over the limit of 1000. de is a project's source language, so its prompt has no field here.Remove de prompt",
    ]);
    expect(button("Save").disabled).toBe(true);
    await click("Remove de prompt");
    expect(alerts()).toEqual([]);
    expect(button("Save").disabled).toBe(false);
  });

  it("counts, warns and disables Save and Export over the limits", async () => {
    serve({ list_locale_layout_candidates: scanOf(dir("locales", 0, ["de", "en"]), dir("locales/de", 1), dir("locales/en", 1)) });
    await mount();
    await screen.findByText("Project 1");
    const system = screen.getByLabelText("AI system prompt (optional)");
    type(system, "x".repeat(2001));
    expect(screen.getByText("2001/2000").className).toContain("text-red-700");
    expect(alerts()).toEqual(["AI system prompt must be at most 2000 characters."]);
    expect(button("Save").disabled).toBe(true);
    type(system, "");
    await click(/Per-language prompts/);
    type(screen.getByLabelText(/^de/), " ".repeat(1001));
    expect(alerts()).toEqual(["de prompt must be at most 1000 characters."]);
    expect(button("Save").disabled).toBe(true);
    expect(button("Export to repo").disabled).toBe(true);
  });
});

describe("projects that share a name", () => {
  const shared = 'Projects 1 and 2 share the name "web". Give each project a name of its own: the editor and its links find a project by its name.';
  const twoWebFolders = scanOf(
    dir("apps/web/locales", 0, ["en"]),
    dir("apps/web/locales/en", 1),
    dir("packages/web/src/locales", 0, ["en"]),
    dir("packages/web/src/locales/en", 1),
  );

  it.each<[string, Partial<ConfigWizardScreenProps>, string[]]>([
    ["proposed for two folders that both give web", {}, ["web", "web-2"]],
    [
      "saved that way and opened for editing",
      {
        mode: "edit",
        prefilledProjects: [
          { name: "web", localesDir: "apps/web/locales", sourceLanguage: "en" },
          { name: "web", localesDir: "packages/web/src/locales", sourceLanguage: "en" },
        ],
      },
      ["web", "web"],
    ],
  ])("%s: says so and refuses Save and Export until the names differ", async (_label, props, proposed) => {
    const backend = serve({
      list_locale_layout_candidates: twoWebFolders,
      read_local_translations_config: fail({ kind: "local_config_missing", repo_path: REPO }),
      write_local_translations_config: () => null,
      list_branches: () => [],
    });
    await mount(props);
    await screen.findByText("Project 2");
    expect([field("Name", 0).value, field("Name", 1).value]).toEqual(proposed);

    type(field("Name", 1), " web ");
    expect(alerts()).toEqual([shared]);
    expect(button("Save").disabled).toBe(true);
    expect(button("Export to repo").disabled).toBe(true);

    type(field("Name", 1), "docs");
    expect(alerts()).toEqual([]);
    await click("Save");
    expect(JSON.parse(backend.of("write_local_translations_config")[0].raw as string).projects.map((p: { name: string }) => p.name)).toEqual([
      "web",
      "docs",
    ]);
  });

  it("names every card of a name held three times", async () => {
    serve({});
    await mount({
      mode: "edit",
      prefilledProjects: ["a", "b", "c"].map((folder) => ({ name: "ui", localesDir: folder, sourceLanguage: "en" })),
    });
    expect(alerts()[0]).toMatch(/^Projects 1, 2 and 3 share the name "ui"\./);
  });
});

describe("edit mode", () => {
  const stored = {
    $schema: "https://elsewhere/schema.json",
    projects: [
      {
        name: "web",
        localesDir: "locales",
        sourceLanguage: "en",
        languageBcp47: { ua: "uk" },
        format: { type: "json", nested: true, lineWidth: 120 },
        plurals: { enabled: false, suffixes: ["_one", "_other"] },
        branchPrefix: "i18n/",
        languageNames: { ua: "Українська" },
        owner: "team-web",
      },
    ],
    aiSystemPrompt: "Old",
    teamNote: "keep me",
  };
  const editProps = (onCancel = vi.fn()): Partial<ConfigWizardScreenProps> => ({
    mode: "edit",
    prefilledProjects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", languageBcp47: { ua: "uk" }, languages: ["en", "ua"] }],
    initialAiSystemPrompt: "Old",
    onCancel,
  });

  const branches = () => [
    { name: "main", kind: "local", isCurrent: true, lastCommitDate: "", upstream: "origin/main" },
    { name: "origin/main", kind: "remote", isCurrent: false, lastCommitDate: "", upstream: null },
    { name: "origin/dev", kind: "remote", isCurrent: false, lastCommitDate: "", upstream: null },
  ];
  const threadMoves = (from: string, to: string) => ["main", "dev"].map((b) => [`${REPO}::${b}::${from}`, `${REPO}::${b}::${to}`]);

  it("keeps every stored member the form does not show", async () => {
    const backend = serve({
      read_local_translations_config: () => JSON.stringify(stored),
      write_local_translations_config: () => null,
      write_translations_config: () => "/r/.translations.json",
      list_branches: branches,
      move_chat_threads: () => null,
    });
    await mount(editProps());
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Edit project config");
    type(field("Name"), "website");
    type(screen.getByLabelText("AI system prompt (optional)"), "");
    await click("Export to repo");
    await click("Save");
    const raw = backend.of("write_local_translations_config")[0].raw as string;
    expect(backend.of("write_translations_config")[0].contents).toBe(raw);
    const saved = JSON.parse(raw);
    expect(saved.$schema).not.toBe(stored.$schema);
    expect(saved).toMatchObject({
      projects: [{ ...stored.projects[0], name: "website" }],
      teamNote: "keep me",
    });
    expect(saved).not.toHaveProperty("aiSystemPrompt");
    expect(renameProjectScopes).toHaveBeenCalledWith(REPO, [{ from: "web", to: "website" }]);
    // The chat threads of every branch move too, before the new name is written.
    expect(backend.of("move_chat_threads")).toEqual([{ moves: threadMoves("web", "website") }]);
    const order = backend.calls.map(([cmd]) => cmd);
    expect(order.indexOf("move_chat_threads")).toBeLessThan(order.indexOf("write_local_translations_config"));
    expect(toast.success).toHaveBeenCalledWith("Configuration saved", {
      description: "Your edits are saved locally for this repo. Branch switches keep them.",
      duration: 6000,
    });
  });

  it("a renamed project whose configuration cannot be written keeps its entries under the old name", async () => {
    const backend = serve({
      read_local_translations_config: () => JSON.stringify(stored),
      write_local_translations_config: fail({ kind: "io", path: "/store", message: "disk full" }),
      list_branches: branches,
      move_chat_threads: () => null,
    });
    vi.mocked(renameProjectScopes).mockClear();
    await mount(editProps());
    type(field("Name"), "website");
    await click("Save");
    await waitFor(() => expect(backend.of("move_chat_threads")).toHaveLength(2));
    expect(backend.of("move_chat_threads")[1]).toEqual({ moves: threadMoves("website", "web") });
    expect(vi.mocked(renameProjectScopes).mock.calls).toEqual([
      [REPO, [{ from: "web", to: "website" }]],
      [REPO, [{ from: "website", to: "web" }]],
    ]);
  });

  it("builds from the form alone when nothing is stored any more, and reports other read failures", async () => {
    let stage = 0;
    const backend = serve({
      read_local_translations_config: () => {
        stage += 1;
        if (stage === 1) throw { kind: "local_config_missing", repo_path: REPO };
        throw { kind: "io", path: "/store", message: "locked" };
      },
      write_local_translations_config: () => null,
    });
    await mount(editProps());
    await click("Save");
    expect(JSON.parse(backend.of("write_local_translations_config")[0].raw as string).projects[0]).toEqual({
      name: "web",
      localesDir: "locales",
      sourceLanguage: "en",
      languageBcp47: { ua: "uk" },
    });
    await click("Save");
    expect(alerts()).toEqual(["File error at /store: locked"]);
    expect(backend.of("write_local_translations_config")).toHaveLength(1);
  });

  it("offers Cancel, lets the only card go and disables Save until a card is added", async () => {
    serve({});
    const onCancel = vi.fn();
    await mount(editProps(onCancel));
    expect(screen.queryByRole("button", { name: "Back to repositories" })).toBeNull();
    await click("Cancel");
    expect(onCancel).toHaveBeenCalledTimes(1);
    await click("Remove project 1");
    expect(screen.queryByText("Project 1")).toBeNull();
    expect(button("Save").disabled).toBe(true);
    expect(button("Export to repo").disabled).toBe(true);
    await click("Add another project");
    expect(screen.getByText("Project 1")).toBeTruthy();
    expect(button("Remove project 1")).toBeTruthy();
  });

  it("shows mapping rows only for detected folders, prefilled, and keeps a source that was not detected", async () => {
    serve({});
    await mount({
      mode: "edit",
      prefilledProjects: [
        { name: "web", localesDir: "locales", sourceLanguage: "en-GB", languageBcp47: { gone: "de" }, languages: ["de", "ua"] },
      ],
    });
    const source = field("Source language") as HTMLSelectElement;
    expect(source.selectedIndex).toBe(-1);
    const card = screen.getByRole("region", { name: "Project 1" });
    await click("Show advanced");
    expect(button("Show advanced").getAttribute("aria-expanded")).toBe("true");
    expect(within(card).getAllByRole("textbox", { name: /^BCP 47 tag for/ }).map((i) => i.getAttribute("aria-label"))).toEqual([
      "BCP 47 tag for de",
      "BCP 47 tag for ua",
    ]);
    type(field("Locales directory"), "elsewhere");
    expect(Array.from(source.options, (o) => o.value)).toEqual(["de", "ua"]);
  });
});
