import { isInsideAppShell, openExternalUrl } from "./externalLinks";

describe("openExternalUrl", () => {
  it("openExternalUrl outside the shell returns false without trying", async () => {
    expect(isInsideAppShell()).toBe(false);
    expect(await openExternalUrl("https://example.invalid/")).toBe(false);
  });

  it("openExternalUrl inside the shell asks the opener, false when it refuses", async () => {
    const invoke = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce("refused");
    window.__TOLVANE_IPC__ = { invoke, registerChannel: vi.fn(), unregisterChannel: vi.fn() };
    try {
      expect(await openExternalUrl("https://example.invalid/a")).toBe(true);
      expect(await openExternalUrl("https://example.invalid/b")).toBe(false);
      expect(invoke).toHaveBeenCalledWith("plugin:opener|open", { url: "https://example.invalid/a" });
    } finally {
      delete window.__TOLVANE_IPC__;
    }
  });
});
