import { decodeRepoId, encodeRepoId } from "./repoId";

describe("encodeRepoId / decodeRepoId", () => {
  it.each<[string, string]>([
    ["/home/me/.local/share/io.brindlecot.tolvane/repos/acme/app", "L2hvbWUvbWUvLmxvY2FsL3NoYXJlL2lvLmJyaW5kbGVjb3QudG9sdmFuZS9yZXBvcy9hY21lL2FwcA"],
    ["/a", "L2E"],
    ["/ab", "L2Fi"],
    ["/Users/jörg/репо/日本", "L1VzZXJzL2rDtnJnL9GA0LXQv9C-L-aXpeacrA"],
    ["??>", "Pz8-"],
    ["???", "Pz8_"],
    ["", ""],
  ])("%s ⇄ %s", (path, id) => {
    expect(encodeRepoId(path)).toBe(id);
    expect(decodeRepoId(id)).toBe(path);
  });

  it.each<[string, string]>([
    ["standard alphabet plus", "Pz8+"],
    ["standard alphabet slash", "Pz8/"],
    ["padding", "L2E="],
    ["white space", "L2 E"],
    ["dot", "L2E."],
    ["impossible length", "L2EaB"],
    ["non-zero unused bits", "L2F"],
    ["invalid UTF-8 (lone continuation byte)", "gA"],
    ["invalid UTF-8 (truncated sequence)", "w"],
    ["invalid UTF-8 (encoded surrogate)", "7aCA"],
  ])("rejects %s: %s", (_label, id) => {
    expect(() => decodeRepoId(id)).toThrow(/Invalid repository id/);
  });
});
