// Joins utility class names and lets a later utility override an earlier one of the same kind, so a
// caller's "px-6" replaces a component's "px-4" instead of fighting it in the stylesheet.
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type { ClassValue };

/** Joins the present, truthy class names with single spaces; a later utility wins over an earlier one of its kind. */
export function mergeClassNames(...values: ClassValue[]): string {
  const merged = twMerge(clsx(values)).split(" ");
  // tailwind-merge leaves repeats of names it does not know; the last one keeps its place.
  return merged.filter((name, index) => merged.lastIndexOf(name) === index).join(" ");
}
