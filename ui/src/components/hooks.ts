// Hooks that keep identities steady, so memoised consumers render only when what they show changes.
import { useCallback, useLayoutEffect, useRef } from "react";

const sameItems = <T,>(a: readonly T[], b: readonly T[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]));

/** A function of stable identity that calls the newest `fn`. */
export function useLatestCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

/** The same list object while its items stay the same, so memoised consumers skip work. */
export function useSameList<T>(list: readonly T[]): readonly T[] {
  const held = useRef(list);
  if (!sameItems(held.current, list)) held.current = list;
  return held.current;
}
