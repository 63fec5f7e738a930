// Lets a hook follow a value by its content: a new but equal object keeps the old identity.
import { useRef } from "react";

/** `value` as it was in the render where `key` last changed. */
export function useSameForKey<T>(value: T, key: string): T {
  const held = useRef({ key, value });
  if (held.current.key !== key) held.current = { key, value };
  return held.current.value;
}
