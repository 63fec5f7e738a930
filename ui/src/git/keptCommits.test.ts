import { describe, expect, it, vi } from "vitest";
import type { InvokeCommand } from "@/lib/invokeCommand";
import type { KeptEntry } from "./gitTypes";
import { bringBackKept, type KeptProject } from "./keptCommits";
import { filesOutsideProjects, inFolder, keptForProject, projectsTouched } from "./keptLogic";
import { draftsFromCommits } from "@/locale/commitDrafts";

vi.mock("@/locale/commitDrafts", () => ({ draftsFromCommits: vi.fn() }));

const project = (name: string, localesDir: string): KeptProject => ({
  name,
  localesDir,
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: false, suffixes: [] },
});
const web = project("web", "locales/");
const docs = project("docs", "./docs/locales");
const PROJECTS = [web, docs];

const entry = (files: string[], over: Partial<KeptEntry> = {}): KeptEntry => ({
  ref: "refs/tolvane/kept/tr/de/c1",
  branch: "tr/de",
  sha: "c1",
  author: "A",
  authorEmail: "a@x",
  date: "2024-01-02T03:04:05+00:00",
  subject: "s",
  files,
  mine: true,
  ...over,
});

describe("which projects a kept commit touches", () => {
  it.each([
    { name: "a file of one project", files: ["locales/de/a.json"], touched: ["web"], other: [] },
    { name: "files of both, in the configuration's order", files: ["docs/locales/de/g.json", "locales/de/a.json"], touched: ["web", "docs"], other: [] },
    { name: "a folder whose name only begins like the project's", files: ["locales-old/de/a.json"], touched: [], other: ["locales-old/de/a.json"] },
    { name: "a file outside every project is named", files: ["README.md", "locales/en/a.json"], touched: ["web"], other: ["README.md"] },
    { name: "a commit that changed no file", files: [], touched: [], other: [] },
  ])("$name", ({ files, touched, other }) => {
    expect(projectsTouched(entry(files), PROJECTS).map((p) => p.name)).toEqual(touched);
    expect(filesOutsideProjects(entry(files), PROJECTS)).toEqual(other);
  });

  it("a project at the repository's root holds every file", () => {
    expect(inFolder("a/b.json", "")).toBe(true);
    expect(inFolder("a/b.json", ".")).toBe(true);
  });

  it("each project's editor lists the commits touching it, and an unknown project none", () => {
    const both = entry(["locales/de/a.json", "docs/locales/de/g.json"], { ref: "r-both" });
    const webOnly = entry(["locales/fr/a.json"], { ref: "r-web" });
    expect(keptForProject([both, webOnly], PROJECTS, "web").map((e) => e.ref)).toEqual(["r-both", "r-web"]);
    expect(keptForProject([both, webOnly], PROJECTS, "docs").map((e) => e.ref)).toEqual(["r-both"]);
    expect(keptForProject([both, webOnly], PROJECTS, "gone")).toEqual([]);
  });
});

describe("bringBackKept", () => {
  const translations = (text: string) => ({ drafts: [{ key: `de::common:${text}`, text, base: "" }], deletions: [] });

  function backEnd() {
    const calls: string[] = [];
    const call = (async (name: string, args: Record<string, string>) => {
      calls.push(`${name} ${args.ref}`);
      return null;
    }) as unknown as InvokeCommand;
    return { calls, call };
  }

  it("brings every project it touches back on its branch, then ends only its ref", async () => {
    vi.mocked(draftsFromCommits).mockImplementation(async (_repo, p) => translations(p.localesDir));
    const { calls, call } = backEnd();
    const placed: unknown[] = [];
    const done = await bringBackKept("/r", entry(["locales/de/a.json", "docs/locales/de/g.json", "notes.txt"]), PROJECTS, async (...args) => void placed.push(args), call);
    expect(done).toEqual({ projects: ["web", "docs"], otherFiles: ["notes.txt"] });
    expect(placed).toEqual([
      ["web", "tr/de", translations("locales/")],
      ["docs", "tr/de", translations("./docs/locales")],
    ]);
    expect(vi.mocked(draftsFromCommits).mock.calls.map((c) => c[2])).toEqual([["c1"], ["c1"]]);
    expect(calls).toEqual(["discard_kept_commit refs/tolvane/kept/tr/de/c1"]);
  });

  it("a read that fails keeps the ref, so a second try loses nothing", async () => {
    vi.mocked(draftsFromCommits).mockReset();
    vi.mocked(draftsFromCommits).mockResolvedValueOnce(translations("a")).mockRejectedValueOnce({ kind: "process", command: "git", exit_code: 1, stderr_summary: "fatal: x" });
    const { calls, call } = backEnd();
    await expect(bringBackKept("/r", entry(["locales/de/a.json", "docs/locales/de/g.json"]), PROJECTS, async () => {}, call)).rejects.toMatchObject({ kind: "process" });
    expect(calls).toEqual([]);
  });
});
