import { renderHook } from "@testing-library/react";
import { useSameForKey } from "./useSameForKey";

describe("useSameForKey", () => {
  it("keeps the first object while the key stays and takes the new one when it changes", () => {
    const first = { text: "a" };
    const { result, rerender } = renderHook(({ value, key }) => useSameForKey(value, key), {
      initialProps: { value: first, key: "a" },
    });
    expect(result.current).toBe(first);
    rerender({ value: { text: "a" }, key: "a" });
    expect(result.current).toBe(first);
    const next = { text: "b" };
    rerender({ value: next, key: "b" });
    expect(result.current).toBe(next);
    rerender({ value: { text: "a" }, key: "a" });
    expect(result.current).not.toBe(first);
    expect(result.current).toEqual(first);
  });
});
