import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { at, deferred, serve, startApp, warmUp } from "@/test-support/appHarness";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

beforeAll(async () => {
  await warmUp();
  await import("@/app/SettingsScreen");
}, 30000);
afterEach(() => cleanup());

/** A back end with a keychain of one item. */
function keychain(initial: string | null, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const state = { key: initial };
  const served = serve({
    has_ai_key: () => state.key !== null,
    set_ai_key: (args) => {
      state.key = String(args.key);
      return null;
    },
    clear_ai_key: () => {
      state.key = null;
      return null;
    },
    ai_test_connection: () => null,
    check_environment: () => ({ git: true, git_identity: true, gh: true, gh_authed: true, gh_user: "octo", errors: [] }),
    list_managed_clones: () => [],
    ...extra,
  });
  return { state, calls: served.calls };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const aiCalls = (calls: Array<[string, Record<string, unknown>]>) => calls.filter(([cmd]) => cmd !== "has_ai_key" && cmd.includes("ai"));

describe("SettingsScreen", () => {
  it("without a key: Save waits for a non-blank key, which is stored trimmed, then the masked view shows", async () => {
    const { state, calls } = keychain(null);
    await startApp("/settings");
    const field = await screen.findByPlaceholderText("Paste your Gemini API key");
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(button("Save").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    expect(button("Save").disabled).toBe(true);
    expect(field.getAttribute("type")).toBe("password");
    fireEvent.click(button("Show API key"));
    expect(field.getAttribute("type")).toBe("text");
    fireEvent.change(field, { target: { value: "  AIza-secret \n" } });
    fireEvent.click(button("Save"));
    await screen.findByText("••••••••••");
    expect(state.key).toBe("AIza-secret");
    expect(aiCalls(calls)).toEqual([["set_ai_key", { provider: "gemini", key: "AIza-secret" }]]);
  });

  it("shows a failed save under the field and keeps the typed key", async () => {
    keychain(null, {
      set_ai_key: () => {
        throw { kind: "unexpected", message: "keyring write failed: locked" };
      },
    });
    await startApp("/settings");
    const field = (await screen.findByPlaceholderText("Paste your Gemini API key")) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "k" } });
    fireEvent.click(button("Save"));
    expect((await screen.findByRole("alert")).textContent).toBe("Unexpected error: keyring write failed: locked");
    expect(field.value).toBe("k");
  });

  it.each([
    ["an unreachable", { kind: "unexpected", message: "keyring read failed: The name org.freedesktop.secrets was not provided" }],
    ["a locked", { kind: "unexpected", message: "keyring entry init failed: the collection is locked" }],
    ["a timed-out", { kind: "unexpected", message: "keyring read failed: timed out" }],
  ])("%s keychain says why beside the form; saving a key once it answers shows the stored key", async (_name, failure) => {
    let reachable = false;
    const { state } = keychain(null, {
      has_ai_key: () => {
        if (!reachable) throw failure;
        return state.key !== null;
      },
    });
    await startApp("/settings");
    const field = await screen.findByPlaceholderText("Paste your Gemini API key");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(`Unexpected error: ${failure.message}`));
    reachable = true;
    fireEvent.change(field, { target: { value: "AIza-secret" } });
    fireEvent.click(button("Save"));
    await screen.findByText("••••••••••");
    expect(state.key).toBe("AIza-secret");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("with a key: Replace shows the form with Cancel, which goes back without a call", async () => {
    const { calls } = keychain("stored");
    await startApp("/settings");
    fireEvent.click(await screen.findByRole("button", { name: "Replace" }));
    fireEvent.change(screen.getByPlaceholderText("Paste your Gemini API key"), { target: { value: "new" } });
    fireEvent.click(button("Cancel"));
    await screen.findByText("••••••••••");
    expect(aiCalls(calls)).toEqual([]);
  });

  it("tests the connection, clearing the earlier result when a new test starts", async () => {
    const second = deferred();
    let call = 0;
    keychain("stored", {
      ai_test_connection: () => (++call === 1 ? null : second.promise),
    });
    await startApp("/settings");
    fireEvent.click(await screen.findByRole("button", { name: "Test connection" }));
    await screen.findByText("Connection works.");
    fireEvent.click(button("Test connection"));
    await waitFor(() => expect(screen.queryByText("Connection works.")).toBeNull());
    expect(button("Replace").disabled).toBe(true);
    await act(async () => second.reject({ kind: "unexpected", message: "Invalid API key. Update it in Settings." }));
    expect((await screen.findByRole("alert")).textContent).toBe("Unexpected error: Invalid API key. Update it in Settings.");
  });

  it("clears the key after the confirmation and shows the form again", async () => {
    const { state } = keychain("stored");
    await startApp("/settings");
    fireEvent.click(await screen.findByRole("button", { name: "Clear" }));
    const dialog = screen.getByRole("alertdialog", { name: "Remove the saved AI provider key?" });
    expect(dialog.textContent).toContain("You'll need to paste it again to use AI translation.");
    fireEvent.click(button("Cancel"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.click(button("Clear"));
    fireEvent.click(button("Yes, remove"));
    await screen.findByPlaceholderText("Paste your Gemini API key");
    expect(state.key).toBeNull();
  });

  it("flips the automatic suggestion in the settings object", async () => {
    keychain(null);
    await startApp("/settings");
    const toggle = await screen.findByRole("switch", { name: "Auto-suggest empty cells" });
    const { getSettings } = await import("@/settings/settingsStore");
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle.getAttribute("aria-checked")).toBe("false"));
    expect(getSettings().aiAutoSuggestEmpty).toBe(false);
  });

  it("Back with no earlier page opens the repositories screen", async () => {
    keychain(null);
    const { router } = await startApp("/settings");
    fireEvent.click(await screen.findByRole("button", { name: "Back" }));
    await at(router, "/repos");
  });
});
