import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { useRef, useState, type ReactNode } from "react";
import { GhostSuggestionStore, useGhostSuggestion } from "@/editing/ghostStore";
import { SelectionProvider, useSelectionActions } from "@/editing/selection";
import type { CommitPayload } from "@/editing/useEditorState";
import { cancelScopeWriters, type ScopeWrites } from "@/editing/backgroundWrites";
import { testScopeWrites } from "@/test-support/scopeWrites";
import { formatCellKey, type CellRef } from "@/locale/cellKeys";
import { setDraftOrDelete, type DraftMap } from "@/locale/drafts";
import { buildLocaleModel } from "@/locale/localeModel";
import type { ProjectConfig } from "@/lib/translationsConfig";
import { deferred, serve } from "@/test-support/appHarness";
import { localeFile } from "@/test-support/localeFiles";
import { renderInRouter } from "@/test-support/renderInRouter";
import { AiCellSection } from "./AiCellSection";
import { AutoSuggestEmptyCells } from "./AutoSuggestEmptyCells";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const project = {
  name: "app",
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: false, suffixes: [] },
  languageNames: {},
} as unknown as ProjectConfig;
const model = buildLocaleModel([localeFile("en", { a: "Apple", b: "Banana" }), localeFile("fr", { a: "Pomme" })], project);
const fa: CellRef = { language: "fr", rowId: "common:a" };
const fb: CellRef = { language: "fr", rowId: "common:b" };
const ea: CellRef = { language: "en", rowId: "common:a" };

// The last one is a key added in the editor in a namespace whose file name holds ":".
const all = new Set(["common:a", "common:b", "app:home:greeting"]);

let controls: { select: (cell: CellRef) => void; setDrafts: (change: (d: DraftMap) => DraftMap) => void; ghost: ReturnType<typeof useGhostSuggestion> };

function Controls() {
  const actions = useSelectionActions();
  const ghost = useGhostSuggestion("");
  controls = { ...controls, select: actions.focusCell, ghost };
  return null;
}

function GhostOf({ cell }: { cell: CellRef }) {
  const { ghost, loading } = useGhostSuggestion(formatCellKey(cell));
  return <span data-testid={`ghost-${formatCellKey(cell)}`}>{`${ghost ?? "-"}|${loading}`}</span>;
}

type Children = (drafts: DraftMap, commit: (p: CommitPayload) => void, writes: ScopeWrites) => ReactNode;

function Editor({ commits, children }: { commits: CommitPayload[]; children: Children }) {
  const [drafts, setDrafts] = useState<DraftMap>(new Map());
  const live = useRef(drafts);
  live.current = drafts;
  controls = { ...controls, setDrafts };
  const commit = (p: CommitPayload) => {
    commits.push(p);
    live.current = setDraftOrDelete(live.current, formatCellKey(p), p.value, p.baseline);
    setDrafts(live.current);
  };
  const [writes] = useState(() => testScopeWrites(model, { drafts: () => live.current, commit: (p) => commit(p) }));
  return (
    <GhostSuggestionStore>
      <SelectionProvider filteredRowIds={all} visibleColumns={["en", "fr"]} expandedPluralRowIds={new Set()}>
        <Controls />
        <GhostOf cell={fa} />
        <GhostOf cell={fb} />
        {children(drafts, commit, writes)}
      </SelectionProvider>
    </GhostSuggestionStore>
  );
}

async function mount(children: Children) {
  const { ready } = await import("@/settings/settingsStore");
  await ready();
  const commits: CommitPayload[] = [];
  await renderInRouter(<Editor commits={commits}>{children}</Editor>);
  return commits;
}

type Suggest = (req: Record<string, unknown>) => unknown;
function backEnd(hasKey: boolean | Promise<boolean>, suggest: Suggest) {
  const requests: Record<string, unknown>[] = [];
  serve({
    has_ai_key: () => hasKey,
    ai_suggest: (args) => {
      requests.push(args.req as Record<string, unknown>);
      return suggest(args.req as Record<string, unknown>);
    },
  });
  return requests;
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const section = (drafts: DraftMap, commit: (p: CommitPayload) => void, writes: ScopeWrites) => (
  <AiCellSection model={model} project={project} aiPrompts={{}} repoId="r" branchName="main" drafts={drafts} onCommitDraft={commit} writes={writes} />
);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const select = (cell: CellRef) => act(() => controls.select(cell));

describe("AiCellSection", () => {
  it("renders nothing without a selection, and no action on a source cell", async () => {
    backEnd(true, () => ({ text: "x" }));
    await mount(section);
    expect(screen.queryByText("Translate from source")).toBeNull();
    select(ea);
    await screen.findByRole("button", { name: "Translate from source" });
    for (const name of ["Translate from source", "Rephrase", "Shorten", "Custom…"]) expect(button(name).disabled).toBe(true);
  });

  it("without a key: every action off and the settings link shown; while the key loads, no link", async () => {
    const key = deferred<boolean>();
    backEnd(key.promise, () => ({ text: "x" }));
    await mount(section);
    select(fa);
    await screen.findByRole("button", { name: "Translate from source" });
    expect(button("Translate from source").disabled).toBe(true);
    expect(screen.queryByRole("link", { name: "Add an AI key in Settings" })).toBeNull();
    await act(async () => key.resolve(false));
    await screen.findByRole("link", { name: "Add an AI key in Settings" });
    expect(button("Translate from source").disabled).toBe(true);
  });

  it("rephrases the cell, then Revert brings back the value from before", async () => {
    const requests = backEnd(true, (req) => ({ text: `${String(req.intent)}d` }));
    const commits = await mount(section);
    select(fb);
    await screen.findByRole("button", { name: "Translate from source" });
    expect(button("Rephrase").disabled).toBe(true);
    select(fa);
    await vi.waitFor(() => expect(button("Rephrase").disabled).toBe(false));
    fireEvent.click(button("Rephrase"));
    await screen.findByText("Replaced with Rephrase");
    expect(requests[0]).toMatchObject({ intent: "rephrase", currentTargetText: "Pomme", targetLang: "fr" });
    fireEvent.click(button("Revert"));
    expect(commits.map((c) => c.value)).toEqual(["rephrased", "Pomme"]);
    expect(screen.queryByText("Replaced with Rephrase")).toBeNull();
  });

  it("Revert after a hand edit restores the value the answer replaced: the hand edit", async () => {
    backEnd(true, (req) => ({ text: `${String(req.intent)}:${String(req.currentTargetText ?? "")}` }));
    const commits = await mount(section);
    select(fb);
    await vi.waitFor(() => expect(button("Translate from source").disabled).toBe(false));
    fireEvent.click(button("Translate from source"));
    await screen.findByText("Replaced with Translate");
    act(() => controls.setDrafts((d) => new Map(d).set("fr::common:b", "by hand")));
    fireEvent.click(button("Shorten"));
    await screen.findByText("Replaced with Shorten");
    fireEvent.click(button("Revert"));
    expect(commits.map((c) => c.value)).toEqual(["translate:", "shorten:by hand", "by hand"]);
  });

  it("keeps only the newest answer and writes it to the cell where the action started", async () => {
    const first = deferred<{ text: string }>();
    const second = deferred<{ text: string }>();
    let n = 0;
    backEnd(true, () => (++n === 1 ? first.promise : second.promise));
    const commits = await mount(section);
    select(fa);
    await vi.waitFor(() => expect(button("Rephrase").disabled).toBe(false));
    fireEvent.click(button("Rephrase"));
    expect(screen.getByText("Rephrasing…")).toBeTruthy();
    fireEvent.click(button("Shorten"));
    select(fb);
    await act(async () => second.resolve({ text: "short" }));
    await act(async () => first.resolve({ text: "rephrased" }));
    expect(commits).toEqual([{ language: "fr", rowId: "common:a", value: "short", baseline: "Pomme" }]);
  });

  it("an action on another cell does not drop the answer for the first: each lands in its own cell", async () => {
    const first = deferred<{ text: string }>();
    const second = deferred<{ text: string }>();
    let n = 0;
    backEnd(true, () => (++n === 1 ? first.promise : second.promise));
    const commits = await mount(section);
    select(fa);
    await vi.waitFor(() => expect(button("Rephrase").disabled).toBe(false));
    fireEvent.click(button("Rephrase"));
    select(fb);
    await vi.waitFor(() => expect(button("Translate from source").disabled).toBe(false));
    fireEvent.click(button("Translate from source"));
    await act(async () => second.resolve({ text: "B" }));
    await act(async () => first.resolve({ text: "A" }));
    expect(commits).toEqual([
      { language: "fr", rowId: "common:b", value: "B", baseline: expect.any(String) },
      { language: "fr", rowId: "common:a", value: "A", baseline: "Pomme" },
    ]);
  });

  it("commits a ghost without a request and shows a failure once", async () => {
    const requests = backEnd(true, () => {
      throw { kind: "unexpected", message: "Couldn't reach Gemini." };
    });
    const commits = await mount(section);
    select(fb);
    act(() => controls.ghost.setGhost("fr::common:b", "Banane"));
    await screen.findByText("AI suggestion ready");
    await vi.waitFor(() => expect(button("Translate from source").disabled).toBe(false));
    fireEvent.click(button("Translate from source"));
    expect(commits).toEqual([{ language: "fr", rowId: "common:b", value: "Banane", baseline: "" }]);
    expect(requests).toEqual([]);
    fireEvent.click(button("Custom…"));
    fireEvent.change(screen.getByLabelText("Custom prompt"), { target: { value: " formal " } });
    fireEvent.click(button("Send"));
    expect((await screen.findByRole("alert")).textContent).toBe("Unexpected error: Couldn't reach Gemini.");
    expect(requests[0]).toMatchObject({ intent: "custom", customInstruction: " formal " });
    select(fa);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("text entered while Shorten runs stays; the answer is offered with Apply, and Revert then brings back that text", async () => {
    const answer = deferred<{ text: string }>();
    backEnd(true, () => answer.promise);
    const commits = await mount(section);
    select(fa);
    await vi.waitFor(() => expect(button("Shorten").disabled).toBe(false));
    fireEvent.click(button("Shorten"));
    act(() => controls.setDrafts((d) => new Map(d).set("fr::common:a", "à la main")));
    await act(async () => answer.resolve({ text: "Pom." }));
    expect(commits).toEqual([]);
    await screen.findByText("Shorten not applied: the cell changed meanwhile");
    fireEvent.click(button("Apply"));
    expect(commits).toEqual([{ language: "fr", rowId: "common:a", value: "Pom.", baseline: "Pomme" }]);
    await screen.findByText("Replaced with Shorten");
    fireEvent.click(button("Revert"));
    expect(commits.map((c) => c.value)).toEqual(["Pom.", "à la main"]);
  });

  it("an answer for a source corrected while it ran is dropped, with a word why", async () => {
    const answer = deferred<{ text: string }>();
    backEnd(true, () => answer.promise);
    const commits = await mount(section);
    select(fb);
    await vi.waitFor(() => expect(button("Translate from source").disabled).toBe(false));
    fireEvent.click(button("Translate from source"));
    act(() => controls.setDrafts((d) => new Map(d).set("en::common:b", "Plantain")));
    await act(async () => answer.resolve({ text: "Banane" }));
    expect(commits).toEqual([]);
    expect((await screen.findByRole("alert")).textContent).toBe("Not applied: the source text changed while the AI answered. Ask again.");
  });

  it("an answer that lands after Discard of the scope is dropped", async () => {
    const answer = deferred<{ text: string }>();
    backEnd(true, () => answer.promise);
    const commits = await mount(section);
    select(fa);
    await vi.waitFor(() => expect(button("Rephrase").disabled).toBe(false));
    fireEvent.click(button("Rephrase"));
    cancelScopeWriters("test");
    await act(async () => answer.resolve({ text: "Pomme !" }));
    expect(commits).toEqual([]);
    expect(screen.queryByText(/Replaced with|not applied/)).toBeNull();
  });

  it("asks for a key added in a namespace whose file name holds a colon with that namespace and the key", async () => {
    const colonModel = buildLocaleModel(
      [{ language: "en", namespace: "app:home", path: "locales/en/app:home.json", contents: '{"title": "Home"}', lastModified: "" }, localeFile("fr", {})],
      project,
    );
    const requests = backEnd(true, () => ({ text: "Salut" }));
    const commits = await mount((drafts, commit) => (
      <AiCellSection
        model={colonModel}
        project={project}
        aiPrompts={{}}
        repoId="r"
        branchName="main"
        drafts={drafts}
        onCommitDraft={commit}
        writes={testScopeWrites(colonModel, { drafts: () => drafts, commit })}
      />
    ));
    act(() => controls.setDrafts(() => new Map([["en::app:home:greeting", "Hi"]])));
    select({ language: "fr", rowId: "app:home:greeting" });
    await vi.waitFor(() => expect(button("Translate from source").disabled).toBe(false));
    fireEvent.click(button("Translate from source"));
    await screen.findByText("Replaced with Translate");
    expect(requests[0]).toMatchObject({ sourceText: "Hi", namespace: "app:home", keyPath: "greeting" });
    expect(commits).toEqual([{ language: "fr", rowId: "app:home:greeting", value: "Salut", baseline: "" }]);
  });
});

const auto = (drafts: DraftMap) => <AutoSuggestEmptyCells model={model} project={project} aiPrompts={{}} drafts={drafts} />;

describe("AutoSuggestEmptyCells", () => {
  it("asks once for an empty cell after the pause and shows the answer as a ghost", async () => {
    const requests = backEnd(true, () => ({ text: "Banane" }));
    await mount(auto);
    await act(async () => {}); // the key query answers
    vi.useFakeTimers();
    select(fb);
    await act(async () => vi.advanceTimersByTimeAsync(200));
    select(fa);
    select(fb);
    await act(async () => vi.advanceTimersByTimeAsync(249));
    expect(requests).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    vi.useRealTimers();
    await vi.waitFor(() => expect(screen.getByTestId("ghost-fr::common:b").textContent).toBe("Banane|false"));
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({ intent: "translate", targetLang: "fr", sourceText: "Banana" });
    expect(requests[0]).not.toHaveProperty("currentTargetText");
    expect(screen.getByTestId("ghost-fr::common:a").textContent).toBe("-|false");
  });

  it("clears a row's ghosts when its source draft changes, then asks again", async () => {
    const requests = backEnd(true, (req) => ({ text: `T(${String(req.sourceText)})` }));
    await mount(auto);
    select(fb);
    await vi.waitFor(() => expect(screen.getByTestId("ghost-fr::common:b").textContent).toBe("T(Banana)|false"));
    act(() => controls.setDrafts((d) => new Map(d).set("en::common:b", "Plantain")));
    await vi.waitFor(() => expect(screen.getByTestId("ghost-fr::common:b").textContent).toBe("T(Plantain)|false"));
    expect(requests.map((r) => r.sourceText)).toEqual(["Banana", "Plantain"]);
  });

  it("an answer for a source corrected while it ran leaves no ghost", async () => {
    const answer = deferred<{ text: string }>();
    const requests = backEnd(true, () => answer.promise);
    await mount(auto);
    select(fb);
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    act(() => controls.setDrafts((d) => new Map(d).set("en::common:b", "Plantain")));
    await act(async () => answer.resolve({ text: "Banane" }));
    expect(screen.getByTestId("ghost-fr::common:b").textContent).toBe("-|false");
  });

  it("sends nothing with the switch off, for a translated cell or for a source cell", async () => {
    const requests = backEnd(true, () => ({ text: "x" }));
    const { updateSettings } = await import("@/settings/settingsStore");
    await mount(auto);
    select(fa);
    select(ea);
    await new Promise((r) => setTimeout(r, 400));
    await act(async () => updateSettings((s) => ({ ...s, aiAutoSuggestEmpty: false })));
    select(fb);
    await new Promise((r) => setTimeout(r, 400));
    expect(requests).toEqual([]);
    await act(async () => updateSettings((s) => ({ ...s, aiAutoSuggestEmpty: true })));
  });
});
