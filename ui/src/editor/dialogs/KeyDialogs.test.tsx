import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeleteKeyDialog, DiscardDialog } from "./KeyDialogs";

afterEach(cleanup);

describe("DiscardDialog", () => {
  it.each([
    [1, 0, "Discard 1 unsaved draft on main / web? This cannot be undone."],
    [2, 1, "Discard 2 unsaved drafts and 1 pending deletion on main / web? This cannot be undone."],
    [0, 3, "Discard 3 pending deletions on main / web? This cannot be undone."],
  ])("%i drafts, %i deletions", (drafts, deletions, text) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<DiscardDialog open draftCount={drafts} deletionCount={deletions} branchName="main" projectName="web" onConfirm={onConfirm} onCancel={onCancel} />);
    expect(screen.getByText("Discard unsaved changes?")).toBeTruthy();
    expect(screen.getByText(/This cannot be undone/).textContent).toBe(text);
    const discard = screen.getByRole("button", { name: "Discard" });
    expect(discard.className).toContain("bg-red-600");
    expect(document.activeElement).toBe(discard);
    fireEvent.click(discard);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("DeleteKeyDialog", () => {
  it("names the key and the namespace; Cancel has the focus", () => {
    const onConfirm = vi.fn();
    render(<DeleteKeyDialog open keyPath="menu.open" namespace="common" onConfirm={onConfirm} onCancel={() => {}} />);
    expect(screen.getByText("Delete key?")).toBeTruthy();
    expect(screen.getByText(/It will be removed/).textContent).toBe(
      "Delete menu.open from common? It will be removed from every language when you save. You can undo this before saving.",
    );
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalled();
  });

  it("shows nothing while closed", () => {
    render(<DeleteKeyDialog open={false} keyPath="a" namespace="b" onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.queryByText("Delete key?")).toBeNull();
  });
});
