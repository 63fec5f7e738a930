import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import { invoke } from "@/shell/ipc";
import { prefetchProjectFiles, translationsConfigQueryKey } from "@/config/configCommands";
import { parseTranslationsConfig } from "@/lib/translationsConfig";
import { LOCALE_FILES_GC_MS, localeFilesPrefixKey, localeFilesQueryKey, useLocaleFiles, type LocaleFilesProject } from "./localeFiles";
import type { LocaleFile } from "./types";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const web: LocaleFilesProject = { name: "web", localesDir: "apps/web/locales", sourceLanguage: "en" };
const api: LocaleFilesProject = { name: "api", localesDir: "services/api/i18n", sourceLanguage: "de", languageBcp47: { ua: "uk" } };

function file(language: string, args: Record<string, unknown>): LocaleFile {
  return {
    language,
    namespace: "common",
    path: `${String(args.localesDir)}/${language}/common.json`,
    contents: JSON.stringify({ from: args.repoPath }),
    lastModified: "",
  };
}

function wrapperFor(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

const readCalls = () => invokeMock.mock.calls.filter(([name]) => name === "read_locale_files").map(([, args]) => args);

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockImplementation(async (name, args) => (name === "undo_save_writes" ? { restored: [], left: [] } : [file("en", args)]));
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("query keys", () => {
  it.each<[string, readonly unknown[], readonly unknown[]]>([
    ["full key", localeFilesQueryKey("/r", "main", "web"), ["localeFiles", "/r", "main", "web"]],
    ["branch with slashes", localeFilesQueryKey("/r", "translations/de", "web"), ["localeFiles", "/r", "translations/de", "web"]],
    ["prefix", localeFilesPrefixKey("/r"), ["localeFiles", "/r"]],
  ])("%s", (_label, key, expected) => {
    expect(key).toEqual(expected);
  });

  it("the prefix key starts every key of its repository", () => {
    const key = localeFilesQueryKey("/r", "main", "web");
    expect(key.slice(0, 2)).toEqual(localeFilesPrefixKey("/r"));
  });
});

describe("useLocaleFiles", () => {
  it("reads the project's folder with the command's arguments, the configured folders named, and caches under the project's name", async () => {
    const client = createAppQueryClient();
    const { result } = renderHook(() => useLocaleFiles("/repo", "main", api), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));

    // A save stopped before its commit has its files put back first.
    expect(invokeMock.mock.calls).toEqual([
      ["undo_save_writes", { repoPath: "/repo" }],
      ["read_locale_files", { repoPath: "/repo", localesDir: "services/api/i18n", sourceLanguage: "de", configuredLanguages: ["de", "ua"] }],
    ]);
    expect(result.current.data).toEqual([file("en", { repoPath: "/repo", localesDir: "services/api/i18n" })]);
    expect(client.getQueryData(localeFilesQueryKey("/repo", "main", "api"))).toBe(result.current.data);
  });

  it("never goes stale: a later mount, an hour on, reads nothing again", async () => {
    const client = createAppQueryClient();
    const first = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
    first.unmount();

    const realNow = Date.now();
    vi.spyOn(Date, "now").mockReturnValue(realNow + 60 * 60 * 1000);
    const second = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    expect(second.result.current.data).toBe(first.result.current.data);
    expect(second.result.current.isStale).toBe(false);
    await new Promise((r) => setTimeout(r, 20));
    expect(readCalls()).toHaveLength(1);
  });

  it("separate branches and projects are separate entries; the prefix key refreshes only its repository", async () => {
    const client = createAppQueryClient();
    const wrapper = wrapperFor(client);
    const hooks = [
      renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper }),
      renderHook(() => useLocaleFiles("/repo", "feature", web), { wrapper }),
      renderHook(() => useLocaleFiles("/repo", "main", api), { wrapper }),
      renderHook(() => useLocaleFiles("/other", "main", web), { wrapper }),
    ];
    for (const h of hooks) await waitFor(() => expect(h.result.current.isSuccess).toBe(true));
    expect(readCalls()).toHaveLength(4);

    invokeMock.mockClear();
    await client.invalidateQueries({ queryKey: localeFilesPrefixKey("/repo") });
    expect(readCalls()).toEqual([
      { repoPath: "/repo", localesDir: "apps/web/locales", sourceLanguage: "en", configuredLanguages: ["en"] },
      { repoPath: "/repo", localesDir: "apps/web/locales", sourceLanguage: "en", configuredLanguages: ["en"] },
      { repoPath: "/repo", localesDir: "services/api/i18n", sourceLanguage: "de", configuredLanguages: ["de", "ua"] },
    ]);
  });

  it("a failed read surfaces the command's AppError unchanged", async () => {
    const failure = { kind: "io", path: "/repo/apps/web/locales", message: "Permission denied (os error 13)" };
    invokeMock.mockRejectedValue(failure);
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const { result } = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(result.current.error).toBe(failure);
  });

  it("waits, without calling the back end, until the project is known", async () => {
    const client = createAppQueryClient();
    const { result, rerender } = renderHook(
      ({ project }: { project: LocaleFilesProject | undefined }) => useLocaleFiles("/repo", "main", project),
      { wrapper: wrapperFor(client), initialProps: { project: undefined as LocaleFilesProject | undefined } },
    );
    await new Promise((r) => setTimeout(r, 20));
    expect(result.current.fetchStatus).toBe("idle");
    expect(result.current.data).toBeUndefined();
    expect(readCalls()).toHaveLength(0);

    rerender({ project: web });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(readCalls()).toHaveLength(1);
  });
});

describe("the files of a screen left", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  // A branch switched away from, or the repository list opened: its screen unmounts.
  it.each<{ name: string; away: number; kept: boolean; reads: number }>([
    { name: "are dropped shortly after, and read again on return", away: LOCALE_FILES_GC_MS + 1, kept: false, reads: 2 },
    { name: "are kept for a return soon after", away: LOCALE_FILES_GC_MS / 2, kept: true, reads: 1 },
  ])("$name", async ({ away, kept, reads }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const client = createAppQueryClient();
    const first = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
    first.unmount();
    await vi.advanceTimersByTimeAsync(away);
    expect(client.getQueryData(localeFilesQueryKey("/repo", "main", "web")) !== undefined).toBe(kept);
    const second = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(second.result.current.isSuccess).toBe(true));
    expect(readCalls()).toHaveLength(reads);
    second.unmount();
  });

  it("a prefetch is kept for the screen that mounts after it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const client = createAppQueryClient();
    client.setQueryData(translationsConfigQueryKey("/repo"), { projects: [web] });
    await prefetchProjectFiles(client, "/repo", "main", "web");
    await vi.advanceTimersByTimeAsync(LOCALE_FILES_GC_MS / 2);
    const { result } = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    expect(result.current.isSuccess).toBe(true);
    await vi.advanceTimersByTimeAsync(LOCALE_FILES_GC_MS * 2);
    expect(client.getQueryData(localeFilesQueryKey("/repo", "main", "web"))).toBeDefined();
    expect(readCalls()).toHaveLength(1);
  });
});

describe("prefetchProjectFiles", () => {
  const parsed = parseTranslationsConfig(JSON.stringify({ projects: [web, api], aiLanguagePrompts: { base: "Plain English." } }));
  if (!parsed.ok) throw new Error("fixture");
  it.each<{ name: string; config: "known" | "failing"; project: string; reads: unknown[] }>([
    {
      name: "a project of the configuration",
      config: "known",
      project: "api",
      reads: [{ repoPath: "/repo", localesDir: "services/api/i18n", sourceLanguage: "de", configuredLanguages: ["de", "ua", "base"] }],
    },
    { name: "a project the configuration lacks", config: "known", project: "docs", reads: [] },
    { name: "a configuration that cannot be read", config: "failing", project: "api", reads: [] },
  ])("$name", async ({ config, project, reads }) => {
    const client = createAppQueryClient();
    if (config === "known") client.setQueryData(translationsConfigQueryKey("/repo"), parsed.config);
    else invokeMock.mockImplementation(async (name, args) => (name === "read_locale_files" ? [file("en", args)] : Promise.reject({ kind: "local_config_missing", repo_path: "/repo" })));
    await expect(prefetchProjectFiles(client, "/repo", "main", project)).resolves.toBeUndefined();
    expect(readCalls()).toEqual(reads);
    expect(client.getQueryData(localeFilesQueryKey("/repo", "main", project))).toEqual(reads.length ? [file("en", reads[0] as Record<string, unknown>)] : undefined);
  });

  it("leaves the read to the screen, which finds it done", async () => {
    const client = createAppQueryClient();
    client.setQueryData(translationsConfigQueryKey("/repo"), parsed.config);
    await prefetchProjectFiles(client, "/repo", "main", "web");
    const { result } = renderHook(() => useLocaleFiles("/repo", "main", web), { wrapper: wrapperFor(client) });
    expect(result.current.isSuccess).toBe(true);
    expect(readCalls()).toHaveLength(1);
  });
});
