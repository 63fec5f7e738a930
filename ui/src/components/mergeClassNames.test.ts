import { mergeClassNames, type ClassValue } from "./mergeClassNames";

describe("mergeClassNames", () => {
  it.each<[string, ClassValue[], string]>([
    ["joins plain names", ["a b", "c"], "a b c"],
    ["skips absent and false values", ["a", null, undefined, false, "", "b"], "a b"],
    ["flattens lists and condition maps", [["a", ["b"]], { c: true, d: false, e: null }], "a b c"],
    ["collapses extra white space", ["  a   b  "], "a b"],
    ["a later padding of the same axis wins", ["px-4 py-2", "px-6"], "py-2 px-6"],
    ["padding on all sides replaces the axes before it", ["px-4 py-2", "p-1"], "p-1"],
    ["an axis after all-side padding is kept", ["p-1", "px-4"], "p-1 px-4"],
    ["text size and text colour are different kinds", ["text-sm text-foreground", "text-xs"], "text-foreground text-xs"],
    ["text colour replaces text colour", ["text-sm text-foreground", "text-white"], "text-sm text-white"],
    ["border width and border colour are different kinds", ["border border-border", "border-red-600"], "border border-red-600"],
    ["a side border is not the all-round border", ["border", "border-b"], "border border-b"],
    ["variants are kinds of their own", ["bg-primary hover:bg-primary/90", "bg-muted"], "hover:bg-primary/90 bg-muted"],
    ["same variant, later wins", ["hover:bg-muted", "hover:bg-red-700"], "hover:bg-red-700"],
    ["variant order does not matter", ["focus:hover:ring-2", "hover:focus:ring-4"], "hover:focus:ring-4"],
    ["ring width and ring colour are different kinds", ["ring-2 ring-ring", "ring-offset-2"], "ring-2 ring-ring ring-offset-2"],
    ["display kinds replace one another", ["inline-flex", "hidden"], "hidden"],
    ["a duplicate keeps its last place", ["rounded-md h-9", "rounded-md"], "h-9 rounded-md"],
    ["unknown names only drop exact duplicates", ["card x", "card-title card"], "x card-title card"],
    ["font weight and family are different kinds", ["font-medium font-mono", "font-bold"], "font-mono font-bold"],
  ])("%s", (_label, values, expected) => {
    expect(mergeClassNames(...values)).toBe(expected);
  });
});
