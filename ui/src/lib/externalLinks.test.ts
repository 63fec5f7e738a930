import { isInsideAppShell, openExternalUrl, webAddressParts } from "./externalLinks";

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

describe("webAddressParts", () => {
  it.each([
    ["a plain address", "https://docs.example.com/x", "docs.example.com", null],
    ["a host written before @", "https://docs.example.com@evil.example/x", "evil.example", "docs.example.com"],
    ["a user and password before @", "https://a:b@evil.example:8443/", "evil.example:8443", "a:b"],
    ["an encoded @ in the user part", "https://docs.example.com%40x@evil.example/", "evil.example", "docs.example.com@x"],
    ["a look-alike host in its ASCII form", "https://exаmple.com/", "xn--exmple-4nf.com", null],
    ["an @ in the path is not before the host", "https://example.com/a@b", "example.com", null],
    ["a broken escape before @ stays as written", "https://a%E0@evil.example/", "evil.example", "a%E0"],
    ["not an address", "https://", null, null],
  ])("%s", (_name, href, host, beforeAt) => {
    expect(webAddressParts(href)).toEqual({ host, beforeAt });
  });
});
