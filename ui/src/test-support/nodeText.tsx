// Test helper: the text a user reads of a node handed to a toast or another place that takes one.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";

export function nodeText(node: ReactNode): string {
  const { container, unmount } = render(<>{node}</>);
  const text = container.textContent ?? "";
  unmount();
  return text;
}
