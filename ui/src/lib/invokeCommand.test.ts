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
    await expect(invokeCommand("read_translations_config", { repoPath: "/r" })).resolves.toBe(result);
  });

  it("resolves with the very same object it received", async () => {
    const result = { currentBranch: "main", isDirty: false, untrackedCount: 0, modifiedCount: 0, stagedCount: 0, conflictedCount: 0 };
    invokeMock.mockResolvedValue(result);
    expect(await invokeCommand("git_status", { repoPath: "/r" })).toBe(result);
  });

  it("rejects with an AppError from the back end unchanged", async () => {
    const error = { kind: "git_fetch", stderr: "fatal" };
    invokeMock.mockRejectedValue(error);
    await expect(invokeCommand("git_status", { repoPath: "/r" })).rejects.toBe(error);
  });

  it.each<[string, unknown, string]>([
    ["plain bridge text", "Command nope not found", "Command nope not found"],
    ["an exception", new Error("IPC transport is not available"), "IPC transport is not available"],
    ["an object of unknown kind", { kind: "mystery" }, UNRECOGNISED_ERROR_MESSAGE],
    ["null", null, UNRECOGNISED_ERROR_MESSAGE],
  ])("rejects with unexpected for %s", async (_label, reason, message) => {
    invokeMock.mockRejectedValue(reason);
    await expect(invokeCommand("check_environment")).rejects.toEqual({ kind: "unexpected", message });
  });

  it("rejects rather than throws when the transport throws synchronously", async () => {
    invokeMock.mockImplementation(() => {
      throw new Error("sync failure");
    });
    const call = invokeCommand("check_environment");
    await expect(call).rejects.toEqual({ kind: "unexpected", message: "sync failure" });
  });
});

// The type checker runs these; a call that does not match the command map must not compile.
it("a call that does not match the command map does not type-check", () => {
  const calls = () => {
    // @ts-expect-error an argument name the command does not take
    void invokeCommand("git_status", { path: "/r" });
    // @ts-expect-error a missing argument
    void invokeCommand("read_locale_files", { repoPath: "/r", localesDir: "locales" });
    // @ts-expect-error a command that takes arguments, called without
    void invokeCommand("list_project_languages");
    // @ts-expect-error a command that does not exist
    void invokeCommand("nope");
    // @ts-expect-error a wrong result type
    const wrong: Promise<number> = invokeCommand("git_status", { repoPath: "/r" });
    const right: Promise<{ currentBranch: string | null }> = invokeCommand("git_status", { repoPath: "/r" });
    return [wrong, right];
  };
  expectTypeOf(calls).toBeFunction();
});
