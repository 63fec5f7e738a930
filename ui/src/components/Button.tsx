import {
  Children,
  cloneElement,
  forwardRef,
  isValidElement,
  type ButtonHTMLAttributes,
  type ReactElement,
  type Ref,
} from "react";
import { mergeClassNames } from "./mergeClassNames";

const base =
  "inline-flex items-center justify-center whitespace-nowrap rounded-md text-sm font-medium " +
  "ring-offset-background transition-colors focus-visible:outline-none focus-visible:ring-2 " +
  "focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none disabled:opacity-50";

const variants = {
  default: "bg-primary text-primary-foreground hover:bg-primary/90",
  destructive: "bg-red-600 text-white hover:bg-red-700",
  outline: "border border-border bg-background hover:bg-muted hover:text-foreground",
  ghost: "hover:bg-muted hover:text-foreground",
} as const;

const sizes = {
  default: "h-10 px-4 py-2",
  sm: "h-9 rounded-md px-3",
  lg: "h-11 rounded-md px-8",
} as const;

export type ButtonVariant = keyof typeof variants;
export type ButtonSize = keyof typeof sizes;

/** The classes of a button: base, then variant, then size, then the caller's. */
export function buttonVariants(options: { variant?: ButtonVariant | null; size?: ButtonSize | null; className?: string } = {}): string {
  return mergeClassNames(base, variants[options.variant ?? "default"], sizes[options.size ?? "default"], options.className);
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant | null;
  size?: ButtonSize | null;
  /** Render the single child element (a link, say) as the button. */
  asChild?: boolean;
}

type AnyProps = Record<string, unknown>;

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

// The child's own props win, except that class names merge (ours first) and handlers both run.
function slotProps(ours: AnyProps, theirs: AnyProps, ref: Ref<unknown>): AnyProps {
  const merged: AnyProps = { ...ours, ...theirs };
  for (const [key, handler] of Object.entries(ours)) {
    const own = theirs[key];
    if (/^on[A-Z]/.test(key) && typeof handler === "function" && typeof own === "function") {
      merged[key] = (...args: unknown[]) => {
        own(...args);
        handler(...args);
      };
    }
  }
  merged.className = mergeClassNames(ours.className as string, theirs.className as string);
  const childRef = theirs.ref as Ref<unknown> | undefined;
  merged.ref = childRef
    ? (node: unknown) => {
        assignRef(ref, node);
        assignRef(childRef, node);
      }
    : ref;
  return merged;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { className, variant, size, asChild = false, children, ...props },
  ref,
) {
  const classes = buttonVariants({ variant, size, className });
  if (asChild && isValidElement(children) && Children.count(children) === 1) {
    const child = children as ReactElement<AnyProps>;
    return cloneElement(child, slotProps({ ...props, className: classes }, child.props, ref as Ref<unknown>));
  }
  return (
    <button ref={ref} className={classes} {...props}>
      {children}
    </button>
  );
});
Button.displayName = "Button";
