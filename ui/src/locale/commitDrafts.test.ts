import { describe, expect, it } from "vitest";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { isLanguageCode } from "@/locale/languageTags";
import { listedAtRef } from "@/test-support/listedAtRef";
import { draftsFromCommits, type CommitDraftsProject } from "./commitDrafts";

const project: CommitDraftsProject = {
  localesDir: "loc/",
  sourceLanguage: "en",
  format: { nested: false, keySeparator: "." },
  plurals: { enabled: true, suffixes: ["_one", "_other"] },
};

/** A back end whose refs hold the given files (path → JSON object); an unknown ref is "ref not found". */
type Refs = Record<string, Record<string, Record<string, string>>>;

// The listing takes the folders the back end takes: language codes, and those the call names.

function repoOf(refs: Refs, commands: string[] = []) {
  return (async (name: string, args: Record<string, unknown>) => {
    commands.push(name);
    const files = refs[args.refName as string];
    if (files === undefined) throw { kind: "unexpected", message: "ref not found" };
    if (name === "list_locale_files_at_ref") {
      const configured = (args.configuredLanguages as string[] | undefined) ?? [];
      const dir = (args.localesDir as string).replace(/\/+$/, "");
      const paths = Object.keys(files).filter((path) => {
        const folder = path.slice(dir.length + 1).split("/")[0]!;
        return isLanguageCode(folder) || configured.includes(folder);
      });
      return listedAtRef(dir, paths);
    }
    if (name === "read_locales_at_ref") return (args.filePaths as string[]).map((path) => (path in files ? JSON.stringify(files[path]) : null));
    throw new Error(`unexpected command ${name}`);
  }) as unknown as InvokeCommand;
}

const en = "loc/en/common.json";
const de = "loc/de/common.json";
const base = { [en]: { greeting: "Hello", bye: "Bye" }, [de]: { greeting: "Hallo", bye: "Tschüss" } };

describe("draftsFromCommits", () => {
  it.each([
    {
      name: "a changed value comes back over the value before it",
      refs: { "c1^": base, c1: { ...base, [de]: { greeting: "Servus", bye: "Tschüss" } } },
      commits: ["c1"],
      want: { drafts: [{ key: "de::common:greeting", text: "Servus", base: "Hallo" }], deletions: [] },
    },
    {
      name: "a new key and a new file come back with an empty base",
      refs: { "c1^": { [en]: base[en] }, c1: { [en]: { ...base[en], title: "Title" }, "loc/fr/common.json": { greeting: "Salut" } } },
      commits: ["c1"],
      want: {
        drafts: [
          { key: "fr::common:greeting", text: "Salut", base: "" },
          { key: "en::common:title", text: "Title", base: "" },
        ],
        deletions: [],
      },
    },
    {
      name: "a removed key comes back as a deletion",
      refs: { "c1^": base, c1: { ...base, [de]: { greeting: "Hallo" } } },
      commits: ["c1"],
      want: { drafts: [], deletions: ["de::common:bye"] },
    },
    {
      name: "two commits: the later text wins over the first base; a key removed then added again is a draft",
      refs: {
        "c1^": base,
        c1: { ...base, [de]: { greeting: "Servus" } },
        "c2^": { ...base, [de]: { greeting: "Servus" } },
        c2: { ...base, [de]: { greeting: "Grüß dich", bye: "Pfiat di" } },
      },
      commits: ["c1", "c2"],
      want: {
        drafts: [
          { key: "de::common:greeting", text: "Grüß dich", base: "Hallo" },
          { key: "de::common:bye", text: "Pfiat di", base: "" },
        ],
        deletions: [],
      },
    },
    {
      name: "a root commit reads as made over nothing",
      refs: { c1: { [de]: { greeting: "Hallo" } } },
      commits: ["c1"],
      want: { drafts: [{ key: "de::common:greeting", text: "Hallo", base: "" }], deletions: [] },
    },
    {
      name: "plural variants are cells of their own",
      refs: { "c1^": { [de]: { item_one: "Ding", item_other: "Dinge" } }, c1: { [de]: { item_one: "Ding", item_other: "Sachen" } } },
      commits: ["c1"],
      want: { drafts: [{ key: "de::common:item::_other", text: "Sachen", base: "Dinge" }], deletions: [] },
    },
    {
      name: "an emptied value comes back as an empty draft over the value before it, not as a deletion",
      refs: { "c1^": base, c1: { ...base, [de]: { greeting: "Hallo", bye: "" } } },
      commits: ["c1"],
      want: { drafts: [{ key: "de::common:bye", text: "", base: "Tschüss" }], deletions: [] },
    },
    {
      name: "an empty value filled comes back over the empty text; an empty value taken out is a deletion",
      refs: { "c1^": { ...base, [de]: { greeting: "", bye: "" } }, c1: { ...base, [de]: { greeting: "Hallo" } } },
      commits: ["c1"],
      want: { drafts: [{ key: "de::common:greeting", text: "Hallo", base: "" }], deletions: ["de::common:bye"] },
    },
    {
      name: "a value emptied, then filled again by a later commit, ends as the later text over the first value",
      refs: {
        "c1^": base,
        c1: { ...base, [de]: { greeting: "", bye: "Tschüss" } },
        "c2^": { ...base, [de]: { greeting: "", bye: "Tschüss" } },
        c2: { ...base, [de]: { greeting: "Moin", bye: "Tschüss" } },
      },
      commits: ["c1", "c2"],
      want: { drafts: [{ key: "de::common:greeting", text: "Moin", base: "Hallo" }], deletions: [] },
    },
  ])("$name", async ({ refs, commits, want }) => {
    expect(await draftsFromCommits("/r", project, commits, repoOf(refs as unknown as Refs))).toEqual(want);
  });

  it.each([
    {
      name: "a source folder named base",
      project: { ...project, sourceLanguage: "base" },
      before: { "loc/base/common.json": { greeting: "Hello" }, [de]: { greeting: "Hallo" } },
      after: { "loc/base/common.json": { greeting: "Hello there" }, [de]: { greeting: "" } },
      want: {
        drafts: [
          { key: "base::common:greeting", text: "Hello there", base: "Hello" },
          { key: "de::common:greeting", text: "", base: "Hallo" },
        ],
        deletions: [],
      },
    },
    {
      name: "a folder named only in languageBcp47",
      project: { ...project, languageBcp47: { chinese: "zh-Hans" } },
      before: { [en]: { greeting: "Hello" }, "loc/chinese/common.json": { greeting: "你好" } },
      after: { [en]: { greeting: "Hello" }, "loc/chinese/common.json": { greeting: "您好" } },
      want: { drafts: [{ key: "chinese::common:greeting", text: "您好", base: "你好" }], deletions: [] },
    },
    {
      name: "a folder named only by a language prompt",
      project: { ...project, promptLanguages: ["klingon"] },
      before: { "loc/klingon/common.json": { greeting: "nuqneH" } },
      after: { "loc/klingon/common.json": {} },
      want: { drafts: [], deletions: ["klingon::common:greeting"] },
    },
    {
      name: "a folder the configuration does not name stays out, as in the working tree",
      project,
      before: { "loc/misc/common.json": { greeting: "x" } },
      after: { "loc/misc/common.json": { greeting: "y" } },
      want: { drafts: [], deletions: [] },
    },
  ])("the configured folders: $name", async ({ project: configured, before, after, want }) => {
    const commands: string[] = [];
    const got = await draftsFromCommits("/r", configured as CommitDraftsProject, ["c1"], repoOf({ "c1^": before, c1: after } as unknown as Refs, commands));
    expect(got).toEqual(want);
    // Each side is one listing and at most one batched read, however many files.
    const count = (name: string) => commands.filter((c) => c === name).length;
    expect(count("list_locale_files_at_ref")).toBe(2);
    expect(count("read_locales_at_ref")).toBeLessThanOrEqual(2);
    expect(commands.length).toBe(count("list_locale_files_at_ref") + count("read_locales_at_ref"));
  });

  it("a commit git cannot read rejects with git's answer", async () => {
    const call = (async () => {
      throw { kind: "process", command: "git ls-tree", exit_code: 128, stderr_summary: "fatal: bad object" };
    }) as unknown as InvokeCommand;
    await expect(draftsFromCommits("/r", project, ["c1"], call)).rejects.toMatchObject({ kind: "process" });
  });
});
