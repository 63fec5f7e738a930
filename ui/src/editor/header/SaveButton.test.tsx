import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DiscardButton, SaveButton } from "./SaveButton";
import { changesPhrase } from "./changeCounts";

afterEach(cleanup);

describe("changesPhrase", () => {
  it.each([
    [1, 0, "1 unsaved draft"],
    [2, 0, "2 unsaved drafts"],
    [0, 1, "1 pending deletion"],
    [3, 2, "3 unsaved drafts and 2 pending deletions"],
    [1, 1, "1 unsaved draft and 1 pending deletion"],
  ])("%i drafts, %i deletions: %s", (drafts, deletions, phrase) => {
    expect(changesPhrase(drafts, deletions)).toBe(phrase);
  });
});

describe("SaveButton", () => {
  it.each([
    [0, 0, "No unsaved changes", true, null],
    [0, 2, "Save (2 unsaved)", false, "2"],
    [3, 1, "Save (4 unsaved)", false, "4"],
  ] as const)("%i drafts and %i deletions: %s", (drafts, deletions, label, disabled, badge) => {
    const onClick = vi.fn();
    render(<SaveButton draftCount={drafts} deletionCount={deletions} onClick={onClick} />);
    const button = screen.getByRole("button", { name: label }) as HTMLButtonElement;
    expect(button.title).toBe(label);
    expect(button.disabled).toBe(disabled);
    expect(button.textContent).toBe(`Save${badge ?? ""}`);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });
});

describe("DiscardButton", () => {
  it("is hidden with nothing to discard", () => {
    render(<DiscardButton draftCount={0} deletionCount={0} onClick={() => {}} />);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    [1, 0, "Discard 1 unsaved draft"],
    [2, 3, "Discard 2 unsaved drafts and 3 pending deletions"],
    [0, 1, "Discard 1 pending deletion"],
  ])("%i drafts, %i deletions: %s", (drafts, deletions, label) => {
    const onClick = vi.fn();
    render(<DiscardButton draftCount={drafts} deletionCount={deletions} onClick={onClick} />);
    const button = screen.getByRole("button", { name: label });
    expect(button.title).toBe(label);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalled();
  });
});
