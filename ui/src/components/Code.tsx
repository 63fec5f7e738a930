import type { ReactNode } from "react";

/** A name the user types or sees in git (a branch, a key, a file), set in monospace on a muted ground. */
export function Code({ children }: { children: ReactNode }) {
  return <code className="rounded bg-muted px-1 font-mono text-[0.9em]">{children}</code>;
}
