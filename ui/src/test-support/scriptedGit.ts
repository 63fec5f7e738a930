// Test helper: a scripted repository answering the git commands of a base comparison, over the
// mocked ipc module (the test file mocks "@/shell/ipc").
import { invoke } from "@/shell/ipc";
import { listedAtRef } from "./listedAtRef";

const invokeMock = vi.mocked(invoke);

const refNotFound = { kind: "unexpected", message: "ref not found" };

/** A scripted repository: the refs git knows, the refs the remote would bring, the files at each commit. */
export interface GitScript {
  refs: Record<string, string>;
  remote?: Record<string, string>;
  fetchError?: unknown;
  revParseError?: unknown;
  mergeBases?: Record<string, string>;
  tree?: Record<string, Record<string, string>>;
  working?: { language: string; namespace: string; path: string; contents: string }[];
}

/** The name a full ref stands for in a script: "refs/heads/main" → "main", "refs/remotes/origin/main" → "origin/main". */
function scriptName(ref: string): string {
  for (const prefix of ["refs/heads/", "refs/remotes/"]) if (ref.startsWith(prefix)) return ref.slice(prefix.length);
  return ref;
}

/** Serves `script`; its fields are read at each call, so a test may change them between calls. */
export function serveGit(script: GitScript) {
  const refs = { ...script.refs };
  invokeMock.mockImplementation(async (name: string, raw: Record<string, unknown> = {}) => {
    const args = raw as Record<string, string>;
    switch (name) {
      case "git_rev_parse":
        if (script.revParseError) throw script.revParseError;
        if (scriptName(args.refName) in refs) return refs[scriptName(args.refName)] as never;
        throw refNotFound;
      case "git_fetch_ref": {
        if (script.fetchError) throw script.fetchError;
        const sha = script.remote?.[args.refName];
        if (sha === undefined) throw { kind: "unexpected", message: `\`${args.refName}\` does not exist on \`${args.remote}\`.` };
        refs[`${args.remote}/${args.refName}`] = sha;
        return null as never;
      }
      case "git_merge_base": {
        const found = script.mergeBases?.[`${args.refA}..${args.refB}`];
        if (found) return found as never;
        throw { kind: "unexpected", message: `No common ancestor between ${args.refA} and ${args.refB}` };
      }
      case "list_locale_files_at_ref":
        return listedAtRef(args.localesDir, Object.keys(script.tree?.[args.refName] ?? {})) as never;
      case "read_locale_at_ref":
        return (script.tree?.[args.refName]?.[args.filePath] ?? null) as never;
      case "read_locales_at_ref":
        return ((raw as { filePaths: string[] }).filePaths).map((filePath) => script.tree?.[args.refName]?.[filePath] ?? null) as never;
      case "read_locale_files":
        return (script.working ?? []).map((f) => ({ ...f, lastModified: "" })) as never;
    }
    throw `Command ${name} not found`;
  });
}
