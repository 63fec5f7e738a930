import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import { StrictMode, type ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import { localeFilesQueryKey, useLocaleFiles } from "@/locale/localeFiles";
import { invoke } from "@/shell/ipc";
import {
  branchesQueryKey,
  gitStatusQueryKey,
  invalidateWorkingTree,
  originBranches,
  useBranches,
  useCheckoutBranch,
  useCheckoutOnMount,
  useFetchRemoteRefs,
  useGitStatus,
} from "./gitCommands";
import { nodeText } from "@/test-support/nodeText";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const toast = vi.hoisted(() => ({ warning: vi.fn(), error: vi.fn(), info: vi.fn(), success: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));
const invokeMock = vi.mocked(invoke);

function wrapperFor(client: QueryClient, strict = false) {
  return ({ children }: { children: ReactNode }) => {
    const tree = <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return strict ? <StrictMode>{tree}</StrictMode> : tree;
  };
}

const callsOf = (name: string) => invokeMock.mock.calls.filter(([n]) => n === name).map(([, args]) => args);
const outcome = { branch: "topic", action: "switched", fromBranch: "main", headSha: "abc", warning: null };

beforeEach(() => {
  invokeMock.mockReset();
  toast.warning.mockReset();
  invokeMock.mockImplementation(async (name) => {
    if (name === "list_branches") return [{ name: "main", kind: "local", isCurrent: true, lastCommitDate: "", upstream: null }];
    if (name === "git_status") return { currentBranch: "main", isDirty: false, untrackedCount: 0, modifiedCount: 0, stagedCount: 0, conflictedCount: 0 };
    if (name === "checkout_branch") return outcome;
    return null;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** Moves the clock the query cache reads by `ms`. */
function later(ms: number) {
  const now = Date.now();
  vi.spyOn(Date, "now").mockReturnValue(now + ms);
}

describe("query keys", () => {
  it.each<[string, readonly unknown[], readonly unknown[]]>([
    ["branches", branchesQueryKey("/r"), ["branches", "/r"]],
    ["status", gitStatusQueryKey("/r"), ["gitStatus", "/r"]],
  ])("%s", (_label, key, expected) => {
    expect(key).toEqual(expected);
  });
});

describe("useBranches", () => {
  it("lists through list_branches and stays fresh for a minute", async () => {
    const client = createAppQueryClient();
    const first = renderHook(() => useBranches("/r"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
    expect(callsOf("list_branches")).toEqual([{ repoPath: "/r" }]);
    first.unmount();

    later(59_000);
    const second = renderHook(() => useBranches("/r"), { wrapper: wrapperFor(client) });
    expect(second.result.current.isStale).toBe(false);
    second.unmount();
    expect(callsOf("list_branches")).toHaveLength(1);

    vi.restoreAllMocks();
    later(61_000);
    const third = renderHook(() => useBranches("/r"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(callsOf("list_branches")).toHaveLength(2));
    third.unmount();
  });
});

describe("originBranches", () => {
  const branch = (name: string, kind: "local" | "remote") => ({ name, kind, isCurrent: false, lastCommitDate: "", upstream: null });
  it.each<[string, string[], string[]]>([
    ["a fork's upstream branches are left out", ["main:local", "origin/main:remote", "upstream/main:remote", "upstream/feature/fr:remote"], ["main", "origin/main"]],
    ["a local branch named like another remote's stays", ["upstream/x:local", "origin/upstream/x:remote"], ["upstream/x", "origin/upstream/x"]],
    ["nothing to leave out", ["main:local", "origin/main:remote"], ["main", "origin/main"]],
  ])("%s", (_label, listed, want) => {
    const branches = listed.map((entry) => {
      const [name, kind] = entry.split(":") as [string, "local" | "remote"];
      return branch(name, kind);
    });
    expect(originBranches(branches).map((b) => b.name)).toEqual(want);
  });

  it("keeps the very list when nothing is left out", () => {
    const branches = [branch("main", "local"), branch("origin/main", "remote")];
    expect(originBranches(branches)).toBe(branches);
  });
});

describe("useGitStatus", () => {
  it("asks git again on every mount", async () => {
    const client = createAppQueryClient();
    const first = renderHook(() => useGitStatus("/r"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
    first.unmount();
    const second = renderHook(() => useGitStatus("/r"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(callsOf("git_status")).toHaveLength(2));
    expect(callsOf("git_status")).toEqual([{ repoPath: "/r" }, { repoPath: "/r" }]);
    second.unmount();
  });
});

/** A client holding data under every key a git action may invalidate, for /r and /other. */
function seededClient() {
  const client = createAppQueryClient();
  const keys = {
    branches: ["branches", "/r"],
    status: ["gitStatus", "/r"],
    languages: ["projectLanguages", "/r", "locales"],
    files: ["localeFiles", "/r", "main", "web"],
    otherBranches: ["branches", "/other"],
    otherFiles: ["localeFiles", "/other", "main", "web"],
    config: ["translationsConfig", "/r"],
    defaultBranch: ["defaultBranch", "/r"],
    otherDefaultBranch: ["defaultBranch", "/other"],
  } as const;
  for (const key of Object.values(keys)) client.setQueryData(key, "seed");
  const invalidated = () =>
    Object.entries(keys)
      .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
      .map(([name]) => name);
  return { client, invalidated };
}

describe("useFetchRemoteRefs", () => {
  it("refreshes origin and then only the repository's branch list and default branch", async () => {
    const { client, invalidated } = seededClient();
    const { result } = renderHook(() => useFetchRemoteRefs("/r"), { wrapper: wrapperFor(client) });
    await act(() => result.current.mutateAsync());
    expect(callsOf("fetch_remote_refs")).toEqual([{ repoPath: "/r" }]);
    expect(invalidated()).toEqual(["branches", "defaultBranch"]);
  });

  it("leaves the list alone when the refresh fails", async () => {
    const failure = { kind: "process", command: "git fetch --all --prune", exit_code: 1, stderr_summary: "x" };
    invokeMock.mockRejectedValue(failure);
    const { client, invalidated } = seededClient();
    const { result } = renderHook(() => useFetchRemoteRefs("/r"), { wrapper: wrapperFor(client) });
    await act(() => expect(result.current.mutateAsync()).rejects.toBe(failure));
    expect(invalidated()).toEqual([]);
  });
});

describe("useCheckoutBranch", () => {
  it("checks out, then reloads branches, status, languages and every locale-files query of the repository", async () => {
    const { client, invalidated } = seededClient();
    const { result } = renderHook(() => useCheckoutBranch("/r"), { wrapper: wrapperFor(client) });
    await act(async () => expect(await result.current.mutateAsync({ branch: "topic" })).toEqual(outcome));
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: "/r", branch: "topic" }]);
    expect(invalidated()).toEqual(["branches", "status", "languages", "files"]);
    expect(toast.warning).not.toHaveBeenCalled();
  });

  it("shows what git said when it reported a failure after switching, and reloads as after any switch", async () => {
    const warned = { ...outcome, warning: "post-checkout: could not reach the cache server" };
    invokeMock.mockImplementation(async (name) => (name === "checkout_branch" ? warned : null));
    const { client, invalidated } = seededClient();
    const { result } = renderHook(() => useCheckoutBranch("/r"), { wrapper: wrapperFor(client) });
    await act(async () => expect(await result.current.mutateAsync({ branch: "topic" })).toEqual(warned));
    expect(toast.warning).toHaveBeenCalledTimes(1);
    const [title, options] = vi.mocked(toast.warning).mock.calls[0]!;
    expect(nodeText(title)).toBe("Switched to topic, but git reported a problem");
    expect(options).toEqual({ description: "post-checkout: could not reach the cache server" });
    expect(invalidated()).toEqual(["branches", "status", "languages", "files"]);
  });

  it("invalidates nothing when the checkout fails", async () => {
    const failure = { kind: "git_fetch", stderr: "fatal: couldn't find remote ref refs/heads/topic" };
    invokeMock.mockRejectedValue(failure);
    const { client, invalidated } = seededClient();
    const { result } = renderHook(() => useCheckoutBranch("/r"), { wrapper: wrapperFor(client) });
    await act(() => expect(result.current.mutateAsync({ branch: "topic" })).rejects.toBe(failure));
    expect(invalidated()).toEqual([]);
  });
});

describe("a checkout from an open editor", () => {
  // A working tree whose files are those of the branch checked out last.
  function serveTree() {
    let checkedOut = "main";
    invokeMock.mockImplementation(async (name, args) => {
      if (name === "checkout_branch") {
        checkedOut = (args as { branch: string }).branch;
        return { ...outcome, branch: checkedOut };
      }
      if (name === "read_locale_files") {
        return [{ language: "en", namespace: "common", path: "locales/en/common.json", contents: `{"on":"${checkedOut}"}`, lastModified: "" }];
      }
      return null;
    });
  }
  const project = { name: "web", localesDir: "locales", sourceLanguage: "en" };
  const contents = (client: QueryClient, branch: string) =>
    (client.getQueryData(localeFilesQueryKey("/r", branch, project.name)) as { contents: string }[] | undefined)?.[0]?.contents;

  it("keeps the branch being left cached with its own files, to be read again when it is opened again", async () => {
    serveTree();
    const client = createAppQueryClient();
    const hooks = renderHook(() => ({ files: useLocaleFiles("/r", "main", project), checkout: useCheckoutBranch("/r") }), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(hooks.result.current.files.data).toBeDefined());
    await act(async () => {
      await hooks.result.current.checkout.mutateAsync({ branch: "topic" });
    });
    await new Promise((r) => setTimeout(r, 20));
    // The screen of main is still mounted while the editor of topic opens: nothing is read for it now.
    expect(callsOf("read_locale_files")).toHaveLength(1);
    expect(contents(client, "main")).toBe('{"on":"main"}');
    expect(client.getQueryState(localeFilesQueryKey("/r", "main", project.name))?.isInvalidated).toBe(true);
    hooks.unmount();

    const topic = renderHook(() => useLocaleFiles("/r", "topic", project), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(topic.result.current.data).toBeDefined());
    expect(contents(client, "topic")).toBe('{"on":"topic"}');
    expect(contents(client, "main")).toBe('{"on":"main"}');
  });
});

describe("invalidateWorkingTree", () => {
  it.each([
    { change: { kind: "checkout", branch: "main" } as const, reloaded: ["branches", "status", "languages", "files"] },
    { change: { kind: "save", pushed: true } as const, reloaded: ["branches", "status", "files"] },
    { change: { kind: "save", pushed: false } as const, reloaded: ["status", "files"] },
  ])("after $change.kind (pushed: $change.pushed) reloads $reloaded of the repository, nothing of another", async ({ change, reloaded }) => {
    const { client, invalidated } = seededClient();
    await invalidateWorkingTree(client, "/r", change);
    expect(invalidated()).toEqual(reloaded);
    expect(invokeMock).not.toHaveBeenCalled();
  });
});

describe("useCheckoutOnMount", () => {
  it("starts one checkout for the life of the component, through strict mode and new arguments", async () => {
    const client = createAppQueryClient();
    const { result, rerender } = renderHook(({ branch }) => useCheckoutOnMount("/r", branch), {
      wrapper: wrapperFor(client, true),
      initialProps: { branch: "topic" },
    });
    expect(result.current).toEqual({ status: "pending" });
    await waitFor(() => expect(result.current).toMatchObject({ status: "success" }));
    rerender({ branch: "other" });
    await new Promise((r) => setTimeout(r, 20));
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: "/r", branch: "topic" }]);
  });

  it("reports the failure", async () => {
    const failure = { kind: "unexpected", message: "`-x` is not a valid branch name." };
    invokeMock.mockRejectedValue(failure);
    const { result } = renderHook(() => useCheckoutOnMount("/r", "-x"), { wrapper: wrapperFor(createAppQueryClient()) });
    await waitFor(() => expect(result.current).toEqual({ status: "error", error: failure }));
    expect(callsOf("checkout_branch")).toHaveLength(1);
  });

  it("a new component checks out again", async () => {
    const client = createAppQueryClient();
    const first = renderHook(() => useCheckoutOnMount("/r", "topic"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(first.result.current.status).toBe("success"));
    first.unmount();
    const second = renderHook(() => useCheckoutOnMount("/r", "topic"), { wrapper: wrapperFor(client) });
    await waitFor(() => expect(second.result.current.status).toBe("success"));
    expect(callsOf("checkout_branch")).toHaveLength(2);
  });
});
