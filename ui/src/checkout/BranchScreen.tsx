// The screen of "/repo/$repoId/branch/$branchName": checks the branch out on arrival, then opens the
// editor on the project last used in this clone.
import { useEffect, useState } from "react";
import { getRouteApi, Link, useNavigate } from "@tanstack/react-router";
import { ArrowLeft, GitBranch, LoaderCircle } from "lucide-react";
import { Button } from "@/components/Button";
import { AlertBox } from "@/components/AlertBox";
import { useTranslationsConfig } from "@/config/configCommands";
import { notOnOriginText, notOnOriginTitle, useCheckoutOnMount, useCreateBranch } from "@/git/gitCommands";
import { useDefaultBranch } from "@/git/repoIdentity";
import { storedChangesPerBranch } from "@/editing/editorPersistence";
import { storedChangesText } from "@/editing/storedChanges";
import { formatAppError, isAppError, type AppError } from "@/lib/appError";
import { InvalidRepoLinkScreen } from "@/components/InvalidRepoLinkScreen";
import { clonePath } from "@/clones/cloneRegistry";
import { getSettings } from "@/settings/settingsStore";
import { chooseProject, lastProjectOf } from "./whatToOpen";
import { isBranchNowhere, recreateFrom } from "./branchNowhere";

const repoRoute = getRouteApi("/repo/$repoId");
const branchRoute = getRouteApi("/repo/$repoId/branch/$branchName");

function Note({ children }: { children: string }) {
  return <p className="text-sm text-muted-foreground">{children}</p>;
}

/** Reads the configuration and goes on to the editor of the project to open. */
export function ProjectOpener({ repoPath, repoId, branchName }: { repoPath: string; repoId: string; branchName: string }) {
  const config = useTranslationsConfig(repoPath);
  const navigate = useNavigate();
  const [opening, setOpening] = useState(false);
  const errorKind = config.isError && isAppError(config.error) ? config.error.kind : null;
  const backToOverview = errorKind === "local_config_missing" || errorKind === "config_invalid";
  const data = config.data;

  useEffect(() => {
    if (backToOverview) void navigate({ to: "/repo/$repoId", params: { repoId }, replace: true });
  }, [backToOverview, navigate, repoId]);

  useEffect(() => {
    if (!data || data.projects.length === 0) return;
    const declared = data.projects.map((p) => p.name);
    let cancelled = false;
    void (async () => {
      let remembered: string | undefined;
      try {
        remembered = await lastProjectOf(repoPath, getSettings().managedClones, clonePath);
      } catch {
        remembered = undefined;
      }
      const projectName = chooseProject(declared, remembered);
      if (cancelled || projectName === null) return;
      setOpening(true);
      void navigate({
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: { repoId, branchName, projectName },
        replace: true,
      });
    })();
    return () => {
      cancelled = true;
    };
  }, [data, repoPath, repoId, branchName, navigate]);

  if (opening) return <Note>Opening editor…</Note>;
  if (config.isPending || backToOverview) return <Note>Reading project list…</Note>;
  if (config.isError) return <Note>Could not load the project config for this repo.</Note>;
  if (config.data.projects.length === 0) return <Note>No projects declared in this repo's config.</Note>;
  return <Note>Reading project list…</Note>;
}

/**
 * Stored drafts of a branch that is neither in the clone nor on origin: the branch is made again from
 * the default branch, so the drafts show over its files and can be saved (or discarded in the editor).
 */
function RecreateBranch({ repoPath, repoId, branchName, error }: { repoPath: string; repoId: string; branchName: string; error: AppError }) {
  const defaultBranch = useDefaultBranch(repoPath);
  const create = useCreateBranch(repoPath);
  const stored = isBranchNowhere(error) ? storedChangesPerBranch(repoPath)[branchName] : undefined;
  if (stored === undefined || stored.drafts + stored.deletions === 0) return null;
  if (create.isSuccess && create.data.branch === branchName) return <ProjectOpener repoPath={repoPath} repoId={repoId} branchName={branchName} />;
  const { base, label } = recreateFrom(branchName, defaultBranch.data ?? "");
  return (
    <div role="status" className="flex flex-col items-start gap-3 rounded-md border border-amber-300 bg-amber-50 p-4 text-sm text-amber-900">
      <p>{`Stored for ${branchName}: ${storedChangesText(stored)}. The branch is neither in this clone nor on origin; make it again to see them over its files, then save or discard them.`}</p>
      <Button size="sm" disabled={create.isPending || defaultBranch.isPending} onClick={() => create.mutate({ branch: branchName, base })}>
        {create.isPending ? `Creating ${branchName}…` : label}
      </Button>
      {create.isSuccess && <p>{`${branchName} exists now; ${create.data.branch} was made instead. Open ${branchName} again from the repository overview.`}</p>}
      {create.isError && <p className="whitespace-pre-line break-words text-red-700">{formatAppError(create.error)}</p>}
    </div>
  );
}

export function BranchCheckout({ repoPath, repoId, branchName }: { repoPath: string; repoId: string; branchName: string }) {
  const checkout = useCheckoutOnMount(repoPath, branchName);
  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-4 p-8">
      <div>
        <Button asChild variant="ghost" size="sm">
          <Link to="/repo/$repoId" params={{ repoId }} className="gap-2">
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            Back to repo overview
          </Link>
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <span className="inline-flex items-center gap-1.5 rounded-full border border-border px-2.5 py-0.5 text-sm">
          <GitBranch className="h-4 w-4" aria-hidden="true" />
          {branchName}
        </span>
        <span className="text-xs break-all text-muted-foreground">{repoPath}</span>
      </div>
      {checkout.status === "pending" && (
        <div role="status" className="flex items-center gap-2 rounded-md border border-border p-4 text-sm">
          <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
          {`Switching to ${branchName}…`}
        </div>
      )}
      {checkout.status === "error" && (
        <>
          <AlertBox>
            {formatAppError(isAppError(checkout.error) ? checkout.error : { kind: "unexpected", message: "Checkout failed." })}
          </AlertBox>
          {isAppError(checkout.error) && <RecreateBranch repoPath={repoPath} repoId={repoId} branchName={branchName} error={checkout.error} />}
        </>
      )}
      {checkout.status === "success" && (
        <>
          <div className="rounded-md border border-emerald-300 bg-emerald-50 p-4 text-sm text-emerald-800">{`Switched to ${branchName}.`}</div>
          {checkout.outcome?.onOrigin === false && (
            <div role="status" className="rounded-md border border-amber-300 bg-amber-50 p-4 text-sm text-amber-900">
              {notOnOriginTitle(branchName)}. {notOnOriginText}
            </div>
          )}
          <ProjectOpener repoPath={repoPath} repoId={repoId} branchName={branchName} />
        </>
      )}
    </div>
  );
}

/** The screen of "/repo/$repoId/branch/$branchName"; every arrival checks out again. */
function BranchScreen() {
  const { repoPath } = repoRoute.useLoaderData();
  const { repoId, branchName } = branchRoute.useParams();
  if (repoPath === null) return <InvalidRepoLinkScreen />;
  return <BranchCheckout key={`${repoPath}::${branchName}`} repoPath={repoPath} repoId={repoId} branchName={branchName} />;
}

export const component = BranchScreen;
