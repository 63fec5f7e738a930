// Joins utility class names and lets a later utility override an earlier one of the same kind, so a
// caller's "px-6" replaces a component's "px-4" instead of fighting it in the stylesheet.

export type ClassValue =
  | string
  | number
  | null
  | undefined
  | false
  | ClassValue[]
  | { [className: string]: boolean | null | undefined };

function collect(value: ClassValue, out: string[]): void {
  if (value === null || value === undefined || value === false || value === "") return;
  if (typeof value === "string" || typeof value === "number") {
    for (const name of String(value).split(/\s+/)) if (name) out.push(name);
  } else if (Array.isArray(value)) {
    for (const item of value) collect(item, out);
  } else {
    for (const [name, on] of Object.entries(value)) if (on) collect(name, out);
  }
}

const SIZES = "xs|sm|base|md|lg|xl|[2-9]xl";
const SIDES = "x|y|t|r|b|l|s|e";

// First match wins; the group names which utilities replace one another.
const GROUPS: ReadonlyArray<[RegExp, string]> = [
  [/^(block|inline-block|inline|flex|inline-flex|grid|inline-grid|hidden|contents|table)$/, "display"],
  [/^(static|fixed|absolute|relative|sticky)$/, "position"],
  [/^flex-(row|col|row-reverse|col-reverse)$/, "flex-direction"],
  [/^flex-(wrap|nowrap|wrap-reverse)$/, "flex-wrap"],
  [/^flex-/, "flex"],
  [/^(grow|shrink)(-|$)/, "$1"],
  [/^items-/, "items"],
  [/^justify-/, "justify"],
  [/^self-/, "self"],
  [/^whitespace-/, "whitespace"],
  [/^gap-(x|y)-/, "gap-$1"],
  [/^gap-/, "gap"],
  [new RegExp(`^(p|m)(${SIDES})-`), "$1$2"],
  [/^(p|m)-/, "$1"],
  [/^space-(x|y)-/, "space-$1"],
  [/^(min-w|min-h|max-w|max-h|w|h|size)-/, "$1"],
  [new RegExp(`^rounded-(${SIDES}|tl|tr|bl|br)(-|$)`), "rounded-$1"],
  [/^rounded(-|$)/, "rounded"],
  [new RegExp(`^border-(${SIDES})(-\\d+)?$`), "border-w-$1"],
  [/^border(-\d+)?$/, "border-w"],
  [/^border-(solid|dashed|dotted|double|none)$/, "border-style"],
  [/^border-/, "border-color"],
  [new RegExp(`^text-(${SIZES})$`), "font-size"],
  [/^text-(left|center|right|justify|start|end)$/, "text-align"],
  [/^text-/, "text-color"],
  [/^font-(thin|extralight|light|normal|medium|semibold|bold|extrabold|black)$/, "font-weight"],
  [/^font-/, "font-family"],
  [/^bg-/, "bg-color"],
  [/^ring-offset-\d+$/, "ring-offset-w"],
  [/^ring-offset-/, "ring-offset-color"],
  [/^ring(-\d+)?$/, "ring-w"],
  [/^ring-/, "ring-color"],
  [/^outline(-|$)/, "outline"],
  [/^shadow(-|$)/, "shadow"],
  [/^opacity-/, "opacity"],
  [/^z-/, "z"],
  [/^overflow-(x|y)-/, "overflow-$1"],
  [/^overflow-/, "overflow"],
  [/^(top|right|bottom|left)-/, "$1"],
  [/^inset-/, "inset"],
  [/^cursor-/, "cursor"],
  [/^pointer-events-/, "pointer-events"],
  [/^transition(-|$)/, "transition"],
  [/^leading-/, "leading"],
  [/^tracking-/, "tracking"],
  [/^backdrop-blur(-|$)/, "backdrop-blur"],
  [/^animate-/, "animate"],
];

// A utility of the key group also replaces the finer ones listed here.
const REPLACES: Readonly<Record<string, readonly string[]>> = {
  p: ["px", "py", "pt", "pr", "pb", "pl", "ps", "pe"],
  px: ["pr", "pl", "ps", "pe"],
  py: ["pt", "pb"],
  m: ["mx", "my", "mt", "mr", "mb", "ml", "ms", "me"],
  mx: ["mr", "ml", "ms", "me"],
  my: ["mt", "mb"],
  gap: ["gap-x", "gap-y"],
  size: ["w", "h"],
  rounded: ["rounded-t", "rounded-r", "rounded-b", "rounded-l", "rounded-tl", "rounded-tr", "rounded-bl", "rounded-br"],
  "border-w": ["border-w-x", "border-w-y", "border-w-t", "border-w-r", "border-w-b", "border-w-l"],
  inset: ["top", "right", "bottom", "left"],
  overflow: ["overflow-x", "overflow-y"],
};

function splitVariants(name: string): [string, string] {
  let depth = 0;
  let cut = -1;
  for (let i = 0; i < name.length; i++) {
    const c = name[i];
    if (c === "[") depth++;
    else if (c === "]") depth--;
    else if (c === ":" && depth === 0) cut = i;
  }
  const variants = cut < 0 ? "" : name.slice(0, cut).split(":").sort().join(":");
  const base = name.slice(cut + 1).replace(/^!/, "").replace(/^-/, "");
  return [variants, base];
}

function groupFor(base: string): string {
  // "bg-primary/90" is still a background colour.
  const plain = base.replace(/\/[\w.]+$/, "");
  for (const [pattern, group] of GROUPS) {
    const match = pattern.exec(plain);
    if (match) return group.replace(/\$(\d)/g, (_m, i: string) => match[Number(i)] ?? "");
  }
  return `=${base}`;
}

/** Joins the present, truthy class names with single spaces; a later utility wins over an earlier one of its kind. */
export function mergeClassNames(...values: ClassValue[]): string {
  const names: string[] = [];
  collect(values, names);
  const taken = new Set<string>();
  const kept: string[] = [];
  for (let i = names.length - 1; i >= 0; i--) {
    const [variants, base] = splitVariants(names[i]);
    const group = groupFor(base);
    const key = `${variants}|${group}`;
    if (taken.has(key)) continue;
    taken.add(key);
    for (const finer of REPLACES[group] ?? []) taken.add(`${variants}|${finer}`);
    kept.push(names[i]);
  }
  return kept.reverse().join(" ");
}
