import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { useQueryClient } from "@tanstack/react-query";
import { encodeRepoId } from "@/lib/repoId";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { invoke } from "@/shell/ipc";
import { at, DATA, deferred, serve, startApp, warmUp, type Handler } from "@/test-support/appHarness";
import { prefilledProjects } from "./ConfigEditRoute";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
// Stands in for the wizard: shows its plain props; "wizard saved" reloads the configuration the
// way a Save does before it reports success.
vi.mock("@/config/wizard/ConfigWizardScreen", () => ({
  ConfigWizardScreen: (props: Record<string, unknown>) => {
    const queryClient = useQueryClient();
    const shown = Object.fromEntries(Object.entries(props).filter(([, v]) => typeof v !== "function"));
    const save = async () => {
      await queryClient.invalidateQueries({ queryKey: ["translationsConfig", props.repoPath] });
      (props.onSuccess as () => void)();
    };
    return (
      <div data-testid="wizard" data-props={JSON.stringify(shown)}>
        <button onClick={() => void save()}>wizard saved</button>
        <button onClick={() => void queryClient.invalidateQueries({ queryKey: ["translationsConfig", props.repoPath] })}>
          wizard reload
        </button>
        {props.onCancel ? <button onClick={props.onCancel as () => void}>wizard cancel</button> : null}
      </div>
    );
  },
}));

const PATH = `${DATA}/repos/acme/app`;
const REPO = `/repo/${encodeRepoId(PATH)}`;
const READY = { git: true, git_identity: true, gh: true, gh_authed: true, gh_user: "octo", errors: [] };

const project = (name: string, localesDir: string, extra: Record<string, unknown> = {}) => ({
  name,
  localesDir,
  sourceLanguage: "en",
  ...extra,
});
const configText = (projects: unknown[], top: Record<string, unknown> = {}) => JSON.stringify({ projects, ...top });
const WEB_DOCS = configText([project("web", "apps/web/locales"), project("docs", "docs/locales")]);

const missing: Handler = (args) => {
  throw { kind: "local_config_missing", repo_path: args.repoPath };
};

function backend(read: Handler, languages: Record<string, string[] | Error> = {}) {
  return serve({
    read_local_translations_config: read,
    read_formatter_configs: () => [],
    check_environment: () => READY,
    list_project_languages: (args) => {
      const listed = languages[args.localesDir as string];
      if (listed instanceof Error) throw { kind: "io", path: args.localesDir, message: listed.message };
      return listed ?? [];
    },
  });
}

const wizardProps = () => JSON.parse(screen.getByTestId("wizard").getAttribute("data-props")!);

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("prefilledProjects", () => {
  const full = (extra: Record<string, unknown>) =>
    ({
      ...project("web", "locales"),
      fileStructure: "{lang}/{namespace}.json",
      format: { type: "json", nested: true, keySeparator: ".", lineWidth: 100 },
      plurals: { enabled: true, suffixes: ["_one"] },
      branchPrefix: "i18n/",
      languageNames: { ua: "Ukrainian" },
      ...extra,
    }) as unknown as ProjectConfig;

  it.each<[string, ProjectConfig, string[] | undefined, unknown]>([
    ["listed languages, no map", full({}), ["de", "en"], { ...project("web", "locales"), languages: ["de", "en"] }],
    [
      "a map is copied",
      full({ languageBcp47: { ua: "uk" } }),
      ["ua"],
      { ...project("web", "locales"), languageBcp47: { ua: "uk" }, languages: ["ua"] },
    ],
    ["an empty listing leaves languages out", full({}), [], project("web", "locales")],
    ["a failed listing leaves languages out", full({}), undefined, project("web", "locales")],
  ])("%s", (_label, config, listed, expected) => {
    const [result] = prefilledProjects([config], () => listed);
    expect(result).toStrictEqual(expected);
  });

  it("the map is a copy, not the configuration's own object", () => {
    const map = { ua: "uk" };
    const [result] = prefilledProjects([full({ languageBcp47: map })], () => undefined);
    expect(result.languageBcp47).not.toBe(map);
  });
});

describe("the edit route", () => {
  it("an undecodable repoId shows the invalid link and replaces the entry with /repos", async () => {
    backend(missing);
    const { router, history } = await startApp("/repo/Zh/config");
    const entries = history.length;
    await at(router, "/repos");
    expect(history.length).toBe(entries);
  });

  it("waits with Reading config…, then Reading project languages…, then shows the wizard", async () => {
    const read = deferred<string>();
    const listing = deferred<string[]>();
    serve({
      read_local_translations_config: () => read.promise,
      read_formatter_configs: () => [],
      list_project_languages: () => listing.promise,
    });
    await startApp(`${REPO}/config`);
    await screen.findByText("Reading config…");
    await act(async () => read.resolve(configText([project("web", "locales")])));
    await screen.findByText("Reading project languages…");
    expect(screen.queryByTestId("wizard")).toBeNull();
    await act(async () => listing.resolve(["de", "en"]));
    await screen.findByTestId("wizard");
  });

  it.each<[string, Handler, string]>([
    ["no saved configuration", missing, "wizard"],
    ["an invalid configuration", () => configText([{ name: "web" }]), "Fix saved configuration to continue"],
    [
      "an unreadable configuration",
      () => {
        throw { kind: "io", path: "/data/settings.json", message: "denied" };
      },
      `Could not load ${PATH}`,
    ],
  ])("%s: back to the repository route, replacing the entry", async (_label, read, shown) => {
    backend(read);
    const { router, history } = await startApp(`${REPO}/config?returnBranch=main&returnProject=web`);
    const entries = history.length;
    await at(router, REPO);
    expect(history.length).toBe(entries);
    if (shown === "wizard") {
      await screen.findByTestId("wizard");
      expect(wizardProps()).toStrictEqual({ repoPath: PATH });
    } else {
      await screen.findByText(shown);
    }
  });

  it("prefills the wizard in edit mode: one listing per folder, failed or empty listings without languages", async () => {
    const text = configText(
      [
        project("web", "locales", { languageBcp47: { ua: "uk" }, plurals: { enabled: false } }),
        project("admin", "locales", { sourceLanguage: "de" }),
        project("docs", "docs/locales"),
        project("mail", "mail/locales"),
      ],
      { aiSystemPrompt: "Be formal.", aiLanguagePrompts: { de: "Sie" }, extra: 1 },
    );
    const { calls } = backend(() => text, { locales: ["de", "en", "ua"], "docs/locales": new Error("missing"), "mail/locales": [] });
    await startApp(`${REPO}/config`);
    await screen.findByTestId("wizard");
    expect(wizardProps()).toStrictEqual({
      repoPath: PATH,
      mode: "edit",
      prefilledProjects: [
        { ...project("web", "locales"), languageBcp47: { ua: "uk" }, languages: ["de", "en", "ua"] },
        { ...project("admin", "locales", { sourceLanguage: "de" }), languages: ["de", "en", "ua"] },
        project("docs", "docs/locales"),
        project("mail", "mail/locales"),
      ],
      initialAiSystemPrompt: "Be formal.",
      initialAiLanguagePrompts: { de: "Sie" },
    });
    const listings = calls.filter(([cmd]) => cmd === "list_project_languages").map(([, args]) => args);
    // The folders the configuration names are listed whatever their names: each project's source,
    // its tag map's keys and the prompts' keys.
    expect(listings).toEqual([
      { repoPath: PATH, localesDir: "locales", configuredLanguages: ["en", "ua", "de"] },
      { repoPath: PATH, localesDir: "docs/locales", configuredLanguages: ["en", "de"] },
      { repoPath: PATH, localesDir: "mail/locales", configuredLanguages: ["en", "de"] },
    ]);
  });

  it("without saved prompts the wizard gets empty ones", async () => {
    backend(() => WEB_DOCS);
    await startApp(`${REPO}/config`);
    await screen.findByTestId("wizard");
    expect(wizardProps()).toMatchObject({ initialAiSystemPrompt: "", initialAiLanguagePrompts: {} });
  });
});

describe("leaving the edit route", () => {
  const editorOf = (branch: string, name: string) => `${REPO}/branch/${branch}/project/${name}`;

  it.each<[string, string, string, string]>([
    ["no return values, Save", "", "wizard saved", REPO],
    ["no return values, Cancel", "", "wizard cancel", REPO],
    ["branch only", "?returnBranch=main", "wizard saved", REPO],
    ["project only", "?returnProject=docs", "wizard cancel", REPO],
    ["branch and known project, Save", "?returnBranch=feature&returnProject=docs", "wizard saved", editorOf("feature", "docs")],
    ["branch and known project, Cancel", "?returnBranch=feature&returnProject=docs", "wizard cancel", editorOf("feature", "docs")],
    ["branch and unknown project: the first project", "?returnBranch=main&returnProject=blog", "wizard saved", editorOf("main", "web")],
  ])("%s", async (_label, search, button, target) => {
    backend(() => WEB_DOCS);
    const { router, history } = await startApp(`${REPO}/config${search}`);
    await screen.findByTestId("wizard");
    const entries = history.length;
    await act(async () => fireEvent.click(screen.getByText(button)));
    await at(router, target);
    expect(history.length).toBe(entries + 1);
  });

  it("after Save the project is looked up in the configuration just saved", async () => {
    let text = WEB_DOCS;
    backend(() => text);
    const { router } = await startApp(`${REPO}/config?returnBranch=main&returnProject=docs`);
    await screen.findByTestId("wizard");
    // The user renamed docs to handbook and moved it first.
    text = configText([project("handbook", "docs/locales"), project("web", "apps/web/locales")]);
    await act(async () => fireEvent.click(screen.getByText("wizard saved")));
    await at(router, editorOf("main", "handbook"));
  });

  it("a reload of the configuration with new folders leaves the open form mounted", async () => {
    let text = WEB_DOCS;
    const slow = deferred<string[]>();
    const { calls } = serve({
      read_local_translations_config: () => text,
      read_formatter_configs: () => [],
      list_project_languages: (args) => (args.localesDir === "moved/locales" ? slow.promise : []),
    });
    await startApp(`${REPO}/config`);
    const form = await screen.findByTestId("wizard");
    text = configText([project("web", "moved/locales")]);
    await act(async () => fireEvent.click(screen.getByText("wizard reload")));
    await waitFor(() => expect(calls.filter(([cmd]) => cmd === "read_local_translations_config")).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.getByTestId("wizard")).toBe(form);
    expect(screen.queryByText("Reading project languages…")).toBeNull();
  });
});
