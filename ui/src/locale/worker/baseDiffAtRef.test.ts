import { describe, expect, it } from "vitest";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { computeBaseDiff, diffFingerprints, rowFingerprint, type BaseDiff } from "../baseDiff";
import { streamBaseDiffAtRef, type BaseDiffRequest } from "./baseDiffAtRef";
import { BaseDiffStream } from "./baseDiffTransfer";
import { packFiles } from "./baseDiffFiles";
import type { LocaleFile, LocaleProject } from "../types";

const SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"];
const PROJECT: LocaleProject = { sourceLanguage: "en", format: { nested: true, keySeparator: "." }, plurals: { enabled: true, suffixes: SUFFIXES } };

function file(language: string, namespace: string, data: unknown): LocaleFile {
  const contents = typeof data === "string" ? data : JSON.stringify(data, null, 2);
  return { language, namespace, path: `locales/${language}/${namespace}.json`, contents, lastModified: "" };
}

/** The fake back end: the base's files by path; counts the reads. */
function backEnd(base: readonly LocaleFile[]) {
  const byPath = new Map(base.map((f) => [f.path, f.contents]));
  const reads: string[][] = [];
  const call = (async (name: string, args: { filePaths: string[] }) => {
    if (name !== "read_locales_at_ref") throw new Error(`unexpected ${name}`);
    reads.push(args.filePaths);
    return args.filePaths.map((p) => byPath.get(p) ?? null);
  }) as unknown as InvokeCommand;
  return { call, reads };
}

function request(base: readonly LocaleFile[], working: readonly LocaleFile[]): BaseDiffRequest {
  const ids = new Map<string, LocaleFile>();
  for (const f of [...base, ...working]) ids.set(f.path, f);
  const id = ({ language, namespace, path }: LocaleFile) => ({ language, namespace, path });
  return {
    repoPath: "/r",
    sha: "abc",
    localesDir: "locales",
    listed: base.map(id),
    files: [...ids.values()].map(id).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0)),
    working: packFiles(working),
    project: PROJECT,
  };
}

/** A comparison as plain values, every row decoded, in its order. */
function plain(diff: BaseDiff) {
  return {
    changedRowIds: [...diff.changedRowIds],
    rowMeta: [...diff.rowMeta.entries()],
    syntheticRows: diff.syntheticRows,
    fingerprints: diffFingerprints(diff),
    // Each row as asked for, and its fingerprint worked out afresh from it.
    lookups: [...diff.changedRowIds].map((id) => {
      const row = diff.rowMeta.get(id);
      return [diff.changedRowIds.has(id), row, row && rowFingerprint(row, row.currentValues)];
    }),
  };
}

// Namespaces a to f: one changed in every language, plural groups, a language only some
// namespaces have (its "few" makes things_few a plural variant in h too), removed keys, files on
// one side only.
const BASE = [
  file("en", "a", { hello: "Hello", items_one: "{{count}} item", items_other: "{{count}} items" }),
  file("de", "a", { hello: "Hallo", items_one: "{{count}} Ding", items_other: "{{count}} Dinge" }),
  file("en", "b", { nested: { gone: "Gone", kept: "Kept" }, plain: "Plain" }),
  file("de", "b", { nested: { gone: "Weg", kept: "Behalten" }, plain: "Einfach" }),
  file("ar", "c", { count_zero: "zero", count_few: "few", count_other: "other" }),
  file("en", "c", { count_other: "other", count_one: "one" }),
  file("en", "d", { same: "Same" }),
  file("de", "e", { onlyHere: "Nur hier" }),
  file("en", "f", { title: "Title", lead: "Lead" }),
  file("de", "f", { title: "Titel", lead: "Einleitung" }),
  file("de", "h", { things_few: "ein paar", things_other: "viele" }),
];
const WORKING = [
  file("en", "a", { hello: "Hello!", items_one: "{{count}} item", items_other: "{{count}} things" }),
  file("de", "a", { hello: "Hallo", items_one: "{{count}} Ding", items_other: "{{count}} Dinge", added: "Neu" }),
  file("en", "b", { nested: { kept: "Kept" }, plain: "Plain" }),
  file("de", "b", { nested: { gone: "Weg", kept: "Behalten" } }),
  file("ar", "c", { count_zero: "zero!", count_few: "few", count_other: "other" }),
  file("en", "c", { count_other: "other", count_one: "one" }),
  file("en", "d", { same: "Same" }),
  file("en", "g", { fresh: "Fresh" }),
  file("en", "f", { lead: "Lead" }),
  file("de", "f", { lead: "Einleitung" }),
  file("de", "h", { things_few: "einige", things_other: "viele" }),
];

describe("streamBaseDiffAtRef", () => {
  it.each<{ name: string; base: LocaleFile[]; working: LocaleFile[]; parts: number; reads: number }>([
    { name: "several namespaces, in parts", base: BASE, working: WORKING, parts: 3, reads: 2 },
    { name: "the files listed in another order", base: [...BASE].reverse(), working: [...WORKING].reverse(), parts: 3, reads: 2 },
    { name: "one namespace", base: BASE.filter((f) => f.namespace === "a"), working: WORKING.filter((f) => f.namespace === "a"), parts: 1, reads: 1 },
    { name: "nothing at the commit", base: [], working: WORKING, parts: 3, reads: 2 },
    { name: "no files at all", base: [], working: [], parts: 0, reads: 0 },
  ])("$name: the parts joined are the whole comparison", async ({ base, working, parts, reads }) => {
    const { call, reads: made } = backEnd(base);
    const stream = new BaseDiffStream();
    const snapshots: BaseDiff[] = [];
    await streamBaseDiffAtRef(request(base, working), (part) => snapshots.push(stream.add(part)), call);

    const whole = computeBaseDiff(base, working, PROJECT);
    expect(snapshots).toHaveLength(parts);
    if (parts > 0) expect(plain(snapshots.at(-1)!)).toEqual(plain(whole));
    // Each part adds rows after those before; an earlier comparison does not see later rows.
    for (let i = 1; i < snapshots.length; i++) {
      const before = [...snapshots[i - 1].changedRowIds];
      expect([...snapshots[i].changedRowIds].slice(0, before.length)).toEqual(before);
      for (const id of snapshots[i].changedRowIds) {
        if (!before.includes(id)) expect([snapshots[i - 1].changedRowIds.has(id), snapshots[i - 1].rowMeta.get(id)]).toEqual([false, undefined]);
      }
    }
    expect(made).toHaveLength(reads);
    if (reads === 2) expect(made.flat().sort()).toEqual(request(base, working).files.map((f) => f.path).sort());
  });

  it("sends the first namespace's rows (in the comparison's order) after reading its files only", async () => {
    const { call, reads } = backEnd(BASE);
    const first: string[][] = [];
    await streamBaseDiffAtRef(request(BASE, WORKING), (part) => first.push(part.rowIds), call);
    // The first language's namespaces come first: ar holds only c.
    expect(first[0]).toEqual(["c:count"]);
    expect(reads[0]).toEqual(["locales/ar/c.json", "locales/en/c.json"]);
  });
});
