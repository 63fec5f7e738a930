import { describe, expect, it } from "vitest";
import type { InvokeCommand } from "@/lib/invokeCommand";
import { draftsFromCommits } from "./commitDrafts";

const project = { localesDir: "loc/", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: true, suffixes: ["_one", "_other"] } };

/** A back end whose refs hold the given files (path → JSON object); an unknown ref is "ref not found". */
type Refs = Record<string, Record<string, Record<string, string>>>;

function repoOf(refs: Refs) {
  return (async (name: string, args: Record<string, string>) => {
    const files = refs[args.refName];
    if (files === undefined) throw { kind: "unexpected", message: "ref not found" };
    if (name === "list_locale_files_at_ref") return Object.keys(files);
    if (name === "read_locale_at_ref") return args.filePath in files ? JSON.stringify(files[args.filePath]) : null;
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
  ])("$name", async ({ refs, commits, want }) => {
    expect(await draftsFromCommits("/r", project, commits, repoOf(refs as unknown as Refs))).toEqual(want);
  });

  it("a commit git cannot read rejects with git's answer", async () => {
    const call = (async () => {
      throw { kind: "process", command: "git ls-tree", exit_code: 128, stderr_summary: "fatal: bad object" };
    }) as unknown as InvokeCommand;
    await expect(draftsFromCommits("/r", project, ["c1"], call)).rejects.toMatchObject({ kind: "process" });
  });
});
