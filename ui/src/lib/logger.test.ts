import { logEvent, logger, mirrorToConsole } from "./logger";
import type { LogLevel } from "./loggerTypes";
import { invoke } from "@/shell/ipc";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));

const invokeMock = vi.mocked(invoke);
type ConsoleMethod = "debug" | "info" | "warn" | "error";
const consoleMethods: ConsoleMethod[] = ["debug", "info", "warn", "error"];

function spyConsole() {
  return Object.fromEntries(
    consoleMethods.map((name) => [name, vi.spyOn(console, name).mockImplementation(() => {})]),
  ) as Record<ConsoleMethod, ReturnType<typeof vi.spyOn>>;
}

let spies: ReturnType<typeof spyConsole>;

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
  spies = spyConsole();
});

afterEach(() => {
  vi.restoreAllMocks();
});

const routing: Array<[LogLevel, ConsoleMethod]> = [
  ["trace", "debug"],
  ["debug", "debug"],
  ["info", "info"],
  ["warn", "warn"],
  ["error", "error"],
];

describe("mirrorToConsole", () => {
  it.each(routing)("writes %s through console.%s only", (level, method) => {
    mirrorToConsole(level, "m", { a: 1 });
    expect(spies[method]).toHaveBeenCalledTimes(1);
    expect(spies[method]).toHaveBeenCalledWith("m", { a: 1 });
    for (const other of consoleMethods.filter((name) => name !== method)) {
      expect(spies[other]).not.toHaveBeenCalled();
    }
  });

  it.each<[string, unknown, unknown[]]>([
    ["undefined fields: message alone", undefined, ["x"]],
    ["null fields: passed on", null, ["x", null]],
    ["object fields: passed on", { stack: "s" }, ["x", { stack: "s" }]],
    ["zero: passed on", 0, ["x", 0]],
  ])("%s", (_label, fields, args) => {
    mirrorToConsole("warn", "x", fields);
    expect(spies.warn.mock.calls).toEqual([args]);
  });
});

describe("logEvent", () => {
  it.each<[string, unknown, unknown]>([
    ["no fields become null", undefined, null],
    ["null stays null", null, null],
    ["an object is sent as is", { message: "m", stack: "s" }, { message: "m", stack: "s" }],
  ])("%s", async (_label, fields, sent) => {
    await logEvent("error", "boom", fields);
    expect(invokeMock).toHaveBeenCalledWith("log_event", { level: "error", message: "boom", fields: sent });
  });

  it("writes to the console before forwarding", async () => {
    const order: string[] = [];
    spies.info.mockImplementation(() => order.push("console"));
    invokeMock.mockImplementation(async () => {
      order.push("invoke");
      return null;
    });
    await logEvent("info", "x");
    expect(order).toEqual(["console", "invoke"]);
  });

  it.each<[string, () => void]>([
    ["the command rejects with an AppError", () => invokeMock.mockRejectedValue({ kind: "unexpected", message: "m" })],
    ["the command rejects with text", () => invokeMock.mockRejectedValue("Command log_event not found")],
    [
      "the transport throws synchronously",
      () =>
        invokeMock.mockImplementation(() => {
          throw new Error("no transport");
        }),
    ],
  ])("resolves when %s", async (_label, arrange) => {
    arrange();
    await expect(logEvent("warn", "x", { a: 1 })).resolves.toBeUndefined();
    expect(spies.warn).toHaveBeenCalledWith("x", { a: 1 });
  });
});

describe("logger", () => {
  it.each(routing)("%s mirrors through console.%s and forwards its own level", async (level, method) => {
    logger[level]("hello", { n: 1 });
    expect(spies[method]).toHaveBeenCalledWith("hello", { n: 1 });
    await vi.waitFor(() =>
      expect(invokeMock).toHaveBeenCalledWith("log_event", { level, message: "hello", fields: { n: 1 } }),
    );
  });

  it("info with no fields logs the message alone and sends null fields", async () => {
    logger.info("x");
    expect(spies.info.mock.calls).toEqual([["x"]]);
    await vi.waitFor(() =>
      expect(invokeMock).toHaveBeenCalledWith("log_event", { level: "info", message: "x", fields: null }),
    );
  });

  it("returns at once without waiting for the back end", () => {
    invokeMock.mockReturnValue(new Promise(() => {}));
    expect(logger.error("never answered")).toBeUndefined();
    expect(spies.error).toHaveBeenCalledWith("never answered");
  });

  it("leaves no unhandled rejection when forwarding fails", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      invokeMock.mockRejectedValue("Command log_event not found");
      logger.warn("x");
      invokeMock.mockImplementation(() => {
        throw new Error("no transport");
      });
      logger.error("y");
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(invokeMock).toHaveBeenCalledTimes(2);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
