import type { HTMLAttributes } from "react";
import { mergeClassNames } from "./mergeClassNames";

/**
 * A failure the user must read, in a red box announced as an alert; the caller's classes set its
 * layout. Its text-red-700 is the red of every error text; git's and gh's messages keep their lines.
 */
export function AlertBox({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div role="alert" {...props} className={mergeClassNames("rounded-md border border-red-300 bg-red-50 p-4 text-sm whitespace-pre-line break-words text-red-700", className)} />;
}
