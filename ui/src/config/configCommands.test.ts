import { describe, expect, it, vi } from "vitest";
import { firstProjectName, loadTranslationsConfig, translationsConfigQueryKey } from "./configCommands";

const project = (name: string, format: Record<string, unknown> = {}) => ({
  name,
  localesDir: `apps/${name}/locales`,
  sourceLanguage: "en",
  format,
});

function caller(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  return vi.fn(async (name: string, args?: Record<string, unknown>) => {
    const answer = answers[name];
    if (!answer) throw new Error(`unexpected call ${name}`);
    return answer(args ?? {});
  }) as unknown as (<T>(name: string, args?: Record<string, unknown>) => Promise<T>) & ReturnType<typeof vi.fn>;
}

describe("loadTranslationsConfig", () => {
  it("fills missing line widths per project and leaves set ones alone", async () => {
    const call = caller({
      read_local_translations_config: () => JSON.stringify({ projects: [project("web"), project("api", { lineWidth: 90 }), project("docs")] }),
      read_formatter_configs: (args) => {
        if (args.localesDir === "apps/web/locales") return [{ path: ".prettierrc", contents: '{"printWidth":100}' }];
        throw { kind: "io", path: String(args.localesDir), message: "locales_dir must not escape the repo root" };
      },
    });
    const config = await loadTranslationsConfig("/r", call);
    expect(config.projects.map((p) => p.format.lineWidth)).toEqual([100, 90, undefined]);
    const asked = call.mock.calls.filter(([name]) => name === "read_formatter_configs").map(([, a]) => a);
    expect(asked).toEqual([
      { repoPath: "/r", localesDir: "apps/web/locales" },
      { repoPath: "/r", localesDir: "apps/docs/locales" },
    ]);
  });

  it("does not read formatter files when every project has a width", async () => {
    const call = caller({
      read_local_translations_config: () => JSON.stringify({ projects: [project("web", { lineWidth: 80 })] }),
    });
    await loadTranslationsConfig("/r", call);
    expect(call).toHaveBeenCalledTimes(1);
  });

  it("throws config_invalid with the parser's issues", async () => {
    const call = caller({ read_local_translations_config: () => "[1]" });
    await expect(loadTranslationsConfig("/r", call)).rejects.toEqual({
      kind: "config_invalid",
      issues: [{ path: "", message: "Expected object, received array", expected: "object", received: "array" }],
    });
  });

  it("passes the command's error on unchanged", async () => {
    const missing = { kind: "local_config_missing", repo_path: "/r" };
    const call = caller({
      read_local_translations_config: () => {
        throw missing;
      },
    });
    await expect(loadTranslationsConfig("/r", call)).rejects.toBe(missing);
  });
});

describe("firstProjectName", () => {
  it.each<[string, () => unknown, string | null]>([
    ["valid", () => JSON.stringify({ projects: [project("web"), project("api")] }), "web"],
    ["invalid", () => "{}", null],
    ["not JSON", () => "{", null],
    ["missing", () => {
      throw { kind: "local_config_missing", repo_path: "/r" };
    }, null],
  ])("%s", async (_name, answer, expected) => {
    expect(await firstProjectName("/r", caller({ read_local_translations_config: answer }))).toBe(expected);
  });
});

it("keys the query by repository path", () => {
  expect(translationsConfigQueryKey("/r")).toEqual(["translationsConfig", "/r"]);
});
