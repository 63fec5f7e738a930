// The comparison of the working tree's files with the project's files at a commit, as one call:
// read the base's files, then compare. The review runs it in a Web Worker where there is one
// (baseDiffWorker.ts), so reading, parsing and comparing never hold up the page's drawing.
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { computeBaseDiff, type BaseDiff } from "./baseDiff";
import { fileAtRef, readFilesAtRef } from "./filesAtRef";
import type { LocaleFile, LocaleFileId, LocaleProject } from "./types";

export interface BaseDiffRequest {
  repoPath: string;
  /** The commit the base's files are read at. */
  sha: string;
  localesDir: string;
  /** Every path to read there, with its language and namespace; a path missing there is passed over. */
  files: readonly LocaleFileId[];
  /** The working tree's files. */
  working: readonly LocaleFile[];
  project: LocaleProject;
}

/** Reads `files` at the commit and compares them with the working tree's. */
export async function computeBaseDiffAtRef(request: BaseDiffRequest, call: InvokeCommand = invokeCommand): Promise<BaseDiff> {
  const { repoPath, sha, localesDir, files, working, project } = request;
  const texts = await readFilesAtRef(repoPath, sha, localesDir, files.map((file) => file.path), call);
  const base: LocaleFile[] = [];
  files.forEach((file, i) => {
    const contents = texts[i];
    if (contents !== null && contents !== undefined) base.push(fileAtRef(file, contents));
  });
  return computeBaseDiff(base, working, project);
}
