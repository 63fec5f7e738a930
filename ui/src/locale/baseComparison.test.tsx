import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import { invoke } from "@/shell/ipc";
import { serveGit as serve, type GitScript as Script } from "@/test-support/scriptedGit";
import {
  FILES_AT_REF_GC_MS,
  fileIdsByPath,
  mergeBaseQueryKey,
  useBaseComparison,
  useLocaleFilesAtRef,
  useRefResolution,
  type BaseComparisonProject,
} from "./baseComparison";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const calls = (name: string) => invokeMock.mock.calls.filter(([n]) => n === name).map(([, args]) => args);

function wrapper(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

function client() {
  const c = createAppQueryClient();
  c.setDefaultOptions({ queries: { ...c.getDefaultOptions().queries, retryDelay: 1 } });
  return c;
}

beforeEach(() => {
  invokeMock.mockReset();
});

describe("useRefResolution", () => {
  it.each<{ name: string; script: Script; ref?: string; remoteOnly?: boolean; sha: string; source: string; fetches: number; lookups: string[] }>([
    { name: "a local name", script: { refs: { main: "L1", "origin/main": "O1" } }, sha: "L1", source: "local", fetches: 0, lookups: ["refs/heads/main"] },
    {
      name: "the remote's branch, past a local one of the name",
      script: { refs: { main: "L1", "origin/main": "O1" } },
      remoteOnly: true,
      sha: "O1",
      source: "origin",
      fetches: 0,
      lookups: ["refs/remotes/origin/main"],
    },
    {
      name: "the remote's branch not yet fetched, past a local one of the name",
      script: { refs: { main: "L1" }, remote: { main: "F1" } },
      remoteOnly: true,
      sha: "F1",
      source: "fetched",
      fetches: 1,
      lookups: ["refs/remotes/origin/main", "refs/remotes/origin/main"],
    },
    { name: "a remote-tracking name", script: { refs: { "origin/release": "O2" } }, ref: "release", sha: "O2", source: "origin", fetches: 0, lookups: ["refs/heads/release", "refs/remotes/origin/release"] },
    {
      name: "a name only the remote has",
      script: { refs: {}, remote: { feat: "F3" } },
      ref: "feat",
      sha: "F3",
      source: "fetched",
      fetches: 1,
      lookups: ["refs/heads/feat", "refs/remotes/origin/feat", "refs/remotes/origin/feat"],
    },
  ])("resolves $name", async ({ script, ref, remoteOnly, sha, source, fetches, lookups }) => {
    serve(script);
    const { result } = renderHook(() => useRefResolution("/r", ref ?? "main", { remoteOnly }), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.status).toBe("resolved"));
    expect(result.current).toMatchObject({ sha, source, error: null });
    expect(calls("git_fetch_ref")).toEqual(Array(fetches).fill({ repoPath: "/r", remote: "origin", refName: ref ?? "main" }));
    expect(calls("git_rev_parse").map((a) => (a as { refName: string }).refName)).toEqual(lookups);
  });

  it("fetches once; a failed fetch is an error and is not tried again until retry", async () => {
    serve({ refs: {} });
    const c = client();
    const { result, rerender } = renderHook(() => useRefResolution("/r", "gone"), { wrapper: wrapper(c) });
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(result.current.error).toEqual({ kind: "unexpected", message: "`gone` does not exist on `origin`." });
    await act(async () => {
      await c.invalidateQueries();
      rerender();
    });
    await new Promise((r) => setTimeout(r, 30));
    expect(result.current.status).toBe("error");
    expect(calls("git_fetch_ref")).toHaveLength(1);

    act(() => result.current.retry());
    await waitFor(() => expect(calls("git_fetch_ref")).toHaveLength(2));
    await waitFor(() => expect(result.current.status).toBe("error"));
  });

  it.each<{ name: string; script: Script; sha: string; source: string; fetchError: unknown }>([
    { name: "origin's branch as fetched now, past what the clone knew", script: { refs: { main: "L1", "origin/main": "O1" }, remote: { main: "F1" } }, sha: "F1", source: "fetched", fetchError: null },
    {
      name: "what the clone knew of origin's branch when the fetch fails",
      script: { refs: { main: "L1", "origin/main": "O1" }, fetchError: { kind: "unexpected", message: "Couldn't reach `origin`. Check your network." } },
      sha: "O1",
      source: "origin",
      fetchError: { kind: "unexpected", message: "Couldn't reach `origin`. Check your network." },
    },
  ])("with a fetch token, resolves $name", async ({ script, sha, source, fetchError }) => {
    serve(script);
    const { result } = renderHook(() => useRefResolution("/r", "main", { remoteOnly: true, fetchToken: "12#1" }), { wrapper: wrapper(client()) });
    expect(result.current.status).toBe("fetching");
    await waitFor(() => expect(result.current.status).toBe("resolved"));
    expect(result.current).toMatchObject({ sha, source, error: null, fetchError });
    expect(calls("git_fetch_ref")).toEqual([{ repoPath: "/r", remote: "origin", refName: "main" }]);
    expect(calls("git_rev_parse").map((a) => (a as { refName: string }).refName)).toEqual(["refs/remotes/origin/main"]);
  });

  it("with a fetch token, fetches once per token, and a failed fetch with nothing known is the fetch's error", async () => {
    const script: Script = { refs: {}, fetchError: { kind: "unexpected", message: "Couldn't reach `origin`. Check your network." } };
    serve(script);
    let token = "12#1";
    const { result, rerender } = renderHook(() => useRefResolution("/r", "main", { remoteOnly: true, fetchToken: token }), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(result.current.error).toEqual(script.fetchError);
    rerender();
    await new Promise((r) => setTimeout(r, 30));
    expect(calls("git_fetch_ref")).toHaveLength(1);

    // Origin answers again; the mode is entered anew.
    script.fetchError = undefined;
    script.remote = { main: "F2" };
    token = "12#2";
    rerender();
    await waitFor(() => expect(result.current).toMatchObject({ status: "resolved", sha: "F2", source: "fetched", fetchError: null }));
    expect(calls("git_fetch_ref")).toHaveLength(2);
  });

  it("with a fetch token, retry fetches again after a fallback", async () => {
    const script: Script = { refs: { "origin/main": "O1" }, fetchError: { kind: "unexpected", message: "Couldn't reach `origin`. Check your network." } };
    serve(script);
    const { result } = renderHook(() => useRefResolution("/r", "main", { remoteOnly: true, fetchToken: "7#1" }), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current).toMatchObject({ status: "resolved", sha: "O1", source: "origin" }));
    script.fetchError = undefined;
    script.remote = { main: "F1" };
    act(() => result.current.retry());
    await waitFor(() => expect(result.current).toMatchObject({ status: "resolved", sha: "F1", source: "fetched", fetchError: null }));
    expect(calls("git_fetch_ref")).toHaveLength(2);
  });

  it("stops at once on a repository that is not one", async () => {
    serve({ refs: {}, revParseError: { kind: "unexpected", message: "not a git repository" } });
    const { result } = renderHook(() => useRefResolution("/r", "main"), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(result.current.error).toEqual({ kind: "unexpected", message: "not a git repository" });
    expect(calls("git_rev_parse").map((a) => (a as { refName: string }).refName)).toEqual(["refs/heads/main", "refs/heads/main"]);
    expect(calls("git_fetch_ref")).toHaveLength(0);
  });

  it.each([
    { repoPath: "/r", ref: null },
    { repoPath: "/r", ref: "" },
    { repoPath: "", ref: "main" },
  ])("is idle without a name or a repository ($repoPath, $ref)", ({ repoPath, ref }) => {
    serve({ refs: { main: "L1" } });
    const { result } = renderHook(() => useRefResolution(repoPath, ref), { wrapper: wrapper(client()) });
    expect(result.current).toMatchObject({ status: "idle", sha: null, source: null, error: null });
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe("useBaseComparison", () => {
  const project: BaseComparisonProject = {
    name: "web",
    localesDir: "locales",
    sourceLanguage: "en",
    format: { nested: false, keySeparator: "." },
    plurals: { enabled: true, suffixes: ["_one", "_other"] },
  };

  it("gives the same merge-base key whichever side is the base", () => {
    expect(mergeBaseQueryKey("/r", "bbb", "aaa")).toEqual(mergeBaseQueryKey("/r", "aaa", "bbb"));
    expect(mergeBaseQueryKey("/r", "bbb", "aaa")).toEqual(["mergeBase", "/r", "aaa", "bbb"]);
  });

  it("compares the working tree with the files at the merge base", async () => {
    serve({
      refs: { main: "B1", feat: "H1" },
      mergeBases: { "B1..H1": "M1" },
      tree: {
        M1: { "locales/en/common.json": '{"a":"A","gone":"G"}', "locales/en/old.json": '{"x":"X"}' },
      },
      working: [
        { language: "en", namespace: "common", path: "locales/en/common.json", contents: '{"a":"A2"}' },
        { language: "en", namespace: "fresh", path: "locales/en/fresh.json", contents: '{"n":"N"}' },
      ],
    });
    const { result } = renderHook(() => useBaseComparison("/r", "feat", "main", project), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.diff).toBeDefined());
    const diff = result.current.diff!;
    expect([...diff.changedRowIds].sort()).toEqual(["common:a", "fresh:n"]);
    expect(diff.syntheticRows.map((r) => r.rowId).sort()).toEqual(["common:gone", "old:x"]);
    expect(result.current).toMatchObject({ mergeBaseSha: "M1", sha: "M1", headSha: "H1", baseSource: "local", error: null, isLoading: false });
    expect(calls("git_merge_base")).toEqual([{ repoPath: "/r", refA: "B1", refB: "H1" }]);
    // The working tree's files in one read, then the files only the merge base has in another.
    expect(calls("read_locales_at_ref").map((a) => (a as { filePaths: string[] }).filePaths)).toEqual([
      ["locales/en/common.json", "locales/en/fresh.json"],
      ["locales/en/old.json"],
    ]);
  });

  it.each<{ label: string; project: BaseComparisonProject; tree: Record<string, string>; working: NonNullable<Script["working"]>; changed: string[]; synthetic: string[] }>([
    {
      label: "a namespace holding \":\" and \".\", in a folder the configuration names",
      project: { ...project, sourceLanguage: "base" },
      tree: { "locales/base/app:home.json": '{"a":"A"}', "locales/base/a.b.json": '{"x":"X"}' },
      working: [{ language: "base", namespace: "app:home", path: "locales/base/app:home.json", contents: '{"a":"A2"}' }],
      changed: ["app:home:a"],
      synthetic: ["a.b:x"],
    },
    {
      // The working tree's reader names the file "locales/en/…"; the path split the folder as written.
      label: "a locales folder written ./locales",
      project: { ...project, localesDir: "./locales" },
      tree: { "locales/en/common.json": '{"a":"A","b":"B"}' },
      working: [{ language: "en", namespace: "common", path: "locales/en/common.json", contents: '{"a":"A2","b":"B"}' }],
      changed: ["common:a"],
      synthetic: [],
    },
  ])("takes each file's language and namespace as the back end gives them: $label", async ({ project: p, tree, working, changed, synthetic }) => {
    serve({ refs: { main: "B1", feat: "H1" }, mergeBases: { "B1..H1": "M1" }, tree: { M1: tree }, working });
    const { result } = renderHook(() => useBaseComparison("/r", "feat", "main", p), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.diff).toBeDefined());
    expect([...result.current.diff!.changedRowIds].sort()).toEqual(changed);
    expect(result.current.diff!.syntheticRows.map((r) => r.rowId).sort()).toEqual(synthetic);
  });

  it("asks for no merge base without a base ref, and still resolves the head", async () => {
    serve({ refs: { feat: "H1" }, working: [] });
    const { result } = renderHook(() => useBaseComparison("/r", "feat", null, project), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.headSha).toBe("H1"));
    expect(result.current).toMatchObject({ diff: undefined, error: null, baseSource: "unknown", mergeBaseSha: null });
    expect(calls("git_merge_base")).toHaveLength(0);
    expect(calls("list_locale_files_at_ref")).toHaveLength(0);
  });

  it("passes the merge-base failure on as its error and keeps no diff", async () => {
    serve({ refs: { main: "B1", feat: "H1" }, working: [] });
    const { result } = renderHook(() => useBaseComparison("/r", "feat", "main", project), { wrapper: wrapper(client()) });
    await waitFor(() => expect(result.current.error).not.toBeNull());
    expect(result.current.error).toEqual({ kind: "unexpected", message: "No common ancestor between B1 and H1" });
    expect(result.current.diff).toBeUndefined();
  });
});

describe("useLocaleFilesAtRef", () => {
  const PATHS = ["l/de/a.json", "l/en/a.json", "l/en/b.json", "l/fr/a.json", "l/it/a.json", "l/ja/a.json", "l/ko/a.json", "l/nl/a.json"];

  it("reads every path in one read, gives a missing one as null, and asks again only for paths not read yet", async () => {
    invokeMock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd !== "read_locales_at_ref") throw `unexpected ${cmd}`;
      return (args.filePaths as string[]).map((filePath) => (filePath === "l/en/b.json" ? null : `{"at":"${filePath}"}`)) as never;
    });
    const queries = client();
    const { result } = renderHook(() => useLocaleFilesAtRef("/r", "M1", "l", PATHS), { wrapper: wrapper(queries) });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.error).toBeNull();
    expect(result.current.files).toEqual(PATHS.map((filePath) => ({ filePath, contents: filePath === "l/en/b.json" ? null : `{"at":"${filePath}"}` })));
    expect(calls("read_locales_at_ref")).toEqual([{ repoPath: "/r", localesDir: "l", filePaths: PATHS, refName: "M1" }]);

    const more = [...PATHS.slice(0, 2), "l/zh/a.json"];
    const second = renderHook(() => useLocaleFilesAtRef("/r", "M1", "l", more), { wrapper: wrapper(queries) });
    await waitFor(() => expect(second.result.current.files).toHaveLength(3));
    expect(calls("read_locales_at_ref").map((a) => (a as { filePaths: string[] }).filePaths)).toEqual([PATHS, ["l/zh/a.json"]]);
  });

  it("reports a failed read as the set's error, and reads again when asked", async () => {
    let fail = true;
    invokeMock.mockImplementation(async (_cmd: string, args: Record<string, unknown> = {}) => {
      if (fail) throw { kind: "io", path: "l/en/a.json", message: "first in order" };
      return (args.filePaths as string[]).map(() => "{}") as never;
    });
    const queries = client();
    const { result } = renderHook(() => useLocaleFilesAtRef("/r", "M1", "l", PATHS), { wrapper: wrapper(queries) });
    await waitFor(() => expect(result.current.error).not.toBeNull());
    expect(result.current.error).toEqual({ kind: "io", path: "l/en/a.json", message: "first in order" });
    expect(result.current.files).toEqual([]);
    fail = false;
    await queries.refetchQueries();
    await waitFor(() => expect(result.current.files).toHaveLength(PATHS.length));
    expect(result.current.error).toBeNull();
  });

  // What the cache still holds of the texts read: a review left must not keep its base's files.
  const textsHeld = (queries: QueryClient) =>
    queries
      .getQueryCache()
      .getAll()
      .filter((q) => JSON.stringify(q.state.data instanceof Map ? [...q.state.data] : (q.state.data ?? null)).includes('{\\"at\\"')).length;

  describe("once the screen is left", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each<{ name: string; away: number | null; open: number; reads: number; held: boolean }>([
      { name: "the texts are dropped shortly after, and a return reads them again", away: FILES_AT_REF_GC_MS + 1, open: 0, reads: 2, held: true },
      { name: "a return soon after reads nothing again", away: FILES_AT_REF_GC_MS / 2, open: 0, reads: 1, held: true },
      { name: "a screen open past five minutes keeps every text, unread again", away: null, open: 6 * 60_000, reads: 1, held: true },
      // The review entered again: its texts must not have outlived the set that answers for them.
      { name: "a return soon after a screen open past five minutes finds every text", away: 1000, open: 6 * 60_000, reads: 1, held: true },
    ])("$name", async ({ away, open, reads, held }) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      invokeMock.mockImplementation(async (_cmd: string, args: Record<string, unknown> = {}) =>
        (args.filePaths as string[]).map((filePath) => `{"at":"${filePath}"}`) as never,
      );
      const queries = client();
      const expected = PATHS.map((filePath) => ({ filePath, contents: `{"at":"${filePath}"}` }));
      const first = renderHook(({ paths }) => useLocaleFilesAtRef("/r", "M1", "l", paths), { wrapper: wrapper(queries), initialProps: { paths: PATHS } });
      await waitFor(() => expect(first.result.current.files).toHaveLength(PATHS.length));
      await vi.advanceTimersByTimeAsync(open);
      // The same paths anew, as a screen's next render gives them.
      first.rerender({ paths: [...PATHS] });
      expect(first.result.current.files).toEqual(expected);
      let shown = first;
      if (away !== null) {
        first.unmount();
        await vi.advanceTimersByTimeAsync(away);
        expect(textsHeld(queries) > 0).toBe(away < FILES_AT_REF_GC_MS);
        shown = renderHook(({ paths }) => useLocaleFilesAtRef("/r", "M1", "l", paths), { wrapper: wrapper(queries), initialProps: { paths: PATHS } });
        await waitFor(() => expect(shown.result.current.files).toEqual(expected));
      }
      expect(calls("read_locales_at_ref").map((a) => (a as { filePaths: string[] }).filePaths)).toEqual(Array(reads).fill(PATHS));
      expect(textsHeld(queries) > 0).toBe(held);
      shown.unmount();
    });
  });

  it("asks nothing without a commit", () => {
    const { result } = renderHook(() => useLocaleFilesAtRef("/r", null, "l", PATHS), { wrapper: wrapper(client()) });
    expect(result.current).toEqual({ files: [], isLoading: false, error: null });
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

// The map goes to the comparison's worker: a working file's text, decoded only when read, must
// neither be read nor travel with it.
describe("fileIdsByPath", () => {
  it("keeps each path's language and namespace, the working tree's over the listing's, and no text", () => {
    let reads = 0;
    const working = (language: string, namespace: string) => {
      const file = { language, namespace, path: `${language}/${namespace}.json`, lastModified: "t" };
      Object.defineProperty(file, "contents", { enumerable: true, get: () => (reads++, "{}") });
      return file;
    };
    const listed = [
      { language: "en", namespace: "old", path: "en/common.json" },
      { language: "de", namespace: "gone", path: "de/gone.json" },
    ];
    const byPath = fileIdsByPath(listed, [working("en", "common"), working("fr", "new")]);
    expect(structuredClone([...byPath])).toEqual([
      ["en/common.json", { language: "en", namespace: "common", path: "en/common.json" }],
      ["de/gone.json", { language: "de", namespace: "gone", path: "de/gone.json" }],
      ["fr/new.json", { language: "fr", namespace: "new", path: "fr/new.json" }],
    ]);
    expect(reads).toBe(0);
  });
});
