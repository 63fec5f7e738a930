import { invokeCommand } from "./invokeCommand";
import { invoke } from "@/shell/ipc";
import { UNRECOGNISED_ERROR_MESSAGE } from "./appError";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
});

describe("invokeCommand", () => {
  it("sends an empty argument object when none is given", async () => {
    invokeMock.mockResolvedValue(null);
    await invokeCommand("check_environment");
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(invokeMock.mock.calls[0]).toEqual(["check_environment", {}]);
  });

  it("passes the given arguments as they are, with no further options", async () => {
    const args = { repoPath: "/r", localesDir: "locales", sourceLanguage: "en" };
    invokeMock.mockResolvedValue([]);
    await invokeCommand("read_locale_files", args);
    expect(invokeMock.mock.calls[0]).toHaveLength(2);
    expect(invokeMock.mock.calls[0][0]).toBe("read_locale_files");
    expect(invokeMock.mock.calls[0][1]).toBe(args);
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a list", [{ language: "en" }]],
    ["a number", 0],
    ["a string", "abc"],
  ])("resolves with %s exactly as received", async (_label, result) => {
    invokeMock.mockResolvedValue(result);
    await expect(invokeCommand("x")).resolves.toBe(result);
  });

  it("resolves with the very same object it received", async () => {
    const result = { text: "hi", toolCalls: [] };
    invokeMock.mockResolvedValue(result);
    expect(await invokeCommand("ai_chat")).toBe(result);
  });

  it("rejects with an AppError from the back end unchanged", async () => {
    const error = { kind: "git_fetch", stderr: "fatal" };
    invokeMock.mockRejectedValue(error);
    await expect(invokeCommand("git_fetch_ref")).rejects.toBe(error);
  });

  it.each<[string, unknown, string]>([
    ["plain bridge text", "Command nope not found", "Command nope not found"],
    ["an exception", new Error("IPC transport is not available"), "IPC transport is not available"],
    ["an object of unknown kind", { kind: "mystery" }, UNRECOGNISED_ERROR_MESSAGE],
    ["null", null, UNRECOGNISED_ERROR_MESSAGE],
  ])("rejects with unexpected for %s", async (_label, reason, message) => {
    invokeMock.mockRejectedValue(reason);
    await expect(invokeCommand("nope")).rejects.toEqual({ kind: "unexpected", message });
  });

  it("rejects rather than throws when the transport throws synchronously", async () => {
    invokeMock.mockImplementation(() => {
      throw new Error("sync failure");
    });
    const call = invokeCommand("x");
    await expect(call).rejects.toEqual({ kind: "unexpected", message: "sync failure" });
  });
});
