import { createRef } from "react";
import { fireEvent, render, screen } from "@testing-library/react";
import { Button, buttonVariants } from "./Button";
import { Input } from "./Input";
import { FullPageLoading } from "./LoadingIndicator";

const BASE_START = "inline-flex items-center justify-center whitespace-nowrap";

describe("Button", () => {
  it.each<[Parameters<typeof buttonVariants>[0], string]>([
    [{}, "bg-primary text-primary-foreground hover:bg-primary/90 h-10 px-4 py-2"],
    [{ variant: "destructive", size: "lg" }, "bg-red-600 text-white hover:bg-red-700 h-11 rounded-md px-8"],
    [{ variant: "outline", size: "sm" }, "border border-border bg-background hover:bg-muted hover:text-foreground h-9 rounded-md px-3"],
    [{ variant: "ghost", className: "px-1" }, "hover:bg-muted hover:text-foreground h-10 py-2 px-1"],
  ])("classes for %j end with the variant, size and caller's", (options, tail) => {
    const classes = buttonVariants(options);
    expect(classes.startsWith(BASE_START)).toBe(true);
    expect(classes.endsWith(tail)).toBe(true);
  });

  it("renders a button with its reference, handlers and display name", () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button ref={ref} variant="outline" onClick={onClick} type="button">
        Reload
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Reload" });
    expect(ref.current).toBe(button);
    expect(button.className).toBe(buttonVariants({ variant: "outline" }));
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(Button.displayName).toBe("Button");
  });

  it("as child renders the child with merged classes and both handlers", () => {
    const ref = createRef<HTMLButtonElement>();
    const ours = vi.fn();
    const theirs = vi.fn();
    render(
      <Button asChild size="sm" ref={ref} onClick={ours} aria-label="Open">
        <a href="#/repos" className="px-5 underline" onClick={theirs}>
          Repositories
        </a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Open" });
    expect(link.tagName).toBe("A");
    expect(link.className).toBe(buttonVariants({ size: "sm", className: "px-5 underline" }));
    fireEvent.click(link);
    expect(theirs).toHaveBeenCalledTimes(1);
    expect(ours).toHaveBeenCalledTimes(1);
    expect(ref.current).toBe(link);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("Input", () => {
  it("puts its classes before the caller's and passes its reference", () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} placeholder="Search" className="px-4 text-xs" />);
    const input = screen.getByPlaceholderText("Search");
    expect(ref.current).toBe(input);
    expect(input.className).toBe(
      "flex w-full rounded-md border border-border bg-background py-1.5 text-foreground " +
        "placeholder:text-muted-foreground focus:outline-none focus:ring-2 focus:ring-ring " +
        "disabled:cursor-not-allowed disabled:opacity-50 px-4 text-xs",
    );
    expect(Input.displayName).toBe("Input");
  });
});

describe("FullPageLoading", () => {
  it("shows Loading… with a spinner hidden from assistive technology", () => {
    const { container } = render(<FullPageLoading />);
    expect(container.textContent).toBe("Loading…");
    expect(container.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
  });
});
