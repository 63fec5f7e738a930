import { render } from "@testing-library/react";
import { useBackspaceGuard } from "./useBackspaceGuard";

function Guarded() {
  useBackspaceGuard();
  return (
    <div>
      <input data-testid="input" />
      <textarea data-testid="textarea" />
      <select data-testid="select" />
      <div contentEditable suppressContentEditableWarning data-testid="editable">
        <span data-testid="inside-editable">x</span>
      </div>
      <div contentEditable={false} data-testid="not-editable" />
      <button data-testid="button">b</button>
    </div>
  );
}

function press(target: EventTarget, key = "Backspace") {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("useBackspaceGuard", () => {
  it.each<[string, boolean]>([
    ["input", false],
    ["textarea", false],
    ["select", false],
    ["editable", false],
    ["inside-editable", false],
    ["not-editable", true],
    ["button", true],
  ])("Backspace on %s is cancelled: %s", (testId, cancelled) => {
    const { getByTestId } = render(<Guarded />);
    expect(press(getByTestId(testId))).toBe(cancelled);
  });

  it("cancels on the body, leaves other keys alone, still reaches handlers, and stops when unmounted", () => {
    const { unmount, getByTestId } = render(<Guarded />);
    const seen = vi.fn();
    getByTestId("button").addEventListener("keydown", seen);
    expect(press(document.body)).toBe(true);
    expect(press(document.body, "Delete")).toBe(false);
    press(getByTestId("button"));
    expect(seen).toHaveBeenCalledTimes(1);
    unmount();
    expect(press(document.body)).toBe(false);
  });
});
