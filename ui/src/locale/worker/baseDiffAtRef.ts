// The comparison of the working tree's files with the project's files at a commit, as one call
// that sends its result in parts: the first namespace's rows come after reading only its files,
// then the rest, in parts that grow fourfold (each
// part redraws the page's rows once). The review runs it in a Web Worker
// (baseDiffWorker.ts), so reading, parsing and comparing never hold up the page's drawing.
import { invokeCommand, type InvokeCommand } from "@/lib/invokeCommand";
import { computeBaseDiff, namespaceOrder } from "../baseDiff";
import { encodeBaseDiffPart, type BaseDiffPart } from "./baseDiffTransfer";
import { fileAtRef, readFilesAtRef } from "../filesAtRef";
import { unpackFiles, type PackedFiles } from "./baseDiffFiles";
import type { LocaleFile, LocaleFileId, LocaleProject } from "../types";

export interface BaseDiffRequest {
  repoPath: string;
  /** The commit the base's files are read at. */
  sha: string;
  localesDir: string;
  /** The files listed at the commit. */
  listed: readonly LocaleFileId[];
  /** Every path to read there, with its language and namespace; a path missing there is passed over. */
  files: readonly LocaleFileId[];
  /** The working tree's files, as `packFiles` sends them. */
  working: PackedFiles;
  project: LocaleProject;
}

/**
 * Reads `files` at the commit and compares them with the working tree's, namespace by namespace in
 * the comparison's order; each part goes to `sendPart`. The parts joined are the whole comparison.
 * The files are read in two calls whatever their number: the first namespace's, then the others.
 */
export async function streamBaseDiffAtRef(
  request: BaseDiffRequest,
  sendPart: (part: BaseDiffPart) => void,
  call: InvokeCommand = invokeCommand,
): Promise<void> {
  const { repoPath, sha, localesDir, listed, files, project } = request;
  const working = unpackFiles(request.working);
  const order = namespaceOrder(listed, working);
  const languages = new Set([...listed.map((f) => f.language), ...working.map((f) => f.language)]);
  const byNamespace = <T extends { namespace: string }>(items: readonly T[]) => {
    const out = new Map<string, T[]>();
    for (const item of items) {
      let list = out.get(item.namespace);
      if (!list) out.set(item.namespace, (list = []));
      list.push(item);
    }
    return out;
  };
  const toRead = byNamespace(files);
  const current = byNamespace(working);
  const base = new Map<string, LocaleFile[]>();
  const read = async (namespaces: readonly string[]) => {
    const ids = namespaces.flatMap((ns) => toRead.get(ns) ?? []);
    const texts = await readFilesAtRef(repoPath, sha, localesDir, ids.map((file) => file.path), call);
    ids.forEach((file, i) => {
      const contents = texts[i];
      if (contents === null || contents === undefined) return;
      let list = base.get(file.namespace);
      if (!list) base.set(file.namespace, (list = []));
      list.push(fileAtRef(file, contents));
    });
  };
  await read(order.slice(0, 1));
  // The back end reads the others while the first is compared.
  const readRest = order.length > 1 ? read(order.slice(1)) : Promise.resolve();
  for (let at = 0, size = 1; at < order.length; at += size, size *= 4) {
    if (at > 0) await readRest;
    const part = order.slice(at, at + size);
    const diff = computeBaseDiff(
      part.flatMap((ns) => base.get(ns) ?? []),
      part.flatMap((ns) => current.get(ns) ?? []),
      project,
      languages,
    );
    sendPart(encodeBaseDiffPart(diff));
  }
}
