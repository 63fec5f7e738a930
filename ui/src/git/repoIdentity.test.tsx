import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { createAppQueryClient } from "@/app/router";
import { invoke } from "@/shell/ipc";
import { defaultBranchQueryKey, readRemoteUrl, remoteUrlQueryKey, useDefaultBranch, useRemoteUrl } from "./repoIdentity";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const remote = { host: "github.example", owner: "acme", repo: "widgets", raw: "git@github.example:acme/widgets.git" };

function wrapperFor(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockImplementation(async (name) => (name === "git_remote_url" ? remote : "main"));
});

afterEach(() => {
  vi.restoreAllMocks();
});

it("keys", () => {
  expect(remoteUrlQueryKey("/r")).toEqual(["remoteUrl", "/r"]);
  expect(defaultBranchQueryKey("/r")).toEqual(["defaultBranch", "/r"]);
});

it.each<[string, () => { isSuccess: boolean; isStale: boolean; data: unknown }, string, unknown]>([
  ["useRemoteUrl", () => useRemoteUrl("/r"), "git_remote_url", remote],
  ["useDefaultBranch", () => useDefaultBranch("/r"), "git_default_branch", "main"],
])("%s never goes stale: a mount a day later reads nothing again", async (_label, hook, command, value) => {
  const client = createAppQueryClient();
  const first = renderHook(hook, { wrapper: wrapperFor(client) });
  await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
  expect(first.result.current.data).toEqual(value);
  first.unmount();

  const now = Date.now();
  vi.spyOn(Date, "now").mockReturnValue(now + 24 * 60 * 60 * 1000);
  const second = renderHook(hook, { wrapper: wrapperFor(client) });
  expect(second.result.current.isStale).toBe(false);
  await new Promise((r) => setTimeout(r, 20));
  expect(invokeMock.mock.calls).toEqual([[command, { repoPath: "/r" }]]);
});

it("readRemoteUrl asks the back end every time", async () => {
  await readRemoteUrl("/r");
  await readRemoteUrl("/r");
  expect(invokeMock.mock.calls).toEqual([
    ["git_remote_url", { repoPath: "/r" }],
    ["git_remote_url", { repoPath: "/r" }],
  ]);
});
