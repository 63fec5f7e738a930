import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ConfigIssue } from "@/lib/appError";
import { invoke } from "@/shell/ipc";
import { renderInRouter } from "@/test-support/renderInRouter";
import { InvalidConfigScreen, issueSummary, resetErrorText, type InvalidConfigScreenProps } from "./InvalidConfigScreen";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const issue = (path: string, message: string, expected: string | null = null, received: string | null = null): ConfigIssue => ({
  path,
  message,
  expected,
  received,
});

async function show(props: Partial<InvalidConfigScreenProps> = {}) {
  const all: InvalidConfigScreenProps = {
    issues: [issue("projects[0].name", "Required", "string", "undefined")],
    onRecheck: vi.fn(),
    rechecking: false,
    repoPath: "/r",
    onResetToWizard: vi.fn(),
    ...props,
  };
  await renderInRouter(<InvalidConfigScreen {...all} />);
  await screen.findByText("Fix saved configuration to continue");
  return { props: all };
}

function deferred() {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const resetButton = () => screen.queryByRole("button", { name: /Reset to wizard|Resetting…/ }) as HTMLButtonElement | null;

afterEach(() => {
  cleanup();
  vi.mocked(invoke).mockReset();
});

describe("issueSummary", () => {
  it.each<[number, string]>([
    [0, "0 validation issues need"],
    [1, "1 validation issue needs"],
    [2, "2 validation issues need"],
  ])("%i issue(s)", (count, start) => {
    expect(issueSummary(count)).toBe(
      `${start} to be addressed in this repo's saved configuration. Click Recheck after fixing it externally, or reset and re-run the wizard.`,
    );
  });
});

describe("resetErrorText", () => {
  it.each<[string, unknown, string]>([
    ["an AppError", { kind: "io", path: "/x", message: "denied" }, "File error at /x: denied"],
    ["an error object", new Error("boom"), "boom"],
    ["a text", "plain text", "Unknown error"],
    ["nothing", undefined, "Unknown error"],
  ])("%s", (_label, reason, expected) => {
    expect(resetErrorText(reason)).toBe(expected);
  });
});

describe("InvalidConfigScreen", () => {
  it("lists the issues in order with their paths and details", async () => {
    await show({
      issues: [
        issue("", "Invalid JSON"),
        issue("projects[0].sourceLanguage", "Required", "string", "undefined"),
        issue("projects[1].format.lineWidth", "Too small", null, "10"),
        issue("projects[2].branchPrefix", "Bad prefix", "a prefix", ""),
      ],
    });
    const items = [...document.querySelectorAll("li")].map((li) => [...li.children].map((c) => c.textContent));
    expect(items).toEqual([
      ["<file>", "Invalid JSON"],
      ["projects[0].sourceLanguage", "Required", "expected: string • received: undefined"],
      ["projects[1].format.lineWidth", "Too small", "received: 10"],
      ["projects[2].branchPrefix", "Bad prefix", "expected: a prefix"],
    ]);
    expect(screen.getByText(/^4 validation issues need/)).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to repositories" }).getAttribute("href")).toBe("/repos");
  });

  it.each<[string, Partial<InvalidConfigScreenProps>]>([
    ["without repoPath", { repoPath: undefined }],
    ["without onResetToWizard", { onResetToWizard: undefined }],
  ])("offers no reset %s", async (_label, props) => {
    await show(props);
    expect(resetButton()).toBeNull();
    expect(button("Recheck").disabled).toBe(false);
  });

  it("while rechecking both buttons are disabled and Recheck reads Rechecking…", async () => {
    await show({ rechecking: true });
    expect(button("Rechecking…").disabled).toBe(true);
    expect(button("Reset to wizard").disabled).toBe(true);
  });

  it("Recheck calls onRecheck", async () => {
    const { props } = await show();
    await act(async () => fireEvent.click(button("Recheck")));
    expect(props.onRecheck).toHaveBeenCalledTimes(1);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("Reset deletes the local copy, then hands back to the route", async () => {
    const pending = deferred();
    vi.mocked(invoke).mockReturnValue(pending.promise as Promise<never>);
    const { props } = await show({ repoPath: "/repos/acme/app" });
    await act(async () => fireEvent.click(button("Reset to wizard")));

    expect(invoke).toHaveBeenCalledWith("delete_local_translations_config", { repoPath: "/repos/acme/app" });
    expect(button("Resetting…").disabled).toBe(true);
    expect(button("Recheck").disabled).toBe(true);
    expect(props.onResetToWizard).not.toHaveBeenCalled();

    await act(async () => pending.resolve(null));
    expect(props.onResetToWizard).toHaveBeenCalledTimes(1);
    expect(button("Reset to wizard").disabled).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed reset shows its message, keeps the issues, frees the buttons; the next reset clears it", async () => {
    vi.mocked(invoke).mockRejectedValueOnce({ kind: "io", path: "/data/settings.json", message: "read-only" });
    const { props } = await show();
    await act(async () => fireEvent.click(button("Reset to wizard")));

    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("File error at /data/settings.json: read-only"));
    expect(props.onResetToWizard).not.toHaveBeenCalled();
    expect(screen.getByText("projects[0].name")).toBeTruthy();
    expect(button("Reset to wizard").disabled).toBe(false);
    expect(button("Recheck").disabled).toBe(false);

    const second = deferred();
    vi.mocked(invoke).mockReturnValueOnce(second.promise as Promise<never>);
    await act(async () => fireEvent.click(button("Reset to wizard")));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => second.resolve(null));
    expect(props.onResetToWizard).toHaveBeenCalledTimes(1);
  });
});
