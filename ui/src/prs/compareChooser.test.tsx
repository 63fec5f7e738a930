// The compare chooser inside the real editor screen: a pull request still being resolved when the
// user leaves the dialog must not change anything afterwards.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { encodeRepoId } from "@/lib/repoId";
import { invoke } from "@/shell/ipc";
import { DATA, deferred, serve, startApp, warmUp } from "@/test-support/appHarness";
import { localeFiles } from "@/test-support/localeFiles";
import { prInfo } from "@/test-support/prInfo";
import type { PrInfo } from "./prTypes";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const PATH = `${DATA}/repos/acme/widgets`;
// Pull-request mode on "feature" for #7, whose details cannot be had: the banner offers a base.
const EDITOR = `/repo/${encodeRepoId(PATH)}/branch/feature/project/web?pr=7`;
const PASTED = "https://github.com/acme/widgets/pull/8";

type Held = ReturnType<typeof deferred<PrInfo>>;

function backend(answers: Held[]) {
  return serve({
    read_local_translations_config: () => JSON.stringify({ projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] }),
    read_locale_files: () => localeFiles({ en: { hello: "Hello" }, de: { hello: "Hallo" } }),
    read_chat_thread: () => null,
    git_remote_url: () => ({ host: "github.com", owner: "acme", repo: "widgets", raw: "git@github.com:acme/widgets.git" }),
    gh_pr_view: (args) => {
      if (args.url !== PASTED) throw { kind: "gh_cli", message: "no such pull request" };
      const next = answers.shift();
      if (!next) throw new Error("an unexpected gh_pr_view");
      return next.promise;
    },
  });
}


async function openChooserAndSubmit() {
  fireEvent.click(await screen.findByRole("button", { name: "Pick a base…" }, { timeout: 5000 }));
  const field = await screen.findByLabelText("PR URL or number");
  fireEvent.change(field, { target: { value: "8" } });
  fireEvent.click(screen.getByRole("button", { name: "Compare against PR #8" }));
  await screen.findByRole("button", { name: "Resolving…" });
}

const leave = {
  Cancel: () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })),
  Escape: () => fireEvent(document.querySelector("dialog[open]")!, new Event("cancel", { cancelable: true })),
};

// What each kind of answer does when it is taken, and how to see it on the screen.
const outcomes = [
  { kind: "same-branch", info: prInfo({ baseRefName: "develop" }), shown: () => screen.queryByRole("button", { name: "vs develop" }) },
  { kind: "different-branch", info: prInfo({ headRefName: "other" }), shown: () => screen.queryByText("View PR other?") },
  { kind: "merged", info: prInfo({ state: "MERGED", mergedAt: "2024-01-01T00:00:00Z" }), shown: () => screen.queryByText(/This PR is merged/) },
];

beforeAll(() => warmUp(), 60_000);
afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("leaving the compare chooser while a pull request resolves", () => {
  const cases = outcomes.flatMap((o) => (["Cancel", "Escape"] as const).map((way) => ({ ...o, way })));

  it.each(cases)("$way drops a late $kind answer; a new attempt is taken", async ({ info, shown, way }) => {
    const late = deferred<PrInfo>();
    const again = deferred<PrInfo>();
    backend([late, again]);
    await startApp(EDITOR);
    await openChooserAndSubmit();

    act(() => leave[way]());
    expect(screen.queryByLabelText("PR URL or number")).toBeNull();
    await act(async () => late.resolve(info));
    await act(async () => await new Promise((r) => setTimeout(r, 20)));
    expect(shown()).toBeNull();
    expect(screen.getByRole("button", { name: "Pick a base…" })).toBeTruthy();

    await openChooserAndSubmit();
    await act(async () => again.resolve(info));
    await waitFor(() => expect(shown()).not.toBeNull());
    expect(screen.queryByLabelText("PR URL or number")).toBeNull();
  }, 20_000);

  it("a late answer does not touch the dialog opened again after it", async () => {
    const late = deferred<PrInfo>();
    const again = deferred<PrInfo>();
    backend([late, again]);
    await startApp(EDITOR);
    await openChooserAndSubmit();
    act(() => leave.Cancel());
    fireEvent.click(screen.getByRole("button", { name: "Pick a base…" }));
    const dialog = screen.getByLabelText("PR URL or number").closest("dialog")!;
    await act(async () => late.resolve(prInfo({ headRepoOwner: "forker" })));
    await act(async () => await new Promise((r) => setTimeout(r, 20)));
    // Neither the fork's error nor a closing: the new opening stands as it was.
    expect(within(dialog).queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("PR URL or number")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Compare against PR" })).toBeTruthy();
  }, 20_000);
});
