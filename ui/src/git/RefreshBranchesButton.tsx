// Refreshing the remote-tracking branches with `git fetch --all --prune`, with its toasts.
import { RefreshCw } from "lucide-react";
import { toast } from "sonner";
import { Button } from "@/components/Button";
import { mergeClassNames } from "@/components/mergeClassNames";
import { formatAppError, isAppError } from "@/lib/appError";
import { useFetchRemoteRefs } from "./gitCommands";

export function RefreshBranchesButton({ repoPath, label }: { repoPath: string; label?: string }) {
  const refresh = useFetchRemoteRefs(repoPath);
  const onClick = () =>
    refresh.mutate(undefined, {
      onSuccess: () => toast.success("Branches refreshed", { description: "git fetch --all --prune" }),
      onError: (error: unknown) =>
        toast.error("Refresh failed", { description: isAppError(error) ? formatAppError(error) : "Failed to fetch remote refs" }),
    });
  return (
    <Button
      variant="outline"
      size="sm"
      className="gap-2"
      title="git fetch --all --prune"
      aria-label={label}
      disabled={refresh.isPending}
      onClick={onClick}
    >
      <RefreshCw className={mergeClassNames("h-4 w-4", refresh.isPending && "animate-spin")} aria-hidden="true" />
      {refresh.isPending ? "Refreshing…" : "Refresh"}
    </Button>
  );
}
