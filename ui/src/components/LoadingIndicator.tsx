import { LoaderCircle } from "lucide-react";

/** A pill with a spinning loader and `copy`. */
export function LoadingIndicator({ copy }: { copy: string }) {
  return (
    <div className="inline-flex items-center gap-2 rounded-full border border-border bg-background px-4 py-2 text-sm shadow-md">
      <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
      <span>{copy}</span>
    </div>
  );
}

/** "Loading…" in the middle of the full height. */
export function FullPageLoading() {
  return (
    <div className="flex h-full items-center justify-center">
      <LoadingIndicator copy="Loading…" />
    </div>
  );
}
