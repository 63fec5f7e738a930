import { act, render, screen } from "@testing-library/react";
import { NewerSettingsError } from "./normalize";
import { freshDefaultSettings, type AppSettings, type ManagedCloneRecord } from "./schema";
import { createSettingsStore, firstRetryMs, longestRetryMs, upsertManagedClone, type SettingsStoreFile } from "./settingsStore";
import { SettingsWriteWarning } from "./SettingsWriteWarning";
import { useSettingOf } from "./useSetting";
import { cloneRecord } from "@/test-support/cloneRecord";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

/** An in-memory store file that records every call and can be told to fail or stall. */
class FakeStore implements SettingsStoreFile {
  data = new Map<string, unknown>();
  saved: unknown[] = [];
  calls: string[] = [];
  failing = new Set<string>();
  failingOnce = new Set<string>();
  setDelays: number[] = [];

  constructor(initial: Record<string, unknown> = {}) {
    for (const [k, v] of Object.entries(initial)) this.data.set(k, v);
  }
  private check(op: string) {
    this.calls.push(op);
    if (this.failing.has(op) || this.failingOnce.delete(op)) throw new Error(`${op} failed`);
  }
  async get(key: string) {
    this.check(`get ${key}`);
    return this.data.get(key);
  }
  async set(key: string, value: unknown) {
    const delay = this.setDelays.shift() ?? 0;
    if (delay > 0) await new Promise((r) => setTimeout(r, delay));
    this.check(`set ${key}`);
    this.data.set(key, value);
  }
  async delete(key: string) {
    this.check(`delete ${key}`);
    return this.data.delete(key);
  }
  async save() {
    this.check("save");
    this.saved.push(structuredClone(this.data.get("root")));
  }
}

const clone = cloneRecord;

function setup(initial: Record<string, unknown> = {}) {
  const file = new FakeStore(initial);
  const open = vi.fn(async () => file);
  return { file, open, store: createSettingsStore(open) };
}

describe("settingsStore loading", () => {
  it("writes the defaults back on first start and leaves translationsConfigs alone", async () => {
    const { file, store } = setup({ translationsConfigs: { "/r": {} } });
    await expect(store.ready()).resolves.toEqual(freshDefaultSettings());
    expect(file.calls).toEqual(["get root", "set root", "save"]);
    expect(file.data.get("translationsConfigs")).toEqual({ "/r": {} });
  });

  it.each<[string, unknown]>([
    ["no schema version", { aiChatOpen: true }],
    ["schema version 2", { schemaVersion: 2, managedClones: [] }],
  ])("migrates %s and drops every local configuration", async (_label, root) => {
    const { file, store } = setup({ root, translationsConfigs: { "/r": {} } });
    const settings = await store.ready();
    expect(settings).toEqual(freshDefaultSettings());
    expect(file.data.has("translationsConfigs")).toBe(false);
    expect(file.saved).toEqual([settings]);
  });

  it("refuses settings from a newer app without writing anything", async () => {
    const root = { schemaVersion: 4, managedClones: [clone("a", "b")], somethingNew: 1 };
    const { file, store } = setup({ root, translationsConfigs: { "/r": {} } });
    await expect(store.ready()).rejects.toBeInstanceOf(NewerSettingsError);
    expect(file.calls).toEqual(["get root"]);
    expect(file.data.get("root")).toBe(root);
    expect(file.data.get("translationsConfigs")).toEqual({ "/r": {} });
    // A later direct save must not overwrite them either.
    await expect(store.saveSettings(freshDefaultSettings())).rejects.toBeInstanceOf(NewerSettingsError);
    expect(file.data.get("root")).toBe(root);
    expect(() => store.getSettings()).toThrow("settingsStore.ready() must resolve before getSettings()");
  });

  it.each(["get root", "delete translationsConfigs"])(
    "rejects ready when the store fails at %s",
    async (op) => {
      const { file, store } = setup({ root: { schemaVersion: 1 } });
      file.failing.add(op);
      await expect(store.ready()).rejects.toThrow(`${op} failed`);
    },
  );

  it("rejects ready when the store cannot be opened", async () => {
    const store = createSettingsStore(() => Promise.reject("parse store file: syntax error"));
    await expect(store.ready()).rejects.toBe("parse store file: syntax error");
  });

  it("loads once for every caller, also after a failure", async () => {
    const { file, open, store } = setup();
    const [a, b] = await Promise.all([store.ready(), store.ready()]);
    expect(a).toBe(b);
    expect(store.ready()).toBe(store.ready());
    expect(open).toHaveBeenCalledTimes(1);
    expect(file.saved).toHaveLength(1);

    const failing = setup();
    failing.file.failing.add("get root");
    const first = failing.store.ready();
    await expect(first).rejects.toThrow();
    expect(failing.store.ready()).toBe(first);
  });
});

describe("settingsStore access", () => {
  it.each<[string, (s: ReturnType<typeof createSettingsStore>) => unknown, string]>([
    ["getSettings", (s) => s.getSettings(), "settingsStore.ready() must resolve before getSettings()"],
    [
      "updateCachedSettings",
      (s) => s.updateCachedSettings((x) => x),
      "settingsStore.ready() must resolve before updateCachedSettings()",
    ],
  ])("%s throws before the load", (_label, call, message) => {
    const { store } = setup();
    expect(() => call(store)).toThrow(message);
  });

  it("saveSettings replaces, writes, saves and then notifies in subscription order", async () => {
    const { file, store } = setup();
    await store.ready();
    const seen: string[] = [];
    const first = (s: AppSettings) => seen.push(`first ${s.aiChatWidth} ${file.saved.length}`);
    store.subscribeSettings(first);
    store.subscribeSettings(first);
    const unsubscribe = store.subscribeSettings((s) => seen.push(`second ${s.aiChatWidth}`));
    const next = { ...store.getSettings(), aiChatWidth: 500 };
    await store.saveSettings(next);
    expect(store.getSettings()).toBe(next);
    expect(file.data.get("root")).toBe(next);
    expect(seen).toEqual(["first 500 2", "second 500"]);
    unsubscribe();
    await store.saveSettings({ ...next, aiChatWidth: 600 });
    expect(seen).toEqual(["first 500 2", "second 500", "first 600 3"]);
  });

  it("a failed save rejects, keeps the new object in memory and notifies nobody", async () => {
    const { file, store } = setup();
    await store.ready();
    const listener = vi.fn();
    store.subscribeSettings(listener);
    file.failing.add("save");
    const next = { ...store.getSettings(), aiChatOpen: true };
    await expect(store.saveSettings(next)).rejects.toThrow("save failed");
    expect(store.getSettings()).toBe(next);
    expect(listener).not.toHaveBeenCalled();
  });

  it("saves asked for while a write runs collapse into one write of the newest object, in order", async () => {
    const { file, store } = setup();
    await store.ready();
    file.setDelays = [30, 0];
    const first = store.saveSettings({ ...store.getSettings(), aiChatWidth: 401 });
    await Promise.resolve();
    const later = [402, 403].map((w) => store.saveSettings({ ...store.getSettings(), aiChatWidth: w }));
    expect(store.getSettings().aiChatWidth).toBe(403);
    await Promise.all([first, ...later]);
    expect((file.data.get("root") as AppSettings).aiChatWidth).toBe(403);
    expect(file.saved.slice(1).map((s) => (s as AppSettings).aiChatWidth)).toEqual([401, 403]);
  });

  it("a thousand saves in one task are one write", async () => {
    const { file, store } = setup();
    await store.ready();
    const saves = [];
    for (let w = 0; w < 1000; w++) saves.push(store.saveSettings({ ...store.getSettings(), aiChatWidth: w }));
    await Promise.all(saves);
    expect(file.saved.slice(1).map((s) => (s as AppSettings).aiChatWidth)).toEqual([999]);
  });

  it("a failed save does not stop the saves queued after it", async () => {
    const { file, store } = setup();
    await store.ready();
    file.failingOnce.add("set root");
    file.setDelays = [20];
    const failed = store.saveSettings({ ...store.getSettings(), aiChatWidth: 1 });
    await Promise.resolve();
    const later = store.saveSettings({ ...store.getSettings(), aiChatWidth: 2 });
    await expect(failed).rejects.toThrow("set root failed");
    await expect(later).resolves.toBeUndefined();
    expect((file.data.get("root") as AppSettings).aiChatWidth).toBe(2);
  });

  it("updateCachedSettings notifies only for a new object and never writes", async () => {
    const { file, store } = setup();
    const before = await store.ready();
    const listener = vi.fn();
    store.subscribeSettings(listener);
    expect(store.updateCachedSettings((s) => s)).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    const after = store.updateCachedSettings((s) => ({ ...s, aiChatOpen: true }));
    expect(listener).toHaveBeenCalledWith(after);
    expect(store.getSettings()).toBe(after);
    expect(file.saved).toHaveLength(1);
  });

  it("updateSettings waits for the load and writes even an unchanged object", async () => {
    const { file, store } = setup();
    const result = await store.updateSettings((s) => s);
    expect(result).toBe(store.getSettings());
    expect(file.saved).toHaveLength(2);
  });
});

describe("a failing settings write", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each(["set root", "save"])(
    "at the start's write-back (%s) still starts, with the settings read, and is retried",
    async (op) => {
      vi.useFakeTimers();
      const root = { ...freshDefaultSettings(), aiChatWidth: 555 };
      const { file, store } = setup({ root });
      file.failing.add(op);
      await expect(store.ready()).resolves.toEqual(root);
      expect(store.writeFailure()).toBe(`${op} failed`);
      file.failing.clear();
      await act(() => vi.advanceTimersByTimeAsync(firstRetryMs));
      expect(store.writeFailure()).toBeNull();
      expect(file.saved.at(-1)).toEqual(root);
    },
  );

  it("shows a lasting warning with the reason, retries ever more slowly, and goes once a write lands", async () => {
    vi.useFakeTimers();
    const { file, store } = setup();
    await store.ready();
    render(<SettingsWriteWarning store={store} />);
    expect(screen.queryByRole("alert")).toBeNull();
    const reason = "replace store file /data/settings.json: No space left on device";
    vi.spyOn(file, "save").mockRejectedValue(reason);
    const draft = { ...store.getSettings(), editorDrafts: { "/r::main::web": { "en::common:hi": "Hi" } } };
    await act(() => expect(store.saveSettings(draft)).rejects.toBe(reason));
    expect(screen.getByRole("alert").textContent).toContain(`Settings are not being saved: ${reason}`);

    // Each retry writes the object in memory; the wait doubles up to its limit.
    const attempts = () => vi.mocked(file.save).mock.calls.length;
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = attempts();
      let waited = 0;
      while (attempts() === before) {
        await act(() => vi.advanceTimersByTimeAsync(250));
        waited += 250;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000].map((ms) => Math.min(ms, longestRetryMs)));
    expect(screen.getByRole("alert")).toBeTruthy();

    vi.mocked(file.save).mockRestore();
    await act(() => vi.advanceTimersByTimeAsync(longestRetryMs));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(file.saved.at(-1)).toEqual(draft);
    // Written: no further retries.
    const saves = file.saved.length;
    await act(() => vi.advanceTimersByTimeAsync(longestRetryMs * 2));
    expect(file.saved).toHaveLength(saves);
  });

  it("settled waits for every write asked for so far, also those asked for while waiting", async () => {
    const { file, store } = setup();
    await store.ready();
    file.setDelays = [20, 20];
    void store.saveSettings({ ...store.getSettings(), aiChatWidth: 401 });
    const waiting = store.settled().then(() => (file.data.get("root") as AppSettings).aiChatWidth);
    await new Promise((r) => setTimeout(r, 5));
    void store.saveSettings({ ...store.getSettings(), aiChatWidth: 402 });
    await expect(waiting).resolves.toBe(402);
  });
});

describe("upsertManagedClone", () => {
  it.each<[string, ManagedCloneRecord[], ManagedCloneRecord, string[]]>([
    ["into an empty list", [], clone("acme", "app"), ["acme/app"]],
    [
      "replaces the same clone in any letter case and moves it first",
      [clone("x", "y"), clone("Acme", "App"), clone("z", "w")],
      clone("acme", "app"),
      ["acme/app", "x/y", "z/w"],
    ],
    [
      "keeps a clone whose name only shares a prefix",
      [clone("acme", "app-2")],
      clone("acme", "app"),
      ["acme/app", "acme/app-2"],
    ],
  ])("%s", (_label, list, record, expected) => {
    const result = upsertManagedClone(list, record);
    expect(result.map((r) => r.displayName)).toEqual(expected);
    expect(result[0]).toBe(record);
  });
});

describe("useSetting", () => {
  it("re-renders when its field's identity changes and not for other fields", async () => {
    const { store } = setup();
    await store.ready();
    const renders: number[] = [];
    function Width() {
      const width = useSettingOf(store, "aiChatWidth");
      renders.push(width);
      return <span>{width}</span>;
    }
    const view = render(<Width />);
    expect(view.container.textContent).toBe("380");
    act(() => {
      store.updateCachedSettings((s) => ({ ...s, aiChatOpen: true }));
    });
    expect(renders).toEqual([380]);
    await act(() => store.saveSettings({ ...store.getSettings(), aiChatWidth: 420 }));
    expect(view.container.textContent).toBe("420");
    expect(renders).toEqual([380, 420]);
  });
});
