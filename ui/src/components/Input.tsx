import { forwardRef, type InputHTMLAttributes } from "react";
import { mergeClassNames } from "./mergeClassNames";

const inputClasses = [
  "flex w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm text-foreground",
  "placeholder:text-muted-foreground",
  "focus:outline-none focus:ring-2 focus:ring-ring",
  "disabled:cursor-not-allowed disabled:opacity-50",
];

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

/** The shared text field; the caller's classes come after ours and win. */
export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ className, ...props }, ref) {
  return <input ref={ref} className={mergeClassNames(inputClasses, className)} {...props} />;
});
Input.displayName = "Input";
