// The wizard's recurring looks, as utility classes. Its texts keep the body's line height (leading-normal)
// where a size utility would bring its own.

export const box = "flex flex-col gap-3 rounded-md border border-border p-4";
export const alertBox = "flex flex-col gap-3 leading-normal";
export const row = "flex items-center justify-between gap-2";
export const field = "flex flex-col gap-2";
export const heading = "text-base font-semibold";
export const label = "text-sm leading-normal font-medium";
export const hint = "text-xs leading-normal text-muted-foreground";
export const warning = "text-xs leading-normal text-red-700";
export const icon = "h-4 w-4 shrink-0";
export const textField =
  "w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm leading-normal focus:outline-none focus:ring-2 focus:ring-ring";
