import { describe, expect, it, vi } from "vitest";
import type { LocaleFile } from "@/locale/types";
import type { AppError } from "@/lib/appError";
import type { InvokeCommand } from "@/lib/invokeCommand";
import type { OriginState } from "@/git/gitTypes";
import { SaveStageError, STOPPED_MESSAGE, goneMessage, inTheWayMessage, runSaveFlow, wouldMoveMessage, wrongBranchMessage, type SaveInput } from "./runSaveFlow";
import { errorRecordOf, CHANGED_ON_DISK_MESSAGE } from "./saveDialogModel";
import type { SaveTarget } from "./saveTarget";
import { listedAtRef } from "@/test-support/listedAtRef";

/** What `git_sync_branch` answers: nothing moved, unless `extra` says otherwise. */
function synced(state: string, extra: Record<string, unknown> = {}) {
  return { state, headSha: "h", kept: [], carried: [], dropped: [], files: [], setAsideRef: null, outside: [], ...extra };
}

const EN: LocaleFile = { language: "en", namespace: "common", path: "loc/en/common.json", contents: '{\n  "a": "A"\n}\n', lastModified: "" };

interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** A fake back end: answers per command, records every call. */
function fakeBackEnd(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    git_status: () => ({ currentBranch: "main" }),
    git_unpushed_count: () => 0,
    git_sync_branch: () => synced("current"),
    write_locale_files: () => null,
    undo_save_writes: () => ({ restored: [], left: [] }),
    git_create_branch: (args) => ({ branch: `${args.branch}-2`, suffixed: true }),
    git_commit: () => ({ sha: "abc1234def", branch: "main" }),
    git_push: (args) => ({ remote: "origin", branch: args.branch }),
    read_locale_files: () => [EN],
    // HEAD holds the files as they were loaded.
    read_locales_at_ref: (args) => (args.filePaths as string[]).map((path) => (path === EN.path ? EN.contents : null)),
    ...overrides,
  };
  const call = (async (name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    return answers[name](args);
  }) as InvokeCommand;
  return { call, calls, names: () => calls.map((c) => c.name) };
}

function input(target: SaveTarget, extra: Partial<SaveInput> = {}): SaveInput {
  return {
    repoPath: "/r",
    currentBranch: "main",
    project: { localesDir: "loc", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, branchPrefix: "translations/" },
    drafts: new Map([["en::common:a", "A2"]]),
    deletions: new Set(["en::common:gone"]),
    localeFiles: [EN],
    target,
    commitMessage: "msg",
    ...extra,
  };
}

describe("runSaveFlow", () => {
  const runs: { target: SaveTarget; commands: string[]; stages: string[]; branch: string; pushed: boolean; suffixed: boolean }[] = [
    {
      target: { kind: "updateCurrentBranch" },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
      stages: ["serializing", "writing", "committing", "pushing", "done"],
      branch: "main",
      pushed: true,
      suffixed: false,
    },
    {
      target: { kind: "currentBranch" },
      commands: ["undo_save_writes", "git_status", "write_locale_files", "git_commit"],
      stages: ["serializing", "writing", "committing", "done"],
      branch: "main",
      pushed: false,
      suffixed: false,
    },
  ];
  it.each(runs)("$target.kind runs its commands in order", ({ target, commands, stages, branch, pushed, suffixed }) => {
    const backEnd = fakeBackEnd();
    const onStage = vi.fn();
    return runSaveFlow(input(target, { onStage }), backEnd.call).then((result) => {
      expect(backEnd.names()).toEqual(commands);
      expect(onStage.mock.calls.map((c) => c[0])).toEqual(stages);
      expect(result).toMatchObject({ branch, pushed, suffixed, sha: "abc1234def", writtenPaths: ["loc/en/common.json"] });
      expect([...result.committedDrafts]).toEqual([["en::common:a", "A2"]]);
      expect(result.committedDeletions).toEqual(["en::common:gone"]);
    });
  });

  it("a new branch is created as typed, committed and pushed under the name it got", async () => {
    const backEnd = fakeBackEnd({ git_commit: () => ({ sha: "s", branch: "translations/main-2" }) });
    const result = await runSaveFlow(input({ kind: "newBranch", branch: "translations/main" }), backEnd.call);
    expect(backEnd.calls.find((c) => c.name === "git_create_branch")!.args).toEqual({ repoPath: "/r", branch: "translations/main" });
    expect(backEnd.calls.find((c) => c.name === "git_push")!.args).toEqual({ repoPath: "/r", branch: "translations/main-2", setUpstream: true });
    expect(result).toMatchObject({ branch: "translations/main-2", suffixed: true, pushed: true });
  });

  it("passes the files with the texts they were patched from, and commits exactly their paths", async () => {
    const backEnd = fakeBackEnd();
    await runSaveFlow(input({ kind: "currentBranch" }), backEnd.call);
    const write = backEnd.calls.find((c) => c.name === "write_locale_files")!.args;
    expect(write).toEqual({
      repoPath: "/r",
      files: [{ path: "loc/en/common.json", contents: '{\n  "a": "A2"\n}\n', expectedContents: EN.contents }],
    });
    expect(backEnd.calls.find((c) => c.name === "git_commit")!.args).toEqual({ repoPath: "/r", files: ["loc/en/common.json"], message: "msg" });
  });

  it("pushes the branch the commit landed on", async () => {
    const backEnd = fakeBackEnd({ git_commit: () => ({ sha: "s", branch: "elsewhere" }) });
    const result = await runSaveFlow(input({ kind: "updateCurrentBranch" }), backEnd.call);
    expect(backEnd.calls.at(-1)!.args.branch).toBe("elsewhere");
    expect(result.branch).toBe("elsewhere");
  });

  it.each([
    ["another branch", "dev"],
    ["a detached HEAD", null],
  ])("a working tree on %s stops before anything is written", async (_, current) => {
    const backEnd = fakeBackEnd({ git_status: () => ({ currentBranch: current }) });
    const error = await runSaveFlow(input({ kind: "updateCurrentBranch" }), backEnd.call).catch((e) => e);
    expect(error).toBeInstanceOf(SaveStageError);
    expect(error.failedAt).toBe("serializing");
    expect(error.message).toBe(wrongBranchMessage(current, "main"));
    expect(backEnd.names()).toEqual(["undo_save_writes", "git_status"]);
  });

  it("with nothing to write, commit or push the save stops after asking git, before anything changes", async () => {
    const backEnd = fakeBackEnd();
    const error = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { drafts: new Map([["en::common:a", "A"]]), deletions: new Set() }), backEnd.call).catch((e) => e);
    expect(error).not.toBeInstanceOf(SaveStageError);
    expect(errorRecordOf(error)).toMatchObject({ failedAt: "serializing", message: "No changes to save — every draft matches the on-disk value." });
    expect(backEnd.names()).toEqual(["undo_save_writes", "git_status", "git_sync_branch", "read_locales_at_ref", "git_unpushed_count"]);
  });

  it("a file that is not JSON stops the save before any command", async () => {
    const backEnd = fakeBackEnd();
    const error = await runSaveFlow(input({ kind: "currentBranch" }, { localeFiles: [{ ...EN, contents: "{" }] }), backEnd.call).catch((e) => e);
    expect(error.message).toMatch(/^Cannot save: loc\/en\/common.json is not valid JSON/);
    expect(backEnd.calls).toEqual([]);
  });

  const io: AppError = { kind: "io", path: "loc/en/common.json", message: "boom" };
  const undone = { report: { restored: ["loc/en/common.json"], left: [] } };
  const failures: { failing: string; target: SaveTarget; stage: string; partial: Record<string, unknown>; ran: string[] }[] = [
    {
      failing: "write_locale_files",
      target: { kind: "updateCurrentBranch" },
      stage: "writing",
      partial: { writtenPaths: ["loc/en/common.json"], undone },
      ran: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "undo_save_writes"],
    },
    {
      failing: "git_create_branch",
      target: { kind: "newBranch", branch: "b" },
      stage: "branching",
      partial: { writtenPaths: ["loc/en/common.json"], undone },
      ran: ["undo_save_writes", "git_status", "git_unpushed_count", "write_locale_files", "git_create_branch", "undo_save_writes"],
    },
    {
      failing: "git_commit",
      target: { kind: "newBranch", branch: "b" },
      stage: "committing",
      partial: { branch: "b-2", writtenPaths: ["loc/en/common.json"], createdBranch: { requested: "b", branch: "b-2" }, undone },
      ran: ["undo_save_writes", "git_status", "git_unpushed_count", "write_locale_files", "git_create_branch", "git_commit", "undo_save_writes"],
    },
    {
      failing: "git_push",
      target: { kind: "updateCurrentBranch" },
      stage: "pushing",
      partial: { branch: "main", sha: "abc1234def", writtenPaths: ["loc/en/common.json"], committedDeletions: ["en::common:gone"] },
      ran: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
    },
  ];
  it.each(failures)("a failing $failing stops at $stage with what had happened, putting back the files no commit holds", async ({ failing, target, stage, partial, ran }) => {
    const backEnd = fakeBackEnd({
      [failing]: () => {
        throw io;
      },
      // Nothing unfinished before the run; the failed run's files are put back after it.
      undo_save_writes: (() => {
        let calls = 0;
        return () => (calls++ === 0 ? { restored: [], left: [] } : undone.report);
      })(),
    });
    const error = await runSaveFlow(input(target), backEnd.call).catch((e) => e);
    expect(error).toBeInstanceOf(SaveStageError);
    expect(error).toMatchObject({ failedAt: stage, cause: io, partial, name: "SaveStageError" });
    expect(backEnd.names()).toEqual(ran);
  });

  it("an undo before the run that put a file back: the save plans from the file as it is now", async () => {
    // The editor read the failed run's text; the undo has put the file back since.
    const read: LocaleFile = { ...EN, contents: '{\n  "a": "A2"\n}\n' };
    const backEnd = fakeBackEnd({ undo_save_writes: () => ({ restored: [EN.path], left: [] }) });
    await runSaveFlow(input({ kind: "currentBranch" }, { localeFiles: [read], deletions: new Set() }), backEnd.call);
    expect(backEnd.names()).toEqual(["undo_save_writes", "git_status", "read_locale_files", "write_locale_files", "git_commit"]);
    expect(backEnd.calls.find((c) => c.name === "write_locale_files")!.args).toMatchObject({
      files: [{ path: EN.path, contents: '{\n  "a": "A2"\n}\n', expectedContents: EN.contents }],
    });
  });

  it("files a hook changed are named, and a failed undo says when it is tried again", async () => {
    const failingCommit = { git_commit: () => Promise.reject({ kind: "process", command: "git commit", exit_code: 1, stderr_summary: "hook said no" }) };
    const left = fakeBackEnd({ ...failingCommit, undo_save_writes: () => ({ restored: [], left: ["loc/en/common.json"] }) });
    const named = errorRecordOf(await runSaveFlow(input({ kind: "updateCurrentBranch" }), left.call).catch((e) => e));
    expect(named.message).toBe("Command `git commit` failed (exit 1): hook said no\nLeft as they are, changed after the save wrote them: loc/en/common.json.");

    const stuck = fakeBackEnd({ ...failingCommit, undo_save_writes: () => Promise.reject({ kind: "io", path: "loc/en/common.json", message: "denied" }) });
    const failed = errorRecordOf(await runSaveFlow(input({ kind: "updateCurrentBranch" }), stuck.call).catch((e) => e));
    expect(failed.message).toMatch(/could not be put back \(File error at loc\/en\/common\.json: denied\); that is tried again when the project's files are next read\.$/);
  });

  it("a file a hook rewrote that still holds the edits is committed as it is, even when the text read holds them", async () => {
    const hooked: LocaleFile = { ...EN, contents: '{\n  "a": "A2"\n}\n' };
    const offered = { restored: [], left: [], offered: [hooked.path], unfinished: [], reason: "", setAside: null };
    const backEnd = fakeBackEnd({ undo_save_writes: () => offered });
    const result = await runSaveFlow(input({ kind: "currentBranch" }, { localeFiles: [hooked], deletions: new Set() }), backEnd.call);
    expect(backEnd.calls.find((c) => c.name === "git_commit")!.args).toMatchObject({ files: [hooked.path] });
    expect([...result.committedDrafts]).toEqual([["en::common:a", "A2"]]);
    // Without the offer, and with a commit holding the text, the same drafts are nothing to save.
    const committed = fakeBackEnd({ read_locales_at_ref: () => [hooked.contents] });
    const plain = await runSaveFlow(input({ kind: "currentBranch" }, { localeFiles: [hooked], deletions: new Set() }), committed.call).catch((e) => e);
    expect(plain.message).toBe("No changes to save — every draft matches the on-disk value.");
  });

  it.each(["git_status", "write_locale_files", "git_create_branch", "git_commit"])("a save stopped during %s starts no later stage and puts back what it wrote", async (during) => {
    const controller = new AbortController();
    const order = ["git_status", "write_locale_files", "git_create_branch", "git_commit", "git_push"];
    const backEnd = fakeBackEnd({
      [during]: () => {
        controller.abort();
        if (during === "git_status") return { currentBranch: "main" };
        if (during === "write_locale_files") return null;
        throw { kind: "unexpected", message: "Stopped before git finished." };
      },
    });
    const error = await runSaveFlow(input({ kind: "newBranch", branch: "b" }, { signal: controller.signal }), backEnd.call).catch((e) => e);
    expect(error).toBeInstanceOf(SaveStageError);
    expect(error.message).toBe(STOPPED_MESSAGE);
    const later = order.slice(order.indexOf(during) + 1);
    for (const name of later) expect(backEnd.names()).not.toContain(name);
    if (during !== "git_status") expect(backEnd.names().at(-1)).toBe("undo_save_writes");
  });

  it.each([
    { name: "the same name goes on on the branch the failed run created", typed: "b", commands: ["undo_save_writes", "git_status", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"] },
    { name: "another name is refused, the tree being on the created branch", typed: "c", commands: ["undo_save_writes", "git_status"] },
  ])("after a failed commit on a new branch: $name", async ({ typed, commands }) => {
    const failing = fakeBackEnd({
      git_commit: () => {
        throw { kind: "git_identity_missing" };
      },
    });
    const first = (await runSaveFlow(input({ kind: "newBranch", branch: "b" }), failing.call).catch((e) => e)) as SaveStageError;
    expect(first.partial.createdBranch).toEqual({ requested: "b", branch: "b-2" });

    const backEnd = fakeBackEnd({ git_status: () => ({ currentBranch: "b-2" }), git_commit: () => ({ sha: "s", branch: "b-2" }) });
    const outcome = await runSaveFlow(input({ kind: "newBranch", branch: typed }, { createdBranch: first.partial.createdBranch }), backEnd.call).catch((e) => e);
    expect(backEnd.names()).toEqual(commands);
    if (typed === "b") {
      expect(outcome).toMatchObject({ branch: "b-2", suffixed: true, pushed: true });
      expect(backEnd.calls.at(-1)!.args).toMatchObject({ branch: "b-2" });
    } else {
      expect(outcome).toMatchObject({ failedAt: "serializing", message: wrongBranchMessage("b-2", "main") });
    }
  });

  const earlier: { name: string; drafts?: [string, string][]; commit?: () => unknown; commands: string[]; result: Record<string, unknown> }[] = [
    {
      name: "a branch ahead of origin with nothing new to commit is pushed",
      drafts: [["en::common:a", "A"]],
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "read_locales_at_ref", "git_unpushed_count", "git_push"],
      result: { sha: "", pushed: true, branch: "main" },
    },
    {
      name: "a commit that finds the files as HEAD has them settles the writes and still pushes the earlier commit",
      commit: () => {
        throw { kind: "unexpected", message: "No changes to commit" };
      },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "undo_save_writes", "git_push"],
      result: { sha: "", pushed: true },
    },
  ];
  it.each(earlier)("$name", async (c) => {
    const backEnd = fakeBackEnd({ git_unpushed_count: () => 1, ...(c.commit ? { git_commit: c.commit } : {}) });
    const drafts = c.drafts ? new Map(c.drafts) : undefined;
    const result = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { deletions: new Set(), ...(drafts ? { drafts } : {}) }), backEnd.call);
    expect(backEnd.names()).toEqual(c.commands);
    expect(result).toMatchObject(c.result);
  });

  it("with commit only, earlier commits alone are nothing to save", async () => {
    const backEnd = fakeBackEnd({ git_unpushed_count: () => 1 });
    const error = await runSaveFlow(input({ kind: "currentBranch" }, { drafts: new Map([["en::common:a", "A"]]), deletions: new Set() }), backEnd.call).catch((e) => e);
    expect(error.message).toBe("No changes to save — every draft matches the on-disk value.");
  });

  // The working tree holds the draft's text (a failed save's undo could not put the file back,
  // then the user edited another value of it outside): only a commit holding it ends the draft.
  const TREE = '{\n  "a": "A2",\n  "b": "outside"\n}\n';
  const held: { name: string; head: string | null; unpushed?: number; commit?: () => unknown; committed: boolean; result?: Record<string, unknown> }[] = [
    { name: "HEAD lacks the text: the file is committed and pushed as it is", head: EN.contents, committed: true, result: { pushed: true, sha: "abc1234def" } },
    { name: "HEAD lacks the file: it is committed and pushed", head: null, committed: true, result: { pushed: true } },
    {
      name: "git finds the file as HEAD has it (its filters): the save ends without a commit",
      head: EN.contents,
      commit: () => {
        throw { kind: "unexpected", message: "No changes to commit" };
      },
      committed: true,
      result: { pushed: true, sha: "" },
    },
    { name: "HEAD holds the text: nothing to save, nothing written", head: TREE, committed: false },
    { name: "HEAD holds the text and an earlier commit goes out: the draft ends with the push", head: TREE, unpushed: 1, committed: true, result: { pushed: true, sha: "" } },
  ];
  it.each(held)("a file whose text already holds its draft: $name", async (c) => {
    const tree: LocaleFile = { ...EN, contents: TREE };
    const backEnd = fakeBackEnd({
      read_locale_files: () => [tree],
      read_locales_at_ref: () => [c.head],
      git_unpushed_count: () => c.unpushed ?? 0,
      ...(c.commit ? { git_commit: c.commit } : {}),
    });
    const outcome = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { localeFiles: [tree], deletions: new Set() }), backEnd.call).catch((e) => e);
    expect(backEnd.calls.find((call) => call.name === "read_locales_at_ref")!.args).toEqual({
      repoPath: "/r",
      localesDir: "loc",
      filePaths: [EN.path],
      refName: "HEAD",
    });
    if (!c.committed) {
      expect(outcome.message).toBe("No changes to save — every draft matches the on-disk value.");
      expect(backEnd.names()).not.toContain("write_locale_files");
      return;
    }
    if (c.head !== TREE) {
      expect(backEnd.calls.find((call) => call.name === "write_locale_files")!.args).toMatchObject({ files: [{ path: EN.path, contents: TREE }] });
      expect(backEnd.calls.find((call) => call.name === "git_commit")!.args).toMatchObject({ files: [EN.path] });
    } else {
      expect(backEnd.names()).not.toContain("write_locale_files");
    }
    expect(outcome).toMatchObject(c.result!);
    expect([...outcome.committedDrafts]).toEqual([["en::common:a", "A2"]]);
  });

  it("a stopped save names the program that holds the clone, as the back end found it", async () => {
    const controller = new AbortController();
    const note = "Another program holds this clone: git commit (process 12) has its index lock (/r/.git/index.lock). It was left alone; let it finish before saving again.";
    const backEnd = fakeBackEnd({
      git_create_branch: () => {
        controller.abort();
        throw { kind: "unexpected", message: `Stopped before git finished. ${note}` };
      },
    });
    const error = await runSaveFlow(input({ kind: "newBranch", branch: "b" }, { signal: controller.signal }), backEnd.call).catch((e) => e);
    expect(error.message).toBe(`${STOPPED_MESSAGE} ${note}`);
  });

  it("a commit on a detached HEAD is not pushed and offers no retry", async () => {
    const backEnd = fakeBackEnd({ git_commit: () => ({ sha: "s", branch: "" }) });
    const error = await runSaveFlow(input({ kind: "updateCurrentBranch" }), backEnd.call).catch((e) => e);
    expect(error).toMatchObject({ failedAt: "pushing", partial: { branch: "" } });
    expect(backEnd.names()).not.toContain("git_push");
  });
});

describe("origin's work before a push to the branch", () => {
  const file = (values: Record<string, string | undefined>): LocaleFile => ({ ...EN, contents: `${JSON.stringify(values, null, 2)}\n` });
  const written = (backEnd: ReturnType<typeof fakeBackEnd>) => {
    const write = backEnd.calls.find((c) => c.name === "write_locale_files");
    return (write?.args.files as { contents: string }[] | undefined)?.map((f) => JSON.parse(f.contents));
  };
  const drafted = { drafts: new Map([["en::common:a", "A2"]]), draftBases: new Map([["en::common:a", "A"]]), deletions: new Set<string>() };

  it.each([
    {
      name: "origin has nothing new: the files as loaded",
      sync: synced("current"),
      seen: "present",
      origin: { a: "A" },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
      want: { a: "A2" },
    },
    {
      name: "a colleague changed another key: the files are read again and both changes go out",
      sync: synced("fastForwarded", { headSha: "t" }),
      seen: "present",
      origin: { a: "A", b: "B by a colleague" },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "read_locale_files", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
      want: { a: "A2", b: "B by a colleague" },
    },
    {
      name: "a branch origin never had is pushed",
      sync: synced("notOnOrigin"),
      seen: "never",
      origin: { a: "A" },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
      want: { a: "A2" },
    },
    {
      name: "a branch gone from origin is pushed again when the user chose that",
      sync: synced("notOnOrigin"),
      seen: "gone",
      origin: { a: "A" },
      commands: ["undo_save_writes", "git_status", "git_sync_branch", "git_unpushed_count", "write_locale_files", "git_commit", "git_push"],
      want: { a: "A2" },
    },
  ])("$name", async ({ sync, seen, origin, commands, want }) => {
    const backEnd = fakeBackEnd({ git_sync_branch: () => sync, read_locale_files: () => [file(origin)] });
    const result = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { ...drafted, originSeen: seen as OriginState }), backEnd.call);
    expect(backEnd.names()).toEqual(commands);
    expect(written(backEnd)).toEqual([want]);
    expect(result.pushed).toBe(true);
  });

  it.each([
    { name: "a colleague changed the drafted cell", origin: { a: "A by a colleague" }, saved: "A by a colleague" },
    { name: "a colleague removed the drafted key", origin: {}, saved: undefined },
  ])("$name: nothing is written until the user chooses", async ({ origin, saved }) => {
    const backEnd = fakeBackEnd({ git_sync_branch: () => synced("fastForwarded", { headSha: "t" }), read_locale_files: () => [file(origin)] });
    const error = await runSaveFlow(input({ kind: "updateCurrentBranch" }, drafted), backEnd.call).catch((e) => e);
    expect(error).toBeInstanceOf(SaveStageError);
    expect(error.failedAt).toBe("serializing");
    expect(error.message).toBe("1 cell changed on origin since you drafted it. Keep yours or take origin's, then save.");
    expect(error.partial.conflicts).toEqual([{ key: "en::common:a", draft: "A2", base: "A", saved }]);
    expect(backEnd.names()).toEqual(["undo_save_writes", "git_status", "git_sync_branch", "read_locale_files"]);
  });

  it("a draft over files already changed is refused for every target, and one the user kept goes out", async () => {
    for (const target of [{ kind: "currentBranch" }, { kind: "newBranch", branch: "b" }] as SaveTarget[]) {
      const backEnd = fakeBackEnd({ git_unpushed_count: () => 0 });
      const changed = { ...drafted, localeFiles: [file({ a: "A by a colleague" })] };
      const error = await runSaveFlow(input(target, changed), backEnd.call).catch((e) => e);
      expect(error.partial?.conflicts).toHaveLength(1);
      expect(backEnd.names()).not.toContain("write_locale_files");
      const kept = await runSaveFlow(input(target, { ...changed, draftBases: new Map([["en::common:a", "A by a colleague"]]) }), backEnd.call);
      expect(kept.committedDrafts.get("en::common:a")).toBe("A2");
    }
  });

  it("the clone's commits origin never had come back as drafts in every project they touch; those origin dropped are only named", async () => {
    const brought: unknown[] = [];
    const refs: Record<string, Record<string, string>> = {
      "c1^": { a: "A", c: "C" },
      c1: { a: "A", c: "C mine" },
    };
    const docs: Record<string, Record<string, string>> = { "c1^": { d: "D" }, c1: { d: "D mine" } };
    const backEnd = fakeBackEnd({
      git_sync_branch: () =>
        synced("movedOver", {
          headSha: "t",
          kept: [
            { ref: "refs/tolvane/kept/main/c1", sha: "c1", subject: "mine" },
            { ref: "refs/tolvane/kept/main/x1", sha: "x1", subject: "abandoned" },
          ],
          carried: [{ sha: "c1", subject: "mine" }],
          dropped: [{ sha: "x1", subject: "abandoned" }],
        }),
      read_locale_files: () => [file({ a: "A", b: "B by a colleague", c: "C" })],
      list_locale_files_at_ref: (args) => listedAtRef(args.localesDir as string, [`${args.localesDir as string}/en/common.json`]),
      read_locales_at_ref: (args) => (args.filePaths as string[]).map(() => JSON.stringify((args.localesDir === "docs" ? docs : refs)[args.refName as string])),
    });
    const projects = [
      { ...input({ kind: "currentBranch" }).project, name: "web" },
      { ...input({ kind: "currentBranch" }).project, name: "docs", localesDir: "docs" },
    ];
    const result = await runSaveFlow(
      input({ kind: "updateCurrentBranch" }, { ...drafted, projectName: "web", projects, onBroughtIn: (b) => brought.push(b) }),
      backEnd.call,
    );
    expect(backEnd.calls.find((c) => c.name === "git_sync_branch")?.args).toEqual({ repoPath: "/r", branch: "main", setAside: false, translationFolders: ["loc", "docs"] });
    expect(written(backEnd)).toEqual([{ a: "A2", b: "B by a colleague", c: "C mine" }]);
    expect(brought).toEqual([
      {
        recovered: { drafts: [{ key: "en::common:c", text: "C mine", base: "C" }], deletions: [] },
        others: [{ project: "docs", translations: { drafts: [{ key: "en::common:d", text: "D mine", base: "D" }], deletions: [] } }],
        keptRef: "refs/tolvane/kept/main/x1",
        dropped: [{ sha: "x1", subject: "abandoned" }],
        setAside: null,
      },
    ]);
    expect([...result.committedDrafts.keys()]).toEqual(["en::common:a", "en::common:c"]);
    expect(result.dropped).toEqual([{ sha: "x1", subject: "abandoned" }]);
    expect(result.otherProjects).toEqual(["docs"]);
  });

  it.each([
    {
      name: "origin deleted the branch after the form asked",
      sync: synced("notOnOrigin"),
      seen: "present",
      message: goneMessage("main"),
      partial: { originGone: true },
    },
    {
      name: "files of the working tree are in the way",
      sync: synced("treeInTheWay", { files: ["README.md", "new.txt"] }),
      seen: "present",
      message: inTheWayMessage(["README.md", "new.txt"]),
      partial: { inTheWay: ["README.md", "new.txt"] },
    },
    {
      name: "commits origin never had change files outside the translations",
      sync: synced("wouldMove", { carried: [{ sha: "c1", subject: "tool" }], outside: ["tools/x.sh"] }),
      seen: "present",
      message: wouldMoveMessage(1, ["tools/x.sh"]),
      partial: {},
    },
  ])("$name: nothing is written or pushed, and the message says why", async ({ sync, seen, message, partial }) => {
    const backEnd = fakeBackEnd({ git_sync_branch: () => sync });
    const error = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { ...drafted, originSeen: seen as OriginState }), backEnd.call).catch((e) => e);
    expect(error).toBeInstanceOf(SaveStageError);
    expect(error.failedAt).toBe("serializing");
    expect(error.message).toBe(message);
    expect(error.partial).toEqual({ writtenPaths: [], ...partial });
    expect(backEnd.names()).toEqual(["undo_save_writes", "git_status", "git_sync_branch"]);
  });

  it("setting the files aside asks the sync to keep them and goes on", async () => {
    const backEnd = fakeBackEnd({ git_sync_branch: () => synced("fastForwarded", { headSha: "t", files: ["README.md"], setAsideRef: "refs/tolvane/kept/main/s1" }) });
    const result = await runSaveFlow(input({ kind: "updateCurrentBranch" }, { ...drafted, setAside: true }), backEnd.call);
    expect(backEnd.calls.find((c) => c.name === "git_sync_branch")?.args.setAside).toBe(true);
    expect(result.setAside).toEqual({ ref: "refs/tolvane/kept/main/s1", files: ["README.md"] });
    expect(result.pushed).toBe(true);
  });
});

describe("errorRecordOf", () => {
  const stageError = (stage: "writing" | "pushing" | "committing", cause: unknown, branch?: string) =>
    new SaveStageError(stage, cause, { writtenPaths: [], branch });
  const push = (summary: string): AppError => ({ kind: "process", command: "git push origin main", exit_code: 1, stderr_summary: summary });
  const cases: { name: string; error: unknown; message: string; reloadable?: boolean }[] = [
    {
      name: "a behind rejection",
      error: stageError("pushing", push("! [rejected] main -> main (fetch first)"), "main"),
      message: "Push rejected — your branch is behind origin/main. Pull and re-save.",
    },
    {
      name: "a non-fast-forward without a branch",
      error: stageError("pushing", push("error: failed to push: Non-Fast-Forward")),
      message: "Push rejected — your branch is behind origin/<branch>. Pull and re-save.",
    },
    {
      name: "a colleague's push while the push ran (git's lock race)",
      error: stageError(
        "pushing",
        push("remote: error: cannot lock ref 'refs/heads/main': is at a169 but expected 23c8\n! [remote rejected] main -> main (failed to update ref)"),
        "main",
      ),
      message: "Push rejected — your branch is behind origin/main. Pull and re-save.",
    },
    {
      name: "a hook's refusal shows as is",
      error: stageError("pushing", push("! [remote rejected] main -> main (pre-receive hook declined)"), "main"),
      message: "Command `git push origin main` failed (exit 1): ! [remote rejected] main -> main (pre-receive hook declined)",
    },
    {
      name: "rejected at another stage keeps its text",
      error: stageError("committing", { kind: "unexpected", message: "[rejected]" }),
      message: "Unexpected error: [rejected]",
    },
    { name: "identity", error: stageError("committing", { kind: "git_identity_missing" }), message: expect.stringContaining("no author identity") as unknown as string },
    { name: "a text", error: stageError("writing", "plain words"), message: "plain words" },
    { name: "something else", error: stageError("writing", 42), message: "Save failed." },
    { name: "a planning error", error: new Error("Cannot save: x"), message: "Cannot save: x" },
    {
      name: "a file changed under the editor",
      error: stageError("writing", { kind: "io", path: "loc/en/a.json", message: CHANGED_ON_DISK_MESSAGE }),
      message: `File error at loc/en/a.json: ${CHANGED_ON_DISK_MESSAGE}`,
      reloadable: true,
    },
  ];
  it.each(cases)("$name", ({ error, message, reloadable }) => {
    const record = errorRecordOf(error);
    expect(record.message).toEqual(message);
    expect(record.reloadable).toBe(reloadable ?? false);
  });
});
