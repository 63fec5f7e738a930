import { describe, expect, it } from "vitest";
import { GITHUB_HOST, buildBlameUrl, buildCompareUrl, type RemoteRef } from "./github";

const GH: RemoteRef = { host: GITHUB_HOST, owner: "acme", repo: "app" };

describe("buildCompareUrl", () => {
  const cases: { name: string; remote: RemoteRef | null; branch: string; base?: string | null; url: string | null }[] = [
    { name: "with a base", remote: GH, branch: "translations/main", base: "main", url: "https://github.com/acme/app/compare/main...translations%2Fmain?expand=1" },
    { name: "without a base", remote: GH, branch: "translations/de", url: "https://github.com/acme/app/compare/translations%2Fde?expand=1" },
    { name: "a base equal to the branch", remote: GH, branch: "x", base: "x", url: "https://github.com/acme/app/compare/x?expand=1" },
    { name: "another host", remote: { ...GH, host: "gitlab.com" }, branch: "x", url: null },
    { name: "no owner", remote: { ...GH, owner: "" }, branch: "x", url: null },
    { name: "no repo", remote: { ...GH, repo: "" }, branch: "x", url: null },
    { name: "no remote", remote: null, branch: "x", url: null },
  ];
  it.each(cases)("$name", ({ remote, branch, base, url }) => {
    expect(buildCompareUrl(remote, branch, base)).toBe(url);
  });
});

describe("buildBlameUrl", () => {
  const cases: { name: string; remote: RemoteRef | null; branch: string; filePath: string; url: string | null }[] = [
    { name: "plain", remote: GH, branch: "main", filePath: "loc/de/common.json", url: "https://github.com/acme/app/blame/main/loc/de/common.json" },
    { name: "a branch with '/' keeps it", remote: GH, branch: "translations/de", filePath: "a.json", url: "https://github.com/acme/app/blame/translations/de/a.json" },
    { name: "space and '#' in a file segment", remote: GH, branch: "main", filePath: "my loc/#de/a.json", url: "https://github.com/acme/app/blame/main/my%20loc/%23de/a.json" },
    { name: "'#' and '%' in the branch", remote: GH, branch: "fix/#1%", filePath: "a.json", url: "https://github.com/acme/app/blame/fix/%231%25/a.json" },
    { name: "another host", remote: { ...GH, host: "example.com" }, branch: "main", filePath: "a.json", url: null },
    { name: "owner unknown", remote: { ...GH, owner: "" }, branch: "main", filePath: "a.json", url: null },
  ];
  it.each(cases)("$name", ({ remote, branch, filePath, url }) => {
    expect(buildBlameUrl({ remote, branch, filePath })).toBe(url);
  });
});
