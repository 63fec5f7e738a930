import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "@/components/Button";
import { formatAppError, isAppError, type AppError } from "@/lib/appError";
import { logger } from "@/lib/logger";

type Caught = { kind: "app"; error: AppError } | { kind: "unknown" };

interface State {
  caught: Caught | null;
}

export const unknownErrorText = "Something went wrong. Check the application logs for details.";

/** The last line of defence: a render error anywhere becomes one calm page with a Reload. */
export class AppErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { caught: null };

  static getDerivedStateFromError(error: unknown): State {
    return { caught: isAppError(error) ? { kind: "app", error } : { kind: "unknown" } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    logger.error("Top-level error boundary caught a render error", {
      message: error instanceof Error ? error.message : isAppError(error) ? formatAppError(error) : String(error),
      stack: error instanceof Error ? (error.stack ?? null) : null,
      componentStack: info.componentStack ?? null,
    });
  }

  render(): ReactNode {
    const { caught } = this.state;
    if (!caught) return this.props.children;
    return (
      <div className="mx-auto flex max-w-2xl flex-col items-center gap-4 p-8 text-center">
        <h1 className="text-lg font-semibold">Unrecoverable error</h1>
        <p role="alert" className="rounded-md border border-border bg-muted/50 p-4 text-sm whitespace-pre-line break-words">
          {caught.kind === "app" ? formatAppError(caught.error) : unknownErrorText}
        </p>
        <Button variant="outline" size="sm" onClick={() => window.location.reload()}>
          Reload
        </Button>
      </div>
    );
  }
}
