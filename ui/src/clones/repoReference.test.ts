import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { GITHUB_HOST } from "@/lib/github";
import { formatByteSize, parseRepoReference } from "./repoReference";

const ok = (owner: string, name: string) => ({ owner, name, sourceUrl: `https://github.com/${owner}/${name}` });
const malformed = { error: "malformed" };
const unsupported = { error: "unsupported_host" };

describe("parseRepoReference", () => {
  it.each<[string, object]>([
    ["acme/widgets", ok("acme", "widgets")],
    ["  acme/widgets \n", ok("acme", "widgets")],
    ["Acme/My.Repo_1", ok("Acme", "My.Repo_1")],
    ["acme/widgets/extra", malformed],
    ["widgets", malformed],
    ["", malformed],
    ["   ", malformed],
    ["acme/wid gets", malformed],
    ["https://github.com/acme/widgets", ok("acme", "widgets")],
    ["https://github.com/acme/widgets/", ok("acme", "widgets")],
    ["https://github.com/acme/widgets.git/", ok("acme", "widgets")],
    ["https://github.com/acme/widgets.git", ok("acme", "widgets")],
    // As a browser shows them: pages below the repository, queries, fragments, any letter case, no scheme.
    ["https://github.com/acme/widgets/tree/main/sub", ok("acme", "widgets")],
    ["https://github.com/acme/widgets/blob/main/locales/en/common.json", ok("acme", "widgets")],
    ["https://github.com/acme/widgets/pulls", ok("acme", "widgets")],
    ["https://github.com/acme/widgets?tab=readme-ov-file", ok("acme", "widgets")],
    ["https://github.com/acme/widgets#readme", ok("acme", "widgets")],
    ["https://github.com/acme/site/tree/main/x?tab=readme-ov-file#readme", ok("acme", "site")],
    ["https://github.com/acme/widgets.git?x=1", ok("acme", "widgets")],
    ["github.com/acme/widgets", ok("acme", "widgets")],
    ["github.com/acme/widgets/tree/main?tab=x#y", ok("acme", "widgets")],
    ["www.github.com/acme/widgets", ok("acme", "widgets")],
    ["https://www.github.com/acme/widgets", ok("acme", "widgets")],
    ["HTTPS://GITHUB.COM/acme/widgets", ok("acme", "widgets")],
    ["https://GitHub.com/O/R", ok("O", "R")],
    ["git@GitHub.com:acme/widgets.git", ok("acme", "widgets")],
    ["github.com/acme", malformed],
    ["github.com", malformed],
    ["https://github.com/acme?tab=repositories", malformed],
    ["https://github.com/acme/wid+gets/tree/main", malformed],
    ["gitlab.com/acme/widgets", unsupported],
    ["https://gitlab.com/acme/widgets?tab=readme", unsupported],
    ["github.com:443/acme/widgets", unsupported],
    ["notgithub.com/acme/widgets", unsupported],
    ["github.com.evil.example/acme/widgets", unsupported],
    ["https://github.com", malformed],
    ["http://github.com/acme/widgets", malformed],
    ["https://me@github.com/acme/widgets", malformed],
    ["https://github.com:443/acme/widgets", unsupported],
    ["https://gitlab.com/acme/widgets", unsupported],
    ["ftp://github.com/acme/widgets", malformed],
    ["ssh://git@github.com/acme/widgets.git", ok("acme", "widgets")],
    ["ssh://me@github.com/acme/widgets.git", malformed],
    ["ssh://git@gitlab.com/acme/widgets.git", unsupported],
    ["git@github.com:acme/widgets.git", ok("acme", "widgets")],
    ["git@gitlab.com:acme/widgets.git", unsupported],
    ["git@github.com", malformed],
    ["-acme/widgets", malformed],
    [`${"a".repeat(40)}/widgets`, malformed],
    [`${"a".repeat(39)}/${"b".repeat(100)}`, ok("a".repeat(39), "b".repeat(100))],
    [`acme/${"b".repeat(101)}`, malformed],
    ["acme/wid+gets", malformed],
    ["acme/.", malformed],
    ["acme/..", malformed],
    ["acme/...git", malformed],
    ["\u212Acme/widgets", malformed],
  ])("%j", (text, expected) => {
    expect(parseRepoReference(text)).toStrictEqual(expected);
  });
});

describe("formatByteSize", () => {
  it.each<[number | null, boolean, string]>([
    [1536, true, "…"],
    [null, false, "size unknown"],
    [0, false, "0 B"],
    [1023, false, "1023 B"],
    [1024, false, "1.0 KB"],
    [1536, false, "1.5 KB"],
    [1024 ** 2 - 1, false, "1024.0 KB"],
    [5 * 1024 ** 2 + 1024 ** 2 / 4, false, "5.3 MB"],
    [2 * 1024 ** 3, false, "2.00 GB"],
    [1.5 * 1024 ** 4, false, "1536.00 GB"],
  ])("%s bytes, loading %s → %s", (bytes, loading, expected) => {
    expect(formatByteSize(bytes, loading)).toBe(expected);
  });
});

describe("GITHUB_HOST", () => {
  it("is the back end's host", () => {
    const header = readFileSync(resolve(process.cwd(), "../src/repos/env.h"), "utf8");
    expect(header).toContain(`kGithubHost = "${GITHUB_HOST}";`);
  });
});
