// The editor screen whole, with its real grid, sidebar, header and dialogs over the fake
// transport: each thing the screen hands down does what the user asked, where the user looks.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { parseTranslationsConfig, type ProjectConfig } from "@/lib/translationsConfig";
import { getSettings, ready, updateSettings } from "@/settings/settingsStore";
import { DATA } from "@/test-support/appHarness";
import { installFakeTransport, removeFakeTransport, type FakeTransport } from "@/test-support/fakeTransport";
import { prInfo } from "@/test-support/prInfo";
import { renderInRouter } from "@/test-support/renderInRouter";
import type { LocaleFile } from "@/locale/types";
import type { LocalesFolderCheck } from "@/locale/types";
import { ProjectEditorScreen } from "./ProjectEditorScreen";
import { prepareForClose } from "@/app/beforeClose";
import { listedAtRef } from "@/test-support/listedAtRef";

const json = (data: Record<string, string>) => JSON.stringify(data, null, 2) + "\n";
const file = (language: string, namespace: string, data: Record<string, string>): LocaleFile => ({
  language,
  namespace,
  path: `locales/${language}/${namespace}.json`,
  contents: json(data),
  lastModified: "",
});

// On the branch: "bye" lost its German text, "hello" changed in German; errors.json is untouched.
const HEAD: LocaleFile[] = [
  file("en", "common", { bye: "Goodbye", hello: "Hello" }),
  file("de", "common", { hello: "Hallo!" }),
  file("en", "errors", { gone: "Gone" }),
  file("de", "errors", { gone: "Weg" }),
];
// The branch also dropped the key "old" in both languages.
const BASE: Record<string, string> = {
  "locales/en/common.json": json({ bye: "Goodbye", hello: "Hello", old: "Old" }),
  "locales/de/common.json": json({ bye: "Tschüss", hello: "Hallo", old: "Alt" }),
  "locales/en/errors.json": json({ gone: "Gone" }),
  "locales/de/errors.json": json({ gone: "Weg" }),
};

function projectOf(extra: Record<string, unknown> = {}): ProjectConfig {
  const parsed = parseTranslationsConfig(JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en", ...extra }] }));
  if (!parsed.ok) throw new Error("fixture");
  return parsed.config.projects[0]!;
}

interface BackEnd {
  /** gh_pr_view's answer; a promise that never settles keeps the pull request unresolved. */
  pr?: () => Promise<unknown>;
  /** Origin's head of the branch, H2, one commit past the clone's H1, with these files: "Update to origin's head" takes them. */
  originHeadFiles?: LocaleFile[];
}

let transport: FakeTransport;

/** Answers the settings store from memory and the repository's commands from the fixtures above. */
function serve({ pr = async () => prInfo({ headRefName: "feature" }), originHeadFiles }: BackEnd = {}) {
  const store = new Map<string, unknown>();
  let head = "H1";
  transport.invoke.mockImplementation(async (cmd, args) => {
    switch (cmd) {
      case "plugin:store|load":
        return 1;
      case "plugin:store|get":
        return [store.get(args.key as string) ?? null, store.has(args.key as string)];
      case "plugin:store|set":
        store.set(args.key as string, args.value);
        return null;
      case "plugin:store|save":
      case "log_event":
        return null;
      case "plugin:path|resolve_directory":
        return DATA;
      case "plugin:path|join":
        return (args.paths as string[]).join("/");
      case "git_status":
        return { currentBranch: "feature", isDirty: false };
      case "git_remote_url":
        return { host: "github.com", owner: "acme", repo: "widgets", raw: "git@github.com:acme/widgets.git" };
      case "git_default_branch":
        return "main";
      case "list_branches":
        return [];
      case "has_ai_key":
        return false;
      case "plugin:opener|open":
        return null;
      case "read_chat_thread":
        return null;
      case "gh_pr_view":
        return pr();
      case "git_fetch_ref":
        return null;
      case "git_rev_parse": {
        // A pull request's base is fetched and looked up as origin has it.
        const refs: Record<string, string> = { "refs/remotes/origin/main": "B1", "refs/heads/feature": head };
        if (originHeadFiles) refs["refs/remotes/origin/feature"] = "H2";
        const sha = refs[args.refName as string];
        if (sha) return sha;
        throw { kind: "unexpected", message: "ref not found" };
      }
      case "git_merge_base": {
        const pair = [args.refA, args.refB].sort().join("..");
        return args.refA === args.refB ? args.refA : pair === "H1..H2" ? "H1" : "M1";
      }
      case "checkout_branch":
        head = "H2";
        workingFiles = originHeadFiles ?? workingFiles;
        return { branch: "feature", action: "switched", fromBranch: "feature", headSha: "H2", warning: null, kept: null, onOrigin: true };
      case "list_locale_files_at_ref":
        return listedAtRef(args.localesDir as string, Object.keys(BASE));
      case "read_locales_at_ref":
        return (args.filePaths as string[]).map((filePath) => BASE[filePath] ?? null);
      case "check_locales_folder":
        return folderCheck;
    }
    throw `Command ${cmd} not found`;
  });
}

// The locale files come over the bulk path, a fetch of the shell's scheme; so does the branch
// list, answered as the transport answers it.
let workingFiles = HEAD;
let folderCheck: LocalesFolderCheck = { exists: true, leftOutFolders: [], nestedFiles: [], nestedFilesTruncated: false };
const readLocaleFiles = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
  if (String(url).endsWith("/list_branches")) {
    const args = JSON.parse(String(init?.body)) as Record<string, unknown>;
    return new Response(JSON.stringify(await transport.invoke("list_branches", args)));
  }
  return new Response(JSON.stringify(workingFiles));
});

let repoCount = 0;

beforeAll(async () => {
  // The grid lists only the rows that fit its scroll box; jsdom lays nothing out.
  for (const side of ["clientHeight", "clientWidth"] as const) {
    Object.defineProperty(HTMLElement.prototype, side, { configurable: true, get: () => 800 });
  }
  transport = installFakeTransport();
  serve();
  await ready();
});

beforeEach(() => {
  transport = installFakeTransport();
  serve();
  vi.stubGlobal("fetch", readLocaleFiles);
});

afterAll(() => {
  for (const side of ["clientHeight", "clientWidth"] as const) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[side];
});

afterEach(() => {
  cleanup();
  removeFakeTransport();
  vi.unstubAllGlobals();
});

interface Mount {
  /** What `check_locales_folder` answers. */
  check?: Partial<LocalesFolderCheck>;
  branch?: string;
  pr?: number | null;
  project?: ProjectConfig;
  files?: LocaleFile[];
  /** Drafts stored for the scope before the screen opens. */
  drafts?: Record<string, string>;
  /** The saved values those drafts started from. */
  draftBases?: Record<string, string>;
}

/** Opens the screen on a repository of its own (so no test sees another's stored state). */
async function mount({ branch = "main", pr = null, project = projectOf(), files = HEAD, drafts, draftBases, check }: Mount = {}) {
  workingFiles = files;
  folderCheck = { exists: true, leftOutFolders: [], nestedFiles: [], nestedFilesTruncated: false, ...check };
  const repoPath = `/repos/site-${++repoCount}`;
  const scope = `${repoPath}::${branch}::web`;
  if (drafts) await updateSettings((s) => ({ ...s, editorDrafts: { ...s.editorDrafts, [scope]: drafts } }));
  if (draftBases) await updateSettings((s) => ({ ...s, editorDraftBases: { ...s.editorDraftBases, [scope]: draftBases } }));
  const view = await renderInRouter(
    <ProjectEditorScreen repoPath={repoPath} repoId="L3I" branchName={branch} project={project} activePrNumber={pr} />,
  );
  await screen.findByTestId("counts-line");
  return {
    ...view,
    stored: () => ({
      drafts: getSettings().editorDrafts[scope] ?? {},
      deletions: [...(getSettings().editorDeletions[scope] ?? [])].sort(),
      // The rows marked viewed in the scope of this branch against the merge base M1.
      viewed: Object.keys(getSettings().prViewedStore.scopes[`${repoPath}::web::${branch}::M1`] ?? {}).sort(),
    }),
  };
}

/** The grid row of `rowId`, once it is drawn. */
async function row(rowId: string) {
  await waitFor(() => expect(document.querySelector(`[data-row-id="${rowId}"]`)).not.toBeNull());
  return within(document.querySelector(`[data-row-id="${rowId}"]`) as HTMLElement);
}

const cellOf = (cellKey: string) => document.querySelector(`[data-cell-key="${cellKey}"]`) as HTMLElement;

/** The entries of the Namespace list box as the user reads them: label and count. */
async function namespaceOptions() {
  fireEvent.click(screen.getByRole("button", { name: "Namespace" }));
  const list = await screen.findByRole("listbox", { name: "Namespace" });
  const options = within(list)
    .getAllByRole("option")
    .map((o) => o.textContent?.replace(/(\D)(\d)/g, "$1 $2").replace(/\s+/g, " ").trim());
  fireEvent.click(screen.getByRole("button", { name: "Namespace" }));
  return options;
}

describe("the editor screen's rows", () => {
  it("Delete key asks first; Delete marks every language's cell and drops the row's drafts; Undo delete brings it back", async () => {
    const { stored } = await mount({ drafts: { "de::common:bye": "Tschau", "de::common:hello": "Servus" } });
    const bye = await row("common:bye");

    fireEvent.click(bye.getByRole("button", { name: "Delete key" }));
    let dialog = await screen.findByRole("dialog", { name: "Delete key?" });
    expect(dialog.textContent).toContain("Delete bye from common? It will be removed from every language when you save.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Delete key?" })).toBeNull());
    expect(stored().deletions).toEqual([]);

    fireEvent.click(bye.getByRole("button", { name: "Delete key" }));
    dialog = await screen.findByRole("dialog", { name: "Delete key?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(stored().deletions).toEqual(["de::common:bye", "en::common:bye"]));
    expect(stored().drafts).toEqual({ "de::common:hello": "Servus" });
    expect(screen.getByRole("button", { name: "Save (3 unsaved)" })).toBeTruthy();

    fireEvent.click((await row("common:bye")).getByRole("button", { name: "Undo delete" }));
    await waitFor(() => expect(stored().deletions).toEqual([]));
    expect((await row("common:bye")).getByRole("button", { name: "Delete key" })).toBeTruthy();
  });

  it("Add key makes a source draft of a new row that Remove new key takes away", async () => {
    const { stored } = await mount();
    fireEvent.click(screen.getByRole("button", { name: "+ Add key" }));
    const dialog = await screen.findByRole("dialog", { name: "Add key" });
    fireEvent.change(within(dialog).getByPlaceholderText("e.g. hero.title"), { target: { value: "farewell" } });
    fireEvent.change(within(dialog).getByPlaceholderText("value"), { target: { value: "See you" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(stored().drafts).toEqual({ "en::common:farewell": "See you" }));

    const added = await row("common:farewell");
    expect(added.getByText("New")).toBeTruthy();
    fireEvent.click(added.getByRole("button", { name: "Remove new key" }));
    await waitFor(() => expect(stored().drafts).toEqual({}));
    await waitFor(() => expect(document.querySelector('[data-row-id="common:farewell"]')).toBeNull());
  });

  it("reverting a draft in its cell puts the saved value back and ends the draft", async () => {
    const { stored } = await mount({ drafts: { "de::common:hello": "Servus" } });
    await row("common:hello");
    const cell = within(cellOf("de::common:hello"));
    expect((cell.getByRole("textbox") as HTMLTextAreaElement).value).toBe("Servus");
    fireEvent.click(cell.getByRole("button", { name: "Revert to saved value" }));
    await waitFor(() => expect(stored().drafts).toEqual({}));
    expect((within(cellOf("de::common:hello")).getByRole("textbox") as HTMLTextAreaElement).value).toBe("Hallo!");
  });

  it("typing in a cell and leaving it stores a draft; Discard in the header ends every draft and deletion", async () => {
    const { stored } = await mount();
    await row("common:bye");
    const box = within(cellOf("de::common:bye")).getByRole("textbox");
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "Tschau" } });
    fireEvent.blur(box);
    await waitFor(() => expect(stored().drafts).toEqual({ "de::common:bye": "Tschau" }));
    expect(within(cellOf("de::common:bye")).getByRole("img", { name: "Modified" })).toBeTruthy();

    fireEvent.click((await row("common:hello")).getByRole("button", { name: "Delete key" }));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Delete key?" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(stored().deletions).toHaveLength(2));

    expect(screen.getByRole("button", { name: "Save (3 unsaved)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Discard 1 unsaved draft/ }));
    const discard = await screen.findByRole("dialog", { name: "Discard unsaved changes?" });
    fireEvent.click(within(discard).getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(stored()).toMatchObject({ drafts: {}, deletions: [] }));
    expect(screen.getByRole("button", { name: "No unsaved changes" })).toBeTruthy();
  });

  it("closing the window makes the focused cell's typed text a draft and lands it in the store file first", async () => {
    const { stored } = await mount();
    await row("common:bye");
    const box = within(cellOf("de::common:bye")).getByRole("textbox") as HTMLTextAreaElement;
    act(() => box.focus());
    fireEvent.input(box, { target: { value: "Tschau" } });
    expect(stored().drafts).toEqual({});
    transport.invoke.mockClear();

    await act(() => prepareForClose());
    expect(stored().drafts).toEqual({ "de::common:bye": "Tschau" });
    const writes = transport.invoke.mock.calls.map(([cmd, args]) => (cmd === "plugin:store|set" ? `set ${String((args as { key: string }).key)}` : cmd));
    expect(writes.slice(writes.lastIndexOf("set root"))).toEqual(["set root", "plugin:store|save"]);
    const root = transport.invoke.mock.calls.filter(([cmd]) => cmd === "plugin:store|set").at(-1)?.[1] as { value: { editorDrafts: Record<string, unknown> } };
    expect(Object.values(root.value.editorDrafts)).toContainEqual({ "de::common:bye": "Tschau" });
  });

  it("choosing a namespace in the sidebar leaves only its rows", async () => {
    await mount();
    await row("common:bye");
    fireEvent.click(screen.getByRole("button", { name: "Namespace" }));
    fireEvent.click(within(await screen.findByRole("listbox", { name: "Namespace" })).getByRole("option", { name: /errors/ }));
    await waitFor(() => expect(document.querySelector('[data-row-id="common:bye"]')).toBeNull());
    expect(await row("errors:gone")).toBeTruthy();
    expect(screen.getByTestId("counts-line").textContent).toBe("1 of 3 keys");
  });

  it("a plural row opens onto its variants and folds again", async () => {
    const plurals = projectOf({ plurals: { enabled: true, suffixes: ["_one", "_other"] } });
    await mount({ project: plurals, files: [file("en", "common", { item_one: "one item", item_other: "{{count}} items" }), file("de", "common", {})] });
    const item = await row("common:item");
    expect(cellOf("de::common:item::_one")).toBeNull();
    fireEvent.click(item.getByRole("button", { name: "Expand plural variants" }));
    await waitFor(() => expect(cellOf("de::common:item::_one")).not.toBeNull());
    expect(cellOf("de::common:item::_other")).not.toBeNull();
    fireEvent.click((await row("common:item")).getByRole("button", { name: "Collapse plural variants" }));
    await waitFor(() => expect(cellOf("de::common:item::_one")).toBeNull());
  });

  it("a folded plural row's cells are read-only; its forms take the edits", async () => {
    const plurals = projectOf({ plurals: { enabled: true, suffixes: ["_one", "_other"] } });
    const { stored } = await mount({ project: plurals, files: [file("en", "common", { item_one: "one item", item_other: "{{count}} items" }), file("de", "common", {})] });
    const item = await row("common:item");
    const folded = within(cellOf("de::common:item")).getByRole("textbox") as HTMLTextAreaElement;
    expect(folded.readOnly).toBe(true);
    fireEvent.click(item.getByRole("button", { name: "Expand plural variants" }));
    await waitFor(() => expect(cellOf("de::common:item::_one")).not.toBeNull());
    const form = within(cellOf("de::common:item::_one")).getByRole("textbox") as HTMLTextAreaElement;
    expect(form.readOnly).toBe(false);
    fireEvent.focus(form);
    fireEvent.input(form, { target: { value: "ein Ding" } });
    fireEvent.blur(form);
    await waitFor(() => expect(stored().drafts).toEqual({ "de::common:item::_one": "ein Ding" }));
  });

  // Nothing blurs a box whose row leaves the page, so the typed text is committed as the cell goes.
  it.each([
    ["a status filter drops its row", () => fireEvent.click(screen.getByText("Translated"))],
    ["a view change remounts the grid", () => fireEvent.click(screen.getByLabelText("Two view"))],
  ])("text typed and not committed becomes a draft when %s", async (_name, leave) => {
    const { stored } = await mount();
    await row("common:bye");
    const box = within(cellOf("de::common:bye")).getByRole("textbox");
    act(() => box.focus());
    fireEvent.input(box, { target: { value: "Tschau" } });
    expect(stored().drafts).toEqual({});
    leave();
    await waitFor(() => expect(stored().drafts).toEqual({ "de::common:bye": "Tschau" }));
  });

  it("lists every namespace with counts over all rows, new keys included", async () => {
    await mount({ drafts: { "en::errors:late": "Late" } });
    expect(await namespaceOptions()).toEqual(["All namespaces 4", "common 2", "errors 2"]);
  });
});

describe("opening the editor", () => {
  it("parses each locale file once, and a draft over a changed saved value still shows origin's text", async () => {
    const parse = vi.spyOn(JSON, "parse");
    try {
      // German "hello" was "Hallo" when the draft was made; the branch now holds "Hallo!".
      await mount({ drafts: { "de::common:hello": "Servus", "de::common:bye": "Tschau" }, draftBases: { "de::common:hello": "Hallo", "de::common:bye": "" } });
      const cell = await row("common:hello");
      const note = await cell.findByRole("group", { name: "Changed on origin" });
      expect(within(note).getByTestId("origin-value").textContent).toBe("Hallo!");
      // The draft whose cell is still as it started holds no note.
      expect((await row("common:bye")).queryByRole("group", { name: "Changed on origin" })).toBeNull();
      const fileTexts = new Set(HEAD.map((f) => f.contents));
      const parsed = parse.mock.calls.map(([text]) => text).filter((text) => fileTexts.has(text));
      expect(parsed.sort()).toEqual(HEAD.map((f) => f.contents).sort());
    } finally {
      parse.mockRestore();
    }
  });
});

describe("a namespace whose file name holds a colon", () => {
  it("a key added to it is listed under it, stays in its namespace scope, and the details panel and blame link name its file", async () => {
    const files = [file("en", "app:home", { title: "Home" }), file("de", "app:home", { title: "" })];
    const { stored } = await mount({ files });
    await row("app:home:title");
    fireEvent.click(screen.getByRole("button", { name: "Namespace" }));
    fireEvent.click(within(await screen.findByRole("listbox", { name: "Namespace" })).getByRole("option", { name: /app:home/ }));

    fireEvent.click(screen.getByRole("button", { name: "+ Add key" }));
    const dialog = await screen.findByRole("dialog", { name: "Add key" });
    fireEvent.change(within(dialog).getByPlaceholderText("e.g. hero.title"), { target: { value: "greeting" } });
    fireEvent.change(within(dialog).getByPlaceholderText("value"), { target: { value: "Hi" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(stored().drafts).toEqual({ "en::app:home:greeting": "Hi" }));
    const added = await row("app:home:greeting");
    expect(added.getByText("greeting")).toBeTruthy();
    expect(added.getByText((_, el) => el?.tagName === "SPAN" && el.textContent === "(app:home)")).toBeTruthy();
    expect(await namespaceOptions()).toEqual(["All namespaces 2", "app:home 2"]);

    fireEvent.click(screen.getByRole("button", { name: "Open details panel" }));
    for (const keyPath of ["title", "greeting"]) {
      act(() => within(cellOf(`de::app:home:${keyPath}`)).getByRole("textbox").focus());
      await waitFor(() => expect(screen.getByTestId("details-key").textContent).toBe(`${keyPath} (app:home)`));
      expect(screen.getByText("locales/de/app:home.json")).toBeTruthy();
    }
    const blame = screen.getByRole("button", { name: "View file blame on GitHub" }) as HTMLButtonElement;
    await waitFor(() => expect(blame.disabled).toBe(false));
    fireEvent.click(blame);
    await waitFor(() =>
      expect(transport.invoke).toHaveBeenCalledWith("plugin:opener|open", { url: "https://github.com/acme/widgets/blame/main/locales/de/app%3Ahome.json" }),
    );
  });
});

describe("the editor screen in pull-request mode", () => {
  const review = (backEnd: BackEnd = {}) => {
    serve(backEnd);
    return mount({ branch: "feature", pr: 7 });
  };

  it("offers no Delete key", async () => {
    await review();
    await row("common:bye");
    expect(screen.queryByRole("button", { name: "Delete key" })).toBeNull();
  });

  it("lists only the namespaces the pull request changed, counted over its changed rows", async () => {
    await review();
    await row("common:hello");
    expect(await namespaceOptions()).toEqual(["All namespaces 2", "common 2"]);
  });

  it("lists no namespace while the comparison has no result", async () => {
    await review({ pr: () => new Promise(() => {}) });
    await screen.findByText("Working out what this PR changed…");
    expect(await namespaceOptions()).toEqual(["All namespaces 0"]);
  });

  it("Restore old drafts the text the branch removed, and Viewed marks and folds the row", async () => {
    const { stored } = await review();
    const bye = await row("common:bye");
    fireEvent.click(bye.getByRole("button", { name: "Restore old" }));
    await waitFor(() => expect(stored().drafts).toEqual({ "de::common:bye": "Tschüss" }));

    const hello = await row("common:hello");
    fireEvent.click(hello.getByRole("checkbox", { name: "Mark common:hello as viewed" }));
    await waitFor(() => expect(stored().viewed).toEqual(["common:hello"]));
    const folded = await row("common:hello");
    expect(folded.getByRole("button", { name: "Expand row" })).toBeTruthy();
    expect(cellOf("de::common:hello")).toBeNull();

    fireEvent.click(folded.getByRole("checkbox", { name: "Mark common:hello as not viewed" }));
    await waitFor(() => expect(stored().viewed).toEqual([]));
    await waitFor(() => expect(cellOf("de::common:hello")).not.toBeNull());
  });
});

describe("the review after the author pushed again", () => {
  it("Update to origin's head unfolds the viewed rows the author changed, with their note, and keeps the others folded", async () => {
    // Origin's head changed German hello again; bye is as the review saw it.
    const moved = HEAD.map((f) => (f.path === "locales/de/common.json" ? file("de", "common", { hello: "Hallo zusammen" }) : f));
    serve({ originHeadFiles: moved });
    const { stored } = await mount({ branch: "feature", pr: 7, drafts: { "de::common:hello": "Servus" }, draftBases: { "de::common:hello": "Hallo!" } });
    for (const rowId of ["common:hello", "common:bye"]) {
      fireEvent.click((await row(rowId)).getByRole("checkbox", { name: `Mark ${rowId} as viewed` }));
    }
    await waitFor(() => expect(stored().viewed).toEqual(["common:bye", "common:hello"]));
    await waitFor(() => expect(cellOf("de::common:hello")).toBeNull());
    expect(cellOf("de::common:bye")).toBeNull();

    fireEvent.click(await screen.findByRole("button", { name: "Update to origin's head" }));
    const hello = await row("common:hello");
    await waitFor(() => expect(hello.getByRole("checkbox", { name: "Mark common:hello as viewed" })).toBeTruthy());
    await waitFor(() => expect(cellOf("de::common:hello")).not.toBeNull());
    expect(within(cellOf("de::common:hello")).getByTestId("origin-value").textContent).toBe("Hallo zusammen");
    expect((await row("common:bye")).getByRole("button", { name: "Expand row" })).toBeTruthy();
    expect(cellOf("de::common:bye")).toBeNull();
  });
});

describe("the removed keys of a pull request", () => {
  it("Restore old brings each language's text back as a draft, Undo takes it away; the bulk Viewed marks every visible row", async () => {
    serve();
    const { stored } = await mount({ branch: "feature", pr: 7 });
    const removed = within(await screen.findByRole("region", { name: "Removed in PR" }));
    expect(removed.getByText("1 key removed in this PR")).toBeTruthy();
    fireEvent.click(removed.getAllByRole("button", { name: "Restore old" })[0]!);
    await waitFor(() => expect(Object.keys(stored().drafts)).toHaveLength(1));
    fireEvent.click(removed.getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(stored().drafts).toEqual({}));
    for (const restore of removed.getAllByRole("button", { name: "Restore old" })) fireEvent.click(restore);
    await waitFor(() => expect(stored().drafts).toEqual({ "de::common:old": "Alt", "en::common:old": "Old" }));
    // Every language restored: the row leaves the section, and with it the section; it still counts as visible for Viewed.
    await waitFor(() => expect(screen.queryByRole("region", { name: "Removed in PR" })).toBeNull());

    fireEvent.click(screen.getByRole("checkbox", { name: "Mark every visible row as viewed" }));
    await waitFor(() => expect(stored().viewed).toEqual(["common:bye", "common:hello", "common:old"]));
    expect(screen.getByRole("checkbox", { name: "Mark every visible row as not viewed" })).toBeTruthy();
  });
});

describe("what the read leaves out of the locales folder", () => {
  it("names the folders that are no language and the files below a language folder", async () => {
    const nestedFiles = Array.from({ length: 7 }, (_, i) => `en/admin/n${i}.json`);
    await mount({ check: { leftOutFolders: ["_common", "base"], nestedFiles, nestedFilesTruncated: false } });
    const note = await screen.findByRole("note", { name: "Not read" });
    expect(note.textContent).toContain("Not read as languages: _common, base.");
    expect(note.textContent).toContain("in en/admin/n0.json, en/admin/n1.json, en/admin/n2.json, en/admin/n3.json, en/admin/n4.json and 2 more.");
  });

  it("says nothing when everything is read", async () => {
    await mount();
    expect(screen.queryByRole("note", { name: "Not read" })).toBeNull();
  });

  it.each<[string, boolean, string]>([
    ["a configured folder that does not exist says so", false, "The locales folder locales does not exist on this branch."],
    ["an existing folder without keys says there are none yet", true, "This project has no translation keys yet."],
  ])("%s", async (_label, exists, text) => {
    await mount({ files: [], check: { exists } });
    expect(await screen.findByText((_, el) => el?.tagName === "DIV" && el.textContent?.startsWith(text) === true)).toBeTruthy();
  });
});

describe("a project whose settings the editor refuses", () => {
  const nested: LocaleFile[] = [{ ...file("en", "common", {}), contents: '{"menu": {"open": "Open"}}' }];
  it.each<[string, Record<string, unknown>, LocaleFile[], string]>([
    ["plural suffixes without a leading _", { plurals: { enabled: true, suffixes: ["one", "_other"] } }, HEAD, 'Plural suffixes must begin with "_" (found "one").'],
    ["an empty key separator with nested files", { format: { nested: true, keySeparator: "" } }, nested, "The key separator is empty but the locale files are nested"],
  ])("%s: says why and leads to the configuration", async (_label, extra, files, reason) => {
    const { router } = await mount({ project: projectOf(extra), files });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(reason);
    expect(screen.queryByText("This project has no translation keys yet.")).toBeNull();
    const link = within(alert).getByRole("link", { name: "Edit project config" });
    expect(link.getAttribute("href")).toBe("/repo/L3I/config?returnBranch=main&returnProject=web");
    await act(async () => {
      fireEvent.click(link);
    });
    await waitFor(() => expect(router.state.location.pathname).toBe("/repo/L3I/config"));
  });
});
