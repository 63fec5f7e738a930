import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ModalDialog } from "./ModalDialog";

afterEach(cleanup);

function setup(open = true) {
  const onCancel = vi.fn();
  const view = render(
    <ModalDialog open={open} onCancel={onCancel} title="Title" aside={<span>aside</span>}>
      <input aria-label="Field" />
    </ModalDialog>,
  );
  // Something behind the dialog that would react to Escape.
  const behind = vi.fn();
  document.addEventListener("keydown", behind);
  view.unmount = ((unmount) => () => {
    document.removeEventListener("keydown", behind);
    unmount();
  })(view.unmount);
  return { onCancel, behind, view };
}

describe("ModalDialog", () => {
  const escapes: { where: string; target: () => Element | Window }[] = [
    { where: "on the window", target: () => window },
    { where: "with the focus outside", target: () => document.body },
    { where: "in a field of the dialog", target: () => screen.getByLabelText("Field") },
  ];
  it.each(escapes)("Escape $where cancels, and nothing behind the dialog sees it", ({ target }) => {
    const { onCancel, behind, view } = setup();
    fireEvent.keyDown(target(), { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(behind).not.toHaveBeenCalled();
    // Other keys pass.
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(behind).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it("while closed it shows nothing and leaves Escape alone", () => {
    const { onCancel, behind, view } = setup(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    expect(behind).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it("a press on the backdrop cancels; one on the content does not", () => {
    const { onCancel, view } = setup();
    const dialog = screen.getByRole("dialog", { name: "Title" });
    expect(screen.getByText("aside")).toBeTruthy();
    fireEvent.mouseDown(screen.getByLabelText("Field"));
    // The content's padding belongs to the content, so a press there is not one on the backdrop.
    fireEvent.mouseDown(dialog.firstElementChild!);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog);
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});
