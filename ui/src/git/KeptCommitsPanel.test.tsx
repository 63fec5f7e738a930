import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "@/shell/ipc";
import type { KeptEntry } from "./gitTypes";
import { KeptCommitsPanel } from "./KeptCommitsPanel";

vi.mock("@/shell/ipc", () => ({ invoke: vi.fn() }));
afterEach(cleanup);

const HOSTILE = "tr/\u202Eed";
const entry: KeptEntry = {
  ref: `refs/tolvane/kept/${HOSTILE}/abc`,
  branch: HOSTILE,
  sha: "abcdef0123",
  author: "Eve\u200B",
  authorEmail: "eve@x",
  date: "2024-01-02T03:04:05+00:00",
  subject: "de: <b>bold</b>\u202E",
  files: ["locales/de/a.json", "NOTES\u2028.md"],
  mine: false,
};
const projects = [{ name: "web", localesDir: "locales", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: false, suffixes: [] } }];

function show() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <KeptCommitsPanel repoPath="/r" entries={[entry]} projects={projects} place={async () => {}} />
    </QueryClientProvider>,
  );
}

describe("KeptCommitsPanel", () => {
  it("shows branch, ref, subject, author and other files isolated, with their hidden characters visible", () => {
    show();
    const item = screen.getByRole("listitem");
    const text = item.textContent ?? "";
    for (const hidden of ["\u202E", "\u200B", "\u2028"]) expect(text).not.toContain(hidden);
    expect(text).toContain("de: <b>bold</b>\\u202E");
    expect(text).toContain("tr/\\u202Eed");
    expect(text).toContain("(not you)");
    expect(text).toContain("Other files, not brought back: NOTES\\u2028.md");
    expect(item.querySelectorAll("bdi").length).toBeGreaterThanOrEqual(4);
    expect(item.querySelector("b")).toBeNull();
  });

  it("discards only after the user confirms, and says why it failed", async () => {
    vi.mocked(invoke).mockRejectedValue({ kind: "process", command: "git update-ref -d", exit_code: 1, stderr_summary: "fatal: locked" });
    show();
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect(invoke).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Discard for good" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("fatal: locked"));
    expect(vi.mocked(invoke).mock.calls[0]?.[0]).toBe("discard_kept_commit");
  });
});
