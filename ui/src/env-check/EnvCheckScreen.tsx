import { useEffect } from "react";
import { useRouter } from "@tanstack/react-router";
import { Circle, CircleCheck, ExternalLink } from "lucide-react";
import { Button } from "@/components/Button";
import { toAppError, formatAppError } from "@/lib/appError";
import { logger } from "@/lib/logger";
import { isEnvironmentReady, useEnvironment } from "./environment";
import type { EnvironmentStatus } from "./environmentTypes";

interface Row {
  label: string;
  ok: boolean;
  detail?: string;
}

function rowsOf(status: EnvironmentStatus): Row[] {
  return [
    { label: "Git", ok: status.git },
    { label: "Git author identity", ok: status.git_identity },
    { label: "GitHub CLI (gh)", ok: status.gh },
    {
      label: "GitHub authentication",
      ok: status.gh_authed,
      detail: status.gh_user ? `Signed in as ${status.gh_user}` : undefined,
    },
  ];
}

function StatusRow({ label, ok, detail }: Row) {
  const Icon = ok ? CircleCheck : Circle;
  return (
    <li className="flex items-center gap-3 px-4 py-3" data-ok={ok}>
      <Icon className={ok ? "h-5 w-5 shrink-0 text-green-600" : "h-5 w-5 shrink-0 text-muted-foreground"} aria-hidden="true" />
      <div className="flex-1">
        <div className="text-sm font-medium">{label}</div>
        {detail ? <div className="text-xs text-muted-foreground">{detail}</div> : null}
      </div>
      <span className={ok ? "text-sm" : "text-sm font-medium text-red-700"}>{ok ? "OK" : "Missing"}</span>
    </li>
  );
}

/** The environment screen: what is installed and signed in, with hints and a Recheck. */
function EnvCheckScreen() {
  const router = useRouter();
  const query = useEnvironment();

  useEffect(() => {
    if (query.error) logger.error("env_check.failed", { message: formatAppError(toAppError(query.error)) });
  }, [query.error]);

  if (query.isPending) {
    return <p className="flex h-full items-center justify-center text-sm text-muted-foreground">Checking environment…</p>;
  }
  const recheck = async () => {
    const result = await query.refetch();
    // A ready status sends the guard of this route on to the landing screen.
    if (result.isSuccess && isEnvironmentReady(result.data)) await router.invalidate();
  };
  const recheckButton = (
    <Button onClick={() => void recheck()} disabled={query.isFetching}>
      {query.isFetching ? "Rechecking…" : "Recheck"}
    </Button>
  );

  if (query.isError) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-4">
        <p className="text-sm">Could not run the environment check. See logs for details.</p>
        {recheckButton}
      </div>
    );
  }

  const status = query.data;

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 px-8 pt-8">
      <div className="flex flex-col gap-1">
        <h1 className="text-lg font-semibold">Environment check</h1>
        <p className="text-sm text-muted-foreground">
          tolvane relies on Git and the GitHub CLI being installed and signed in, and on Git knowing who to credit
          for a commit.
        </p>
      </div>
      <ul className="divide-y rounded-md border border-border">
        {rowsOf(status).map((row) => (
          <StatusRow key={row.label} {...row} />
        ))}
      </ul>
      {status.errors.length > 0 ? (
        <>
          <section className="flex flex-col gap-2 rounded-md border border-border bg-muted/50 p-4">
            <h2 className="text-sm font-semibold">Action required</h2>
            <ul className="flex flex-col gap-2">
              {status.errors.map((error) => (
                <li key={error.tool} className="flex gap-2 text-sm">
                  <ExternalLink className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
                  <span>
                    <span className="font-medium">{error.tool}:</span> {error.hint}
                  </span>
                </li>
              ))}
            </ul>
          </section>
          <p className="text-xs text-muted-foreground">
            Once authenticated, the app will clone repos for you — you don't need to clone them manually.
          </p>
        </>
      ) : null}
      {/* Held at the bottom of a short window, so that Recheck never waits below the fold. */}
      <div className="sticky bottom-0 -mt-6 flex justify-end bg-background pb-4 pt-6">{recheckButton}</div>
    </div>
  );
}

export const component = EnvCheckScreen;
