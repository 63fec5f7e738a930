import { Link } from "@tanstack/react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "@/components/Button";

export function BackToRepositories({ variant }: { variant: "ghost" | "outline" }) {
  return (
    <Button asChild variant={variant} size="sm">
      <Link to="/repos" className="gap-2">
        <ArrowLeft className="h-4 w-4" aria-hidden="true" />
        Back to repositories
      </Link>
    </Button>
  );
}

/** A repository link whose id does not decode. */
export function InvalidRepoLinkScreen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8">
      <h1 className="text-lg font-semibold">Invalid repository link</h1>
      <BackToRepositories variant="outline" />
    </div>
  );
}

