import { describe, expect, it, vi } from "vitest";
import { fetchLocaleLayouts } from "@/config/configCommands";
import {
  deriveProjectName,
  discoverLocaleLayouts,
  discoveryExcludedNames,
  emptyScanFindings,
  pickSourceLanguage,
  repoBasenameOf,
  slugify,
  type DirEntry,
  type DiscoveryResult,
} from "./layoutInference";

const dir = (path: string, jsonFileCount: number, childDirNames: string[] = []): DirEntry => ({
  path,
  depth: path === "" ? 0 : path.split("/").length,
  jsonFileCount,
  childDirNames,
});

const result = (entries: DirEntry[], truncationReason: DiscoveryResult["truncationReason"] = "none"): DiscoveryResult => ({
  entries,
  truncated: truncationReason !== "none",
  truncationReason,
});

describe("pickSourceLanguage", () => {
  const langs = (...pairs: [string, number][]) => pairs.map(([name, count]) => ({ name, count }));
  it.each<[string, ReturnType<typeof langs>, string]>([
    ["en wins a tie", langs(["de", 2], ["en", 2]), "en"],
    ["the most files win over en", langs(["de", 3], ["en", 1]), "de"],
    ["first English variant in code-unit order", langs(["en-US", 2], ["en-GB", 2]), "en-GB"],
    ["English variant beats others in a tie", langs(["de", 2], ["en-AU", 2]), "en-AU"],
    ["upper-case EN is no English variant", langs(["EN-gb", 2], ["de", 2]), "EN-gb"],
    ["otherwise code-unit order", langs(["fr", 4], ["pt-BR", 4]), "fr"],
    ["upper case sorts before lower case", langs(["de", 1], ["Fr", 1]), "Fr"],
    ["all empty: the first in code-unit order", langs(["it", 0], ["de", 0]), "de"],
  ])("%s", (_label, languages, expected) => {
    expect(pickSourceLanguage(languages)).toBe(expected);
  });
});

describe("project names", () => {
  it.each<[string, string]>([
    ["My App", "my-app"],
    ["  --Hello__World--  ", "hello-world"],
    ["Ünïcode Straße", "n-code-stra-e"],
    ["___", ""],
    ["v2.0", "v2-0"],
  ])("slug of %j is %j", (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });

  it.each<[string, string, string]>([
    ["apps/web/public/locales", "repo", "web"],
    ["packages/ui/translations", "repo", "ui"],
    ["src/i18n", "My App", "my-app"],
    ["locales", "___", "project"],
    ["locales", "Shop", "shop"],
    ["app/src/assets/static/resources/public/locales", "Shop", "shop"],
    ["apps/Admin Panel/src/locales", "repo", "admin-panel"],
    ["apps/web/lang", "repo", "lang"],
    ["apps/___/locales", "Site", "site"],
    ["apps/___/locales", "!!", "project"],
    ["", "Repo", "repo"],
    ["/locales/", "Repo", "repo"],
    ["Locales", "repo", "locales"],
  ])("%j in %j gives %j", (localesDir, repoBasename, name) => {
    expect(deriveProjectName(localesDir, repoBasename)).toBe(name);
  });

  it.each<[string, string]>([
    ["/home/me/repos/acme/web", "web"],
    ["/home/me/repos/acme/web/", "web"],
    ["C:\\repos\\acme\\shop", "shop"],
    ["relative", "relative"],
    ["///", "///"],
  ])("basename of %j is %j", (path, base) => {
    expect(repoBasenameOf(path)).toBe(base);
  });
});

describe("discoverLocaleLayouts", () => {
  it("proposes a locales folder with its languages and reports a non-language sibling", () => {
    const found = discoverLocaleLayouts(
      result([
        dir("", 0, ["locales"]),
        dir("locales", 0, ["_common", "de", "en"]),
        dir("locales/_common", 1),
        dir("locales/de", 2),
        dir("locales/en", 2),
      ]),
      { repoBasename: "shop" },
    );
    expect(found).toEqual({
      candidates: [
        {
          localesDir: "locales",
          languages: ["de", "en"],
          sourceLanguage: "en",
          suggestedName: "shop",
          fileCount: 4,
          unsupportedSiblings: ["_common"],
          nestedFolders: [],
        },
      ],
      unsupportedLayouts: [{ path: "locales/_common", reason: "non_language_sibling" }],
      truncated: false,
      truncationReason: "none",
    });
  });

  it("counts a language folder without an entry as a language with no files", () => {
    const found = discoverLocaleLayouts(
      result([dir("i18n", 0, ["en", "fr"]), dir("i18n/en", 3)], "depth"),
      { repoBasename: "r" },
    );
    expect(found.candidates[0]).toMatchObject({ languages: ["en", "fr"], fileCount: 3, unsupportedSiblings: [] });
    expect(found.unsupportedLayouts).toEqual([]);
    expect(found.truncated).toBe(true);
    expect(found.truncationReason).toBe("depth");
  });

  it("reads a Docusaurus-like tree: tags with _ and three parts are languages, base and subfolders are named", () => {
    const found = discoverLocaleLayouts(
      result([
        dir("", 0, ["i18n"]),
        dir("i18n", 0, ["base", "en", "pt_BR", "zh-Hant-TW"]),
        dir("i18n/base", 2),
        dir("i18n/en", 1, ["docusaurus-theme-classic", "empty"]),
        dir("i18n/pt_BR", 1, ["docusaurus-plugin-content-docs"]),
        dir("i18n/zh-Hant-TW", 1),
        dir("i18n/en/docusaurus-theme-classic", 2),
        dir("i18n/en/empty", 0),
        dir("i18n/pt_BR/docusaurus-plugin-content-docs", 0, ["current"]),
        dir("i18n/pt_BR/docusaurus-plugin-content-docs/current", 4),
      ]),
      { repoBasename: "site" },
    );
    expect(found.candidates).toEqual([
      {
        localesDir: "i18n",
        languages: ["en", "pt_BR", "zh-Hant-TW"],
        sourceLanguage: "en",
        suggestedName: "site",
        fileCount: 3,
        unsupportedSiblings: ["base"],
        nestedFolders: [
          { path: "en/docusaurus-theme-classic", jsonFileCount: 2 },
          { path: "pt_BR/docusaurus-plugin-content-docs/current", jsonFileCount: 4 },
        ],
      },
    ]);
    expect(found.unsupportedLayouts).toEqual([{ path: "i18n/base", reason: "non_language_sibling" }]);
  });

  it("sorts languages with the locale-aware comparison", () => {
    const found = discoverLocaleLayouts(
      result([dir("locales", 0, ["Zh", "de", "en"]), dir("locales/Zh", 1), dir("locales/de", 1), dir("locales/en", 1)]),
      { repoBasename: "r" },
    );
    expect(found.candidates[0].languages).toEqual(["de", "en", "Zh"]);
  });

  it.each<[string, DirEntry[], { candidates: number; reports: { path: string; reason: string }[] }]>([
    [
      "language folders without JSON files: nothing at all",
      [dir("i18n", 0, ["de", "en", "_x"]), dir("i18n/de", 0), dir("i18n/en", 0)],
      { candidates: 0, reports: [] },
    ],
    [
      "flat files in a locales folder: unsupported layout",
      [dir("locales", 1)],
      { candidates: 0, reports: [{ path: "locales", reason: "unsupported_layout" }] },
    ],
    [
      "flat files beside non-language folders: no language folder",
      [dir("locales", 2, ["_shared"])],
      { candidates: 0, reports: [{ path: "locales", reason: "no_language_folder" }] },
    ],
    [
      "only folders that are no language: no language folder",
      [dir("i18n", 0, ["base", "shared"]), dir("i18n/base", 3)],
      { candidates: 0, reports: [{ path: "i18n", reason: "no_language_folder" }] },
    ],
    ["an empty locales folder: nothing", [dir("locales", 0)], { candidates: 0, reports: [] }],
    [
      "a folder not named as a locales folder: nothing",
      [dir("lang", 0, ["en"]), dir("lang/en", 3), dir("Locales", 0, ["en"]), dir("Locales/en", 1)],
      { candidates: 0, reports: [] },
    ],
    ["the root never qualifies", [dir("", 2, ["en"]), dir("en", 2)], { candidates: 0, reports: [] }],
  ])("%s", (_label, entries, expected) => {
    const found = discoverLocaleLayouts(result(entries), { repoBasename: "r" });
    expect(found.candidates).toHaveLength(expected.candidates);
    expect(found.unsupportedLayouts).toEqual(expected.reports);
  });

  it("orders candidates by file count, then folder", () => {
    const entries = [
      dir("", 0, ["b", "a", "c"]),
      dir("b/locales", 0, ["en"]),
      dir("b/locales/en", 10),
      dir("a/locales", 0, ["en"]),
      dir("a/locales/en", 10),
      dir("c/translations", 0, ["de", "en"]),
      dir("c/translations/de", 6),
      dir("c/translations/en", 6),
    ];
    const found = discoverLocaleLayouts(result(entries), { repoBasename: "r" });
    expect(found.candidates.map((c) => [c.localesDir, c.fileCount])).toEqual([
      ["c/translations", 12],
      ["a/locales", 10],
      ["b/locales", 10],
    ]);
    expect(found.candidates.map((c) => c.suggestedName)).toEqual(["c", "a", "b"]);
  });

  it.each<[string, string[], string[]]>([
    ["two folders that both give web", ["apps/web/locales", "packages/web/src/locales"], ["web", "web-2"]],
    ["the root's folder and public/ both take the repository's name", ["locales", "public/locales"], ["r", "r-2"]],
    ["a suffix another folder already holds is passed over", ["a/web/locales", "b/web/locales", "web-2/locales"], ["web", "web-3", "web-2"]],
    ["three of one name", ["a/ui/locales", "b/ui/locales", "c/ui/locales"], ["ui", "ui-2", "ui-3"]],
  ])("proposes names of their own: %s", (_label, folders, names) => {
    // Equal file counts: the candidates keep the order of their folders.
    const entries = folders.flatMap((folder) => [dir(folder, 0, ["en"]), dir(`${folder}/en`, 1)]);
    const found = discoverLocaleLayouts(result(entries), { repoBasename: "r" });
    expect(found.candidates.map((c) => [c.localesDir, c.suggestedName])).toEqual(folders.map((folder, i) => [folder, names[i]]));
  });

  it("keeps reports in the order they were found", () => {
    const entries = [
      dir("b/locales", 0, ["en", "zz_1"]),
      dir("b/locales/en", 1),
      dir("a/locales", 3),
      dir("c/locales", 0, ["en", "x_2", "y_3"]),
      dir("c/locales/en", 5),
    ];
    const found = discoverLocaleLayouts(result(entries), { repoBasename: "r" });
    expect(found.unsupportedLayouts.map((r) => r.path)).toEqual([
      "b/locales/zz_1",
      "a/locales",
      "c/locales/x_2",
      "c/locales/y_3",
    ]);
  });
});

describe("emptyScanFindings", () => {
  it.each<[string, DiscoveryResult, ReturnType<typeof emptyScanFindings>]>([
    ["one file per language", result([dir("", 0, ["locales"]), dir("locales", 2)]), [{ kind: "one-file-per-language", path: "locales" }]],
    ["folders that are no language", result([dir("i18n", 0, ["base"]), dir("i18n/base", 1)]), [{ kind: "no-language-folder", path: "i18n" }]],
    ["a scan out of time", result([dir("", 0, ["a"])], "timeout"), [{ kind: "stopped", reason: "timeout" }]],
    [
      "a flat folder seen before the limit",
      result([dir("locales", 1)], "entry_cap"),
      [
        { kind: "one-file-per-language", path: "locales" },
        { kind: "stopped", reason: "entry_cap" },
      ],
    ],
    ["nothing at all", result([dir("", 0, ["src"]), dir("src", 3)]), [{ kind: "nothing" }]],
  ])("%s", (_label, scan, expected) => {
    expect(emptyScanFindings(discoverLocaleLayouts(scan, { repoBasename: "r" }))).toEqual(expected);
  });
});

describe("fetchLocaleLayouts", () => {
  it("sends a fresh copy of the excluded names and names projects after the repository folder", async () => {
    const sent: unknown[] = [];
    const call = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      expect(name).toBe("list_locale_layout_candidates");
      sent.push(args);
      return result([dir("", 0, ["locales"]), dir("locales", 0, ["en"]), dir("locales/en", 1)]);
    }) as unknown as <T>(name: string, args?: Record<string, unknown>) => Promise<T>;
    const found = await fetchLocaleLayouts("/data/repos/acme/Web Shop", call);
    expect(sent).toEqual([
      {
        repoPath: "/data/repos/acme/Web Shop",
        excludedNames: [
          "node_modules",
          "dist",
          "build",
          "out",
          "target",
          "venv",
          "__pycache__",
          "coverage",
          "vendor",
          "Pods",
          "DerivedData",
        ],
      },
    ]);
    expect((sent[0] as { excludedNames: string[] }).excludedNames).not.toBe(discoveryExcludedNames);
    expect(found.candidates.map((c) => c.suggestedName)).toEqual(["web-shop"]);
  });

  it("rejects with the command's error", async () => {
    const failure = { kind: "process", command: "list_locale_layout_candidates", exit_code: null, stderr_summary: "x" };
    const call = (async () => {
      throw failure;
    }) as <T>(name: string, args?: Record<string, unknown>) => Promise<T>;
    await expect(fetchLocaleLayouts("/r", call)).rejects.toBe(failure);
  });
});
