import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StartupFailure, startupFailureText, type StartupFailureActions } from "./StartupFailure";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const places = { settingsFile: "/home/ann/.local/share/io.brindlecot.tolvane/settings.json", logFolder: "/home/ann/.local/share/tolvane/logs" };
const reason = "parse store file /home/ann/.local/share/io.brindlecot.tolvane/settings.json: syntax error at byte 9";

function setup(setAside: StartupFailureActions["setAside"]) {
  const actions = { locate: vi.fn(async () => places), setAside: vi.fn(setAside), restart: vi.fn() };
  render(<StartupFailure reason={reason} actions={actions} />);
  return actions;
}

const click = (name: string) => act(async () => fireEvent.click(screen.getByRole("button", { name })));

describe("the start-up failure", () => {
  it("names the reason, the settings file and the log folder", async () => {
    setup(async () => "");
    await screen.findByText(places.settingsFile);
    const text = document.body.textContent ?? "";
    expect(text).toContain(startupFailureText);
    expect(text).toContain(`Reason: ${reason}`);
    expect(text).toContain(`Log files: ${places.logFolder}`);
  });

  it("keeps the file aside and starts again only once the user confirms", async () => {
    const actions = setup(async () => `${places.settingsFile}.unreadable-20261217-090503`);
    await click("Start with fresh settings…");
    expect(screen.getByRole("dialog", { name: "Start with fresh settings?" })).toBeTruthy();
    await click("Cancel");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(actions.setAside).not.toHaveBeenCalled();

    await click("Start with fresh settings…");
    await click("Keep it aside and start fresh");
    await waitFor(() => expect(actions.restart).toHaveBeenCalledTimes(1));
    expect(actions.setAside).toHaveBeenCalledTimes(1);
  });

  it("says why the file could not be kept aside and does not start again; a second try can work", async () => {
    const actions = setup(() => Promise.reject({ kind: "io", path: places.settingsFile, message: "Permission denied (os error 13)" }));
    await click("Start with fresh settings…");
    await click("Keep it aside and start fresh");
    expect((await screen.findByRole("alert")).textContent).toBe(
      `Could not keep the settings file aside: File error at ${places.settingsFile}: Permission denied (os error 13)`,
    );
    expect(actions.restart).not.toHaveBeenCalled();

    actions.setAside.mockResolvedValue("kept");
    await click("Start with fresh settings…");
    await click("Keep it aside and start fresh");
    await waitFor(() => expect(actions.restart).toHaveBeenCalledTimes(1));
  });
});
