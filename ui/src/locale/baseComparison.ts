// Comparing a project with a base: ref names resolved to commits (locally, as origin/, or after
// one fetch), their merge base, the project's files read at it, and the comparison itself.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { queryOptions, skipToken, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { computeBaseDiff, type BaseDiff } from "@/locale/baseDiff";
import { compareCodeUnits } from "@/locale/localeModel";
import type { LocaleFile, LocaleFileId, LocaleProject } from "@/locale/types";
import { projectLanguageFolders, useLocaleFiles, type LocaleFilesProject } from "@/locale/localeFiles";
import type { AppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { workerCaller, type WorkerCaller } from "@/lib/workerCall";
import type { BaseDiffRequest } from "./worker/baseDiffAtRef";
import { BaseDiffStream, type BaseDiffPart } from "./worker/baseDiffTransfer";
import { movableOf, packFiles } from "./worker/baseDiffFiles";
import { textSourceOf } from "./worker/readInWorker";
import { fileAtRef, listFilesAtRef, readFilesAtRef } from "./filesAtRef";

const NAME_STALE_MS = 30_000;

/** ["resolveRef", repoPath, refName]: one name looked up. */
export function resolveRefQueryKey(repoPath: string, refName: string | null) {
  return ["resolveRef", repoPath, refName ?? ""] as const;
}

/** ["resolveRef", repoPath]: every name looked up in one repository. */
export function resolveRefPrefixKey(repoPath: string) {
  return ["resolveRef", repoPath] as const;
}

/** ["mergeBase", repoPath, lower id, higher id]: the same key whichever side is the base. */
export function mergeBaseQueryKey(repoPath: string, baseSha: string | null, headSha: string | null) {
  const a = baseSha ?? "";
  const b = headSha ?? "";
  return ["mergeBase", repoPath, ...(compareCodeUnits(a, b) <= 0 ? [a, b] : [b, a])] as const;
}

/** ["mergeBase", repoPath]: every merge base of one repository. */
export function mergeBasePrefixKey(repoPath: string) {
  return ["mergeBase", repoPath] as const;
}

export function localeFilesAtRefListQueryKey(repoPath: string, sha: string | null, localesDir: string, configuredLanguages: readonly string[] = []) {
  return ["localeFilesAtRefList", repoPath, sha ?? "", localesDir, configuredLanguages.join("\u0000")] as const;
}

/** ["localeFilesAtRefSet", repoPath, sha, localesDir, filePaths]: the files of one read as one query. */
export function localeFilesAtRefSetQueryKey(repoPath: string, sha: string | null, localesDir: string, filePaths: readonly string[]) {
  return ["localeFilesAtRefSet", repoPath, sha, localesDir, filePaths] as const;
}

export function fetchRefMutationKey(repoPath: string, refName: string | null, remote: string) {
  return ["fetchRef", repoPath, refName ?? "", remote] as const;
}

/** True for the lookup failure that sends the resolution on to the next place. */
export function isRefNotFound(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { message?: unknown }).message === "ref not found";
}

// A name that is not there will not be there a second later: only other failures are retried.
function retryUnlessNotFound(failures: number, error: unknown): boolean {
  return failures < 1 && !isRefNotFound(error);
}

/** The local branch `name` in full: a tag of the same name never answers for it. */
function localRefOf(name: string): string {
  return `refs/heads/${name}`;
}

/** A remote-tracking name ("origin/main") in full. */
function remoteTrackingRefOf(trackingName: string): string {
  return `refs/remotes/${trackingName}`;
}

function revParseQuery(repoPath: string, refName: string | null, fullName: (name: string) => string) {
  return queryOptions<string, AppError>({
    queryKey: resolveRefQueryKey(repoPath, refName),
    queryFn: refName && repoPath ? () => invokeCommand("git_rev_parse", { repoPath, refName: fullName(refName) }) : skipToken,
    staleTime: NAME_STALE_MS,
    retry: retryUnlessNotFound,
  });
}

/**
 * One ref name to its commit id, cached under the name; `fullName` gives what git is asked (the
 * name itself unless given). Idle without a name or a repository.
 */
export function useRevParse(repoPath: string, refName: string | null, enabled = true, fullName: (name: string) => string = (name) => name) {
  return useQuery({ ...revParseQuery(repoPath, refName, fullName), enabled: enabled && !!refName && !!repoPath });
}

/** The merge base of two commits; the base is handed to git first whatever the key's order. */
export function useMergeBase(repoPath: string, baseSha: string | null, headSha: string | null) {
  return useQuery<string, AppError>({
    queryKey: mergeBaseQueryKey(repoPath, baseSha, headSha),
    queryFn:
      repoPath && baseSha && headSha
        ? () => invokeCommand("git_merge_base", { repoPath, refA: baseSha, refB: headSha })
        : skipToken,
    staleTime: NAME_STALE_MS,
  });
}

/** The locale files listed at a commit; kept for as long as the cache lives. */
export function useLocaleFilesAtRefList(repoPath: string, sha: string | null, localesDir: string, configuredLanguages: readonly string[] = []) {
  return useQuery<LocaleFileId[], AppError>({
    queryKey: localeFilesAtRefListQueryKey(repoPath, sha, localesDir, configuredLanguages),
    queryFn: sha ? () => listFilesAtRef(repoPath, sha, localesDir, configuredLanguages) : skipToken,
    staleTime: Infinity,
  });
}

export interface FileAtRef {
  filePath: string;
  /** Null when the file does not exist at the commit. */
  contents: string | null;
}

export interface FilesAtRef {
  files: FileAtRef[];
  isLoading: boolean;
  error: AppError | null;
}

/**
 * How long a set of files read at a commit stays cached once no screen shows it: long enough for
 * the next set at the same commit (the working tree's paths joined by the listing's) and a quick
 * return, short enough that a review left does not keep every file of its base.
 */
export const FILES_AT_REF_GC_MS = 10_000;

/** A set's texts by path; null for a file that does not exist at the commit. */
type TextsAtRef = ReadonlyMap<string, string | null>;

/** ["localeFilesAtRefSet", repoPath, sha, localesDir]: every set read at one commit. */
function localeFilesAtRefSetPrefixKey(repoPath: string, sha: string, localesDir: string) {
  return ["localeFilesAtRefSet", repoPath, sha, localesDir] as const;
}

/** Every given path read at a commit in one batched read; `files` holds the answered ones in path order. */
export function useLocaleFilesAtRef(
  repoPath: string,
  sha: string | null,
  localesDir: string,
  filePaths: readonly string[],
): FilesAtRef {
  const queryClient = useQueryClient();
  // The set holds its own texts, so they go with it once it is left. A later set at the same
  // commit takes what the sets still cached have read, and reads only the rest, with one command:
  // git then runs a few times, not per file.
  const set = useQuery<TextsAtRef, AppError>({
    queryKey: localeFilesAtRefSetQueryKey(repoPath, sha, localesDir, filePaths),
    queryFn: sha
      ? async () => {
          const known = new Map<string, string | null>();
          for (const [, texts] of queryClient.getQueriesData<TextsAtRef>({ queryKey: localeFilesAtRefSetPrefixKey(repoPath, sha, localesDir) })) {
            for (const [filePath, text] of texts ?? []) known.set(filePath, text);
          }
          const missing = filePaths.filter((filePath) => !known.has(filePath));
          const texts = await readFilesAtRef(repoPath, sha, localesDir, missing);
          missing.forEach((filePath, i) => known.set(filePath, texts[i] ?? null));
          return new Map(filePaths.map((filePath) => [filePath, known.get(filePath) ?? null]));
        }
      : skipToken,
    staleTime: Infinity,
    gcTime: FILES_AT_REF_GC_MS,
    retry: false,
  });
  const { data, isLoading, error } = set;
  return useMemo(() => {
    const files: FileAtRef[] = [];
    if (data !== undefined) {
      for (const filePath of filePaths) {
        if (data.has(filePath)) files.push({ filePath, contents: data.get(filePath) ?? null });
      }
    }
    return { files, isLoading, error };
  }, [data, filePaths, isLoading, error]);
}

export type RefResolutionStatus = "idle" | "resolving" | "fetching" | "resolved" | "error";
export type RefSource = "local" | "origin" | "fetched";

export interface RefResolution {
  status: RefResolutionStatus;
  sha: string | null;
  source: RefSource | null;
  error: AppError | null;
  /** The fetch that should have brought the name up to date failed; `sha` is what the clone knew. */
  fetchError: AppError | null;
  retry: () => void;
}

async function fetchAndResolve(
  queryClient: QueryClient,
  repoPath: string,
  refName: string | null,
  remote: string,
): Promise<string> {
  if (!refName) throw new Error("refName is null");
  await invokeCommand("git_fetch_ref", { repoPath, remote, refName });
  const tracking = `${remote}/${refName}`;
  const sha = await invokeCommand("git_rev_parse", { repoPath, refName: remoteTrackingRefOf(tracking) });
  queryClient.setQueryData(resolveRefQueryKey(repoPath, tracking), sha);
  return sha;
}

export interface RefResolutionOptions {
  remote?: string;
  /** The name is the remote's branch: the local branch of that name is passed over. */
  remoteOnly?: boolean;
  /**
   * With `remoteOnly`: the branch is fetched once for each value before it is looked up, so it is
   * compared as the remote has it now; when that fetch fails, what the clone knew is used.
   */
  fetchToken?: string | null;
}

/**
 * Resolves `refName`: as it is, then as `origin/<name>`, and only when both are unknown after one
 * fetch of the branch from the remote. Names go to git in full (refs/heads/…, refs/remotes/…), so a
 * tag of the same name is never taken. A failed fetch is not tried again until `retry`.
 */
export function useRefResolution(repoPath: string, refName: string | null, options: RefResolutionOptions = {}): RefResolution {
  const remote = options.remote ?? "origin";
  const remoteOnly = options.remoteOnly ?? false;
  const fetchToken = remoteOnly ? (options.fetchToken ?? null) : null;
  const fetchFirst = fetchToken !== null;
  const queryClient = useQueryClient();
  const active = !!refName && !!repoPath;
  const trackingName = refName ? `${remote}/${refName}` : null;

  const combination = JSON.stringify([repoPath, refName, remote, remoteOnly, fetchToken]);
  const fetch = useMutation<string, AppError | Error>({
    mutationKey: fetchRefMutationKey(repoPath, refName, remote),
    mutationFn: () => fetchAndResolve(queryClient, repoPath, refName, remote),
  });
  const { mutate, reset } = fetch;
  const started = useRef<string | null>(null);
  const fetchIsOurs = started.current === combination;
  const fetchFailed = fetchIsOurs && fetch.isError;

  const local = useRevParse(repoPath, active ? refName : null, !remoteOnly, localRefOf);
  // An error still on record while the lookup runs again (after `retry`) does not count yet.
  const localMissing = remoteOnly || (local.isError && !local.isFetching && isRefNotFound(local.error));
  // Fetched first: what the clone knew counts only once the fetch has failed.
  const tracking = useRevParse(repoPath, trackingName, active && (fetchFirst ? fetchFailed : localMissing), remoteTrackingRefOf);
  const trackingMissing = tracking.isError && !tracking.isFetching && isRefNotFound(tracking.error);

  useEffect(() => {
    if (!active || !(fetchFirst || trackingMissing) || started.current === combination) return;
    // The last fetch was for another name; its outcome says nothing about this one.
    if (!fetch.isIdle) reset();
    started.current = combination;
    mutate();
  }, [active, fetchFirst, trackingMissing, combination, fetch.isIdle, mutate, reset]);

  const retry = useCallback(() => {
    reset();
    started.current = null;
    void queryClient.invalidateQueries({ queryKey: resolveRefQueryKey(repoPath, refName) });
    if (trackingName) void queryClient.invalidateQueries({ queryKey: resolveRefQueryKey(repoPath, trackingName) });
  }, [reset, queryClient, repoPath, refName, trackingName]);

  return useMemo((): RefResolution => {
    const state = (status: RefResolutionStatus, extra: Partial<RefResolution> = {}): RefResolution => ({
      status,
      sha: null,
      source: null,
      error: null,
      fetchError: null,
      retry,
      ...extra,
    });
    if (!active) return state("idle");
    if (fetchFirst) {
      if (fetchIsOurs && fetch.isSuccess) return state("resolved", { sha: fetch.data, source: "fetched" });
      if (!fetchFailed) return state("fetching");
      const fetchError = fetch.error as AppError;
      if (tracking.data) return state("resolved", { sha: tracking.data, source: "origin", fetchError });
      if (tracking.isError && !tracking.isFetching) {
        return state("error", { error: isRefNotFound(tracking.error) ? fetchError : tracking.error });
      }
      return state("resolving");
    }
    if (!remoteOnly && local.data) return state("resolved", { sha: local.data, source: "local" });
    if (!remoteOnly && local.isError && !local.isFetching && !isRefNotFound(local.error)) {
      return state("error", { error: local.error });
    }
    if (localMissing && tracking.data) {
      return state("resolved", { sha: tracking.data, source: fetchIsOurs && fetch.isSuccess ? "fetched" : "origin" });
    }
    if (tracking.isError && !tracking.isFetching && !isRefNotFound(tracking.error)) {
      return state("error", { error: tracking.error });
    }
    if (fetchFailed) return state("error", { error: fetch.error as AppError });
    if (fetchIsOurs && fetch.isPending) return state("fetching");
    return state("resolving");
  }, [
    active,
    fetchFirst,
    remoteOnly,
    retry,
    local.data,
    local.isError,
    local.isFetching,
    local.error,
    localMissing,
    tracking.data,
    tracking.isError,
    tracking.isFetching,
    tracking.error,
    fetchIsOurs,
    fetchFailed,
    fetch.isSuccess,
    fetch.isPending,
    fetch.data,
    fetch.error,
  ]);
}

export interface BaseComparison {
  diff: BaseDiff | undefined;
  mergeBaseSha: string | null;
  headSha: string | null;
  baseSource: RefSource | "unknown";
  /** The base's fetch failed and the comparison uses the copy the clone had. */
  baseFetchError: AppError | null;
  sha: string | null;
  /** `diff` holds the namespaces compared so far; the rest is on its way. */
  isPartial?: boolean;
  isFetchingBase: boolean;
  isLoading: boolean;
  error: AppError | null;
  retryBaseResolution: () => void;
}

export type BaseComparisonProject = LocaleFilesProject & LocaleProject;

/**
 * Each path of the listing and of the working tree with its language and namespace, the working
 * tree's taking precedence. Ids only: a working file's text is decoded when first read, and this
 * goes to the worker, whose message would decode and copy every text on the page.
 */
export function fileIdsByPath(listed: readonly LocaleFileId[], working: readonly LocaleFileId[]): Map<string, LocaleFileId> {
  const all = new Map<string, LocaleFileId>();
  for (const { language, namespace, path } of listed) all.set(path, { language, namespace, path });
  for (const { language, namespace, path } of working) all.set(path, { language, namespace, path });
  return all;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let offThread: WorkerCaller<BaseDiffRequest, void, BaseDiffPart> | null = null;

/**
 * True where the comparison runs in a worker: a page with workers served from the app's own
 * scheme, whose bulk path the worker reaches. Elsewhere (tests, a foreign page) it runs here.
 */
function comparesOffThread(): boolean {
  return typeof Worker === "function" && typeof location !== "undefined" && location.protocol === "app:";
}

function computeBaseDiffOffThread(request: BaseDiffRequest, onPart: (part: BaseDiffPart) => void): Promise<void> {
  offThread ??= workerCaller<BaseDiffRequest, void, BaseDiffPart>(
    () => new Worker(new URL("./worker/baseDiffWorker.ts", import.meta.url), { type: "module", name: "base-diff" }),
  );
  return offThread.call(request, { onPart, transfer: movableOf(request.working) });
}

// Each list of working-tree files gets a number of its own, for the comparison's query key.
const workingVersions = new WeakMap<readonly LocaleFile[], number>();
let lastWorkingVersion = 0;
function workingVersion(files: readonly LocaleFile[]): number {
  let version = workingVersions.get(files);
  if (version === undefined) workingVersions.set(files, (version = ++lastWorkingVersion));
  return version;
}

/** ["baseDiffOffThread", repoPath, sha, localesDir, working files' number, project]: one comparison run in the worker. */
function offThreadDiffQueryKey(repoPath: string, sha: string | null, localesDir: string, working: number, project: LocaleProject) {
  return ["baseDiffOffThread", repoPath, sha ?? "", localesDir, working, project] as const;
}

function isBusy(resolution: RefResolution): boolean {
  return resolution.status === "resolving" || resolution.status === "fetching";
}

/**
 * The project on `branch` compared with what it was where it left `baseRef`. With `baseOnRemote`
 * the base is origin's branch of that name (a pull request's base), never a local one that may lag;
 * with a `baseFetchToken` too, it is fetched once for each token first.
 */
export function useBaseComparison(
  repoPath: string,
  branch: string,
  baseRef: string | null,
  project: BaseComparisonProject,
  options: { baseOnRemote?: boolean; baseFetchToken?: string | null } = {},
): BaseComparison {
  const base = useRefResolution(repoPath, baseRef, { remoteOnly: options.baseOnRemote ?? false, fetchToken: options.baseFetchToken ?? null });
  const head = useRefResolution(repoPath, branch === "" ? null : branch);
  const mergeBase = useMergeBase(repoPath, base.sha, head.sha);
  const mergeBaseSha = mergeBase.data ?? null;
  const listing = useLocaleFilesAtRefList(repoPath, mergeBaseSha, project.localesDir, projectLanguageFolders(project));
  const working = useLocaleFiles(repoPath, branch, project);

  // Each path with its language and namespace as the back end split it: the listing at the commit
  // takes the files the working tree's reader takes, by one rule.
  const filesByPath = useMemo(() => fileIdsByPath(listing.data ?? [], working.data ?? []), [listing.data, working.data]);
  const paths = useMemo(() => [...filesByPath.keys()].sort(compareCodeUnits), [filesByPath]);
  // In the app's window the base's files are read, parsed and compared in a worker: the page
  // only gets the result. The reads here are for where there is no worker.
  const offThread = comparesOffThread();
  const queryClient = useQueryClient();
  const reads = useLocaleFilesAtRef(repoPath, offThread ? null : mergeBaseSha, project.localesDir, paths);
  const workingFiles = working.data;
  const offThreadReady = offThread && mergeBaseSha !== null && listing.data !== undefined && workingFiles !== undefined;
  const remoteKey = offThreadDiffQueryKey(repoPath, mergeBaseSha, project.localesDir, workingFiles ? workingVersion(workingFiles) : 0, project);
  const remote = useQuery<BaseDiff, AppError>({
    queryKey: remoteKey,
    queryFn:
      offThreadReady && mergeBaseSha !== null && workingFiles !== undefined && listing.data !== undefined
        ? async () => {
            // The packing copies the working files' bytes (megabytes in a big project) and the
            // message is large: each in a turn of its own, apart from the render that started them.
            await nextTurn();
            const working = packFiles(workingFiles, textSourceOf);
            await nextTurn();
            // Each part shows at once: the rows come in namespace after namespace.
            const stream = new BaseDiffStream();
            let sofar: BaseDiff | undefined;
            await computeBaseDiffOffThread(
              {
                repoPath,
                sha: mergeBaseSha,
                localesDir: project.localesDir,
                listed: listing.data,
                files: paths.map((path) => filesByPath.get(path)!),
                working,
                project,
              },
              (part) => {
                sofar = stream.add(part);
                queryClient.setQueryData(remoteKey, sofar);
              },
            );
            return sofar ?? stream.add({ rowIds: [], rowFingerprints: "", syntheticRows: [], syntheticFingerprints: [] });
          }
        : skipToken,
    staleTime: Infinity,
    gcTime: FILES_AT_REF_GC_MS,
    retry: false,
  });

  const error =
    base.error ?? head.error ?? mergeBase.error ?? listing.error ?? working.error ?? reads.error ?? remote.error ?? null;
  const ready =
    !offThread &&
    mergeBaseSha !== null &&
    error === null &&
    !listing.isLoading &&
    !working.isLoading &&
    !reads.isLoading &&
    working.data !== undefined &&
    listing.data !== undefined &&
    reads.files.length === paths.length;

  const baseFiles = useMemo(() => {
    if (!ready) return null;
    const files: LocaleFile[] = [];
    for (const { filePath, contents } of reads.files) {
      const file = filesByPath.get(filePath);
      if (contents !== null && file) files.push(fileAtRef(file, contents));
    }
    return files;
  }, [ready, reads.files, filesByPath]);
  const localDiff = useMemo(
    () => (baseFiles && workingFiles ? computeBaseDiff(baseFiles, workingFiles, project) : undefined),
    [baseFiles, workingFiles, project],
  );
  const diff = offThread ? (error === null ? remote.data : undefined) : localDiff;
  // Parts of the comparison show while the rest comes in.
  const isPartial = offThread && diff !== undefined && remote.fetchStatus === "fetching";

  const { retry: retryBase } = base;
  const { retry: retryHead } = head;
  const retryBaseResolution = useCallback(() => {
    retryBase();
    retryHead();
  }, [retryBase, retryHead]);

  return {
    diff,
    mergeBaseSha,
    headSha: head.sha,
    baseSource: base.source ?? "unknown",
    baseFetchError: base.fetchError,
    sha: mergeBaseSha,
    isPartial,
    isFetchingBase: base.status === "fetching" || head.status === "fetching",
    isLoading:
      isBusy(base) || isBusy(head) || mergeBase.isLoading || listing.isLoading || working.isLoading || reads.isLoading || remote.isLoading || isPartial,
    error,
    retryBaseResolution,
  };
}

// The back-end commands this module calls.
declare module "@/lib/commandMap" {
  interface CommandMap {
    git_fetch_ref: Command<{ repoPath: string; remote: string; refName: string }, null>;
    git_merge_base: Command<{ repoPath: string; refA: string; refB: string }, string>;
    git_rev_parse: Command<{ repoPath: string; refName: string }, string>;
  }
}
