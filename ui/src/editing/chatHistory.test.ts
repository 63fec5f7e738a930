import { describe, expect, it } from "vitest";

import {
  capChatHistory,
  chatThreadScopeKey,
  ELIDED_RESULT,
  elideOldToolResults,
  isUtcDateTime,
  type StoredChatMessage,
  storedChatThreadSchema,
} from "./chatHistory";

const at = "2024-05-01T12:34:56.789Z";

function toolMessage(id: string, resultLength?: number): StoredChatMessage {
  return {
    id,
    role: "assistant",
    createdAt: at,
    parts: [
      { type: "text", text: "t" },
      {
        type: "tool-call",
        toolCallId: `c-${id}`,
        toolName: "get_rows",
        args: {},
        ...(resultLength === undefined ? {} : { result: "x".repeat(resultLength) }),
      },
    ],
  };
}

const resultOf = (m: StoredChatMessage) => (m.parts[1] as { result?: unknown }).result;

describe("elideOldToolResults", () => {
  it("keeps the newest results within 64 KiB and elides every older one from the first that does not fit", () => {
    // Oldest first: 10,000, 30,000, 40,000 characters; 40,002 of JSON fits, 30,002 no longer does.
    const messages = [toolMessage("a", 10_000), toolMessage("b", 30_000), toolMessage("c", 40_000), toolMessage("d")];
    const out = elideOldToolResults(messages);
    expect(resultOf(out[2])).toBe("x".repeat(40_000));
    expect(resultOf(out[1])).toEqual(ELIDED_RESULT);
    expect(resultOf(out[0])).toEqual(ELIDED_RESULT);
    expect(out[2]).toBe(messages[2]);
    expect(out[3]).toBe(messages[3]);
    expect("result" in out[3].parts[1]).toBe(false);
  });

  it("returns the same array when nothing is elided, an elided result counting like any other", () => {
    const messages = [toolMessage("a", 100), { ...toolMessage("b"), parts: [{ type: "tool-call" as const, toolCallId: "e", toolName: "f", result: ELIDED_RESULT }] }];
    expect(elideOldToolResults(messages)).toBe(messages);
  });
});

describe("capChatHistory", () => {
  it("keeps the newest 400 of 450 small messages", () => {
    const messages = Array.from({ length: 450 }, (_, i) => toolMessage(`m${i}`));
    const out = capChatHistory(messages);
    expect(out).toHaveLength(400);
    expect(out[0].id).toBe("m50");
    expect(out[399].id).toBe("m449");
  });

  it("drops the oldest while the JSON is over 512 KiB, but never the last message", () => {
    const big = (id: string) => ({ ...toolMessage(id), parts: [{ type: "text" as const, text: "y".repeat(200_000) }] });
    const out = capChatHistory([big("a"), big("b"), big("c"), big("d")]);
    expect(out.map((m) => m.id)).toEqual(["c", "d"]);
    expect(JSON.stringify(out).length).toBeLessThanOrEqual(524_288);
    const huge = { ...toolMessage("h"), parts: [{ type: "text" as const, text: "z".repeat(600_000) }] };
    expect(capChatHistory([toolMessage("old"), huge]).map((m) => m.id)).toEqual(["h"]);
  });
});

describe("stored thread format", () => {
  it("accepts valid threads, drops unknown members and refuses bad times and types", () => {
    const parsed = storedChatThreadSchema.safeParse({
      updatedAt: at,
      extra: 1,
      messages: [{ ...toolMessage("a", 3), unknown: true }],
    });
    expect(parsed.success).toBe(true);
    expect(parsed.success && "extra" in parsed.data).toBe(false);
    expect(storedChatThreadSchema.safeParse({ updatedAt: at }).data?.messages).toEqual([]);
    for (const bad of [
      { messages: [] },
      { updatedAt: "yesterday", messages: [] },
      { updatedAt: at, messages: [{ ...toolMessage("a"), id: "" }] },
      { updatedAt: at, messages: [{ ...toolMessage("a"), role: "tool" }] },
      { updatedAt: at, messages: [{ ...toolMessage("a"), parts: [{ type: "text", text: 1 }] }] },
    ]) {
      expect(storedChatThreadSchema.safeParse(bad).success).toBe(false);
    }
  });

  it("knows a UTC date-time", () => {
    const cases: Array<[string, boolean]> = [
      ["2024-05-01T12:34:56.789Z", true],
      ["2024-05-01T12:34Z", true],
      ["2024-02-29T00:00:00Z", true],
      ["2023-02-29T00:00:00Z", false],
      ["2024-05-01T12:34:56+02:00", false],
      ["2024-05-01 12:34:56Z", false],
      ["2024-13-01T00:00:00Z", false],
    ];
    for (const [text, ok] of cases) expect(isUtcDateTime(text), text).toBe(ok);
  });

  it("scope key", () => {
    expect(chatThreadScopeKey({ repo: "/r", branch: "main", project: "web" })).toBe("/r::main::web");
  });
});
