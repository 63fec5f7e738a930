import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useLatestCallback, useSameList } from "./hooks";

describe("useSameList", () => {
  const cases: { name: string; next: (first: readonly unknown[]) => readonly unknown[]; same: boolean }[] = [
    { name: "a copy with the same items", next: (first) => [...first], same: true },
    { name: "another item", next: () => ["a", "c"], same: false },
    { name: "one item more", next: (first) => [...first, "c"], same: false },
    { name: "the same items in another order", next: () => ["b", "a"], same: false },
  ];
  it.each(cases)("$name keeps the first list: $same", ({ next, same }) => {
    const first: readonly unknown[] = ["a", "b"];
    const { result, rerender } = renderHook((list: readonly unknown[]) => useSameList(list), { initialProps: first });
    const second = next(first);
    rerender(second);
    expect(result.current).toBe(same ? first : second);
  });
});

describe("useLatestCallback", () => {
  it("keeps its identity and calls the newest function", () => {
    const { result, rerender } = renderHook((suffix: string) => useLatestCallback((x: string) => x + suffix), { initialProps: "1" });
    const first = result.current;
    expect(first("a")).toBe("a1");
    rerender("2");
    expect(result.current).toBe(first);
    expect(first("a")).toBe("a2");
  });
});
