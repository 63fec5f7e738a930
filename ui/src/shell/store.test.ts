import { getStore, loadStore } from "./store";
import { invoke } from "./ipc";
import { openUrl } from "./opener";

vi.mock("./ipc", () => ({ invoke: vi.fn() }));

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
});

async function openedStore(rid = 7) {
  invokeMock.mockResolvedValueOnce(rid);
  const store = await loadStore("settings.json");
  invokeMock.mockReset();
  return store;
}

describe("loadStore", () => {
  it("loads by path and keeps the resource id", async () => {
    invokeMock.mockResolvedValueOnce(3);
    const store = await loadStore("settings.json");
    expect(invokeMock.mock.calls).toEqual([["plugin:store|load", { path: "settings.json" }]]);
    expect(store.rid).toBe(3);
    expect(store.path).toBe("settings.json");
  });

  it("rejects with the plugin's text when the file cannot be opened", async () => {
    invokeMock.mockRejectedValueOnce("parse store file /x/settings.json: syntax error");
    await expect(loadStore("settings.json")).rejects.toBe("parse store file /x/settings.json: syntax error");
  });
});

describe("getStore", () => {
  it.each<[string, number | null, number | null]>([
    ["an open store", 5, 5],
    ["no open store", null, null],
  ])("answers for %s", async (_label, answer, rid) => {
    invokeMock.mockResolvedValueOnce(answer);
    const store = await getStore("settings.json");
    expect(invokeMock.mock.calls).toEqual([["plugin:store|get_store", { path: "settings.json" }]]);
    expect(store?.rid ?? null).toBe(rid);
  });
});

describe("store client", () => {
  it.each<[string, [unknown, boolean], unknown]>([
    ["a present value", [{ schemaVersion: 3 }, true], { schemaVersion: 3 }],
    ["a stored null", [null, true], null],
    ["a stored false", [false, true], false],
    ["an absent key", [null, false], undefined],
  ])("get returns %s", async (_label, answer, expected) => {
    const store = await openedStore();
    invokeMock.mockResolvedValueOnce(answer);
    await expect(store.get("root")).resolves.toEqual(expected);
    expect(invokeMock.mock.calls).toEqual([["plugin:store|get", { rid: 7, key: "root" }]]);
  });

  type Call = [string, (s: Awaited<ReturnType<typeof loadStore>>) => Promise<unknown>, string, Record<string, unknown>, unknown, unknown];
  it.each<Call>([
    ["set", (s) => s.set("root", { a: 1 }), "set", { key: "root", value: { a: 1 } }, null, undefined],
    ["set null", (s) => s.set("k", null), "set", { key: "k", value: null }, null, undefined],
    ["delete", (s) => s.delete("k"), "delete", { key: "k" }, true, true],
    ["has", (s) => s.has("k"), "has", { key: "k" }, false, false],
    ["keys", (s) => s.keys(), "keys", {}, ["a", "b"], ["a", "b"]],
    ["values", (s) => s.values(), "values", {}, [1, 2], [1, 2]],
    ["entries", (s) => s.entries(), "entries", {}, [["a", 1]], [["a", 1]]],
    ["length", (s) => s.length(), "length", {}, 2, 2],
    ["clear", (s) => s.clear(), "clear", {}, null, undefined],
    ["reset", (s) => s.reset(), "reset", {}, null, undefined],
    ["reload", (s) => s.reload(), "reload", {}, null, undefined],
    ["save", (s) => s.save(), "save", {}, null, undefined],
  ])("%s names the store and passes its arguments", async (_label, act, command, extra, answer, expected) => {
    const store = await openedStore();
    invokeMock.mockResolvedValueOnce(answer);
    await expect(act(store)).resolves.toEqual(expected);
    expect(invokeMock.mock.calls).toEqual([[`plugin:store|${command}`, { rid: 7, ...extra }]]);
  });

  it("refuses to set undefined, which JSON cannot carry", async () => {
    const store = await openedStore();
    await expect(store.set("k", undefined)).rejects.toBeInstanceOf(TypeError);
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it("passes a failed save on", async () => {
    const store = await openedStore();
    invokeMock.mockRejectedValueOnce("create folder /x: Permission denied");
    await expect(store.save()).rejects.toBe("create folder /x: Permission denied");
  });

  it("closes its resource", async () => {
    const store = await openedStore(9);
    invokeMock.mockResolvedValueOnce(null);
    await store.close();
    expect(invokeMock.mock.calls).toEqual([["plugin:resources|close", { rid: 9 }]]);
  });
});

describe("openUrl", () => {
  it("asks the opener plugin and passes its refusal on", async () => {
    invokeMock.mockResolvedValueOnce(null);
    await openUrl("https://github.com/acme/app");
    expect(invokeMock.mock.calls).toEqual([["plugin:opener|open", { url: "https://github.com/acme/app" }]]);
    invokeMock.mockRejectedValueOnce("Only http and https URLs can be opened, not file:.");
    await expect(openUrl("file:///etc/passwd")).rejects.toMatch("file:");
  });
});
