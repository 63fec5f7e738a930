// The selected cell's file on GitHub: its path and a link to its blame page.
import { ExternalLink } from "lucide-react";
import { Button } from "@/components/Button";
import { openExternalUrl } from "@/lib/externalLinks";
import { useSelection } from "@/editing/selection";
import { buildBlameUrl, isGithubRepo } from "@/lib/github";
import { useRemoteUrl } from "@/git/repoIdentity";
import type { LocaleModel } from "@/locale/localeModel";
import { keyOfRow } from "./rowKey";

export const ONLY_GITHUB_TITLE = "Only GitHub remotes are supported.";

/** The file a cell lives in: the locales folder as configured, the language, the namespace. */
export function sourceFilePath(localesDir: string, language: string, namespace: string): string {
  return `${localesDir}/${language}/${namespace}.json`;
}

export interface GitHubSourceSectionProps {
  repoPath: string;
  branchName: string;
  project: { localesDir: string };
  /** Reads the selected row's namespace. */
  model: Pick<LocaleModel, "byRowId" | "namespaces">;
}

export function GitHubSourceSection({ repoPath, branchName, project, model }: GitHubSourceSectionProps) {
  const { selection } = useSelection();
  const remote = useRemoteUrl(repoPath);
  const filePath = selection.kind === "cell" ? sourceFilePath(project.localesDir, selection.language, keyOfRow(model, selection.rowId).namespace) : null;
  const url = filePath === null ? null : buildBlameUrl({ remote: remote.data, branch: branchName, filePath });
  // The title explains a remote that is not on GitHub; it waits for the answer and says
  // nothing when only the cell is missing.
  const offGithub = !remote.isPending && !isGithubRepo(remote.data);
  return (
    <section className="mt-4 flex flex-col gap-2 text-sm">
      <h3 className="font-medium">Source on GitHub</h3>
      {filePath === null ? (
        <p className="text-muted-foreground">(no cell selected)</p>
      ) : (
        <p className="break-all font-mono text-xs">{filePath}</p>
      )}
      <Button
        variant="outline"
        size="sm"
        className="w-full"
        disabled={url === null}
        title={url === null && offGithub ? ONLY_GITHUB_TITLE : undefined}
        onClick={() => {
          if (url) void openExternalUrl(url);
        }}
      >
        <ExternalLink className="mr-1 h-4 w-4" aria-hidden="true" />
        View file blame on GitHub
      </Button>
    </section>
  );
}
