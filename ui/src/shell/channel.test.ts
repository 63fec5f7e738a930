import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { Channel } from "./channel";
import { listen } from "./event";
import { appDataDir, join } from "./path";
import { type FakeTransport, installFakeTransport, removeFakeTransport } from "@/test-support/fakeTransport";

let t: FakeTransport;
beforeEach(() => {
  t = installFakeTransport();
});
afterEach(removeFakeTransport);

describe("Channel", () => {
  it("serialises as its reference and receives what the transport delivers", () => {
    const got: unknown[] = [];
    const a = new Channel<number>((v) => got.push(v));
    const b = new Channel<number>();
    expect(JSON.stringify({ onEvent: a, other: b })).toBe(`{"onEvent":"__CHANNEL__:${a.id}","other":"__CHANNEL__:${b.id}"}`);
    t.receivers.get(a.id)!(1);
    t.receivers.get(a.id)!(2);
    expect(got).toEqual([1, 2]);
    a.close();
    expect(t.receivers.has(a.id)).toBe(false);
    expect(t.receivers.has(b.id)).toBe(true);
  });

  it("can get its receiver after construction", () => {
    const ch = new Channel<string>();
    const got: string[] = [];
    ch.onmessage = (v) => got.push(v);
    t.receivers.get(ch.id)!("x");
    expect(got).toEqual(["x"]);
  });

  it("needs the shell's transport", () => {
    delete window.__TOLVANE_IPC__;
    expect(() => new Channel()).toThrow("IPC transport is not available");
  });
});

describe("path", () => {
  it.each([
    ["appDataDir", () => appDataDir(), ["plugin:path|resolve_directory", { directory: "AppData" }]],
    ["join", () => join("/d", "repos", "octo"), ["plugin:path|join", { paths: ["/d", "repos", "octo"] }]],
  ] as const)("%s asks the path plugin", async (_name, call, expected) => {
    t.invoke.mockResolvedValue("/answer");
    await expect(call()).resolves.toBe("/answer");
    expect(t.invoke.mock.calls).toEqual([expected]);
  });
});

describe("listen", () => {
  it("delivers events until unlistened", async () => {
    t.invoke.mockResolvedValueOnce(7).mockResolvedValueOnce(null);
    const got: unknown[] = [];
    const unlisten = await listen<string>("store://change", (e) => got.push(e.payload));
    const [cmd, args] = t.invoke.mock.calls[0];
    expect(cmd).toBe("plugin:event|listen");
    expect(args.event).toBe("store://change");
    const id = Number(JSON.parse(JSON.stringify(args.handler)).slice("__CHANNEL__:".length));
    t.receivers.get(id)!({ event: "store://change", id: 7, payload: "a" });
    await unlisten();
    expect(got).toEqual(["a"]);
    expect(t.receivers.has(id)).toBe(false);
    expect(t.invoke.mock.calls[1]).toEqual(["plugin:event|unlisten", { event: "store://change", eventId: 7 }]);
  });

  it("releases its channel when listening is refused", async () => {
    t.invoke.mockRejectedValue("event.listen not allowed");
    await expect(listen("x", () => {})).rejects.toBe("event.listen not allowed");
    expect(t.receivers.size).toBe(0);
  });
});
