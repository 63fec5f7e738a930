// The git workflow's commands through the real executable: branches, checkout, other revisions and
// the repository's identity, called by name from the page as the interface calls them.
import assert from "node:assert/strict";
import { mkdirSync, realpathSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { git, seedRepository } from "./lib/clones.mjs";
import { Session, withScreenshot } from "./lib/webdriver.mjs";

const ORIGINS = join(process.env.TOLVANE_E2E_TMP, "git-origins");

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));

// Calls a command through the page's transport; {value} or {thrown}.
const invoke = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

const sha = (folder, ref) => git(folder, "rev-parse", ref).trim();

describe("git workflow commands", () => {
  let repo;
  let origin;
  before(async () => {
    repo = seedRepository({
      owner: "acme",
      name: "gitflow",
      files: { "locales/en/common.json": '{"hello": "Hello"}\n', "locales/fr/général.json": "{}\n" },
    });
    origin = join(ORIGINS, "acme", "gitflow.git");
    rmSync(origin, { recursive: true, force: true });
    mkdirSync(origin, { recursive: true });
    git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
    git(repo, "remote", "add", "origin", origin);
    git(repo, "push", "--quiet", "--set-upstream", "origin", "main");
    git(repo, "push", "--quiet", "origin", "main:feature");
    session = await Session.start();
  });
  after(async () => {
    await session?.close();
  });

  test("lists branches, refreshes them and checks one out", async () => {
    const listed = await invoke("list_branches", { repoPath: repo });
    assert.deepEqual(listed.value[0], { name: "main", kind: "local", isCurrent: true, lastCommitDate: "2024-05-01T09:00:00+00:00", upstream: "origin/main" });
    assert.deepEqual(await invoke("fetch_remote_refs", { repoPath: repo }), { value: null });
    const refreshed = await invoke("list_branches", { repoPath: repo });
    assert.deepEqual(refreshed.value.map((b) => b.name), ["main", "origin/feature", "origin/main"]);

    const moved = await invoke("checkout_branch", { repoPath: repo, branch: "feature" });
    assert.deepEqual(moved, { value: { branch: "feature", action: "switched", fromBranch: "main", headSha: sha(origin, "feature"), warning: null, kept: [], onOrigin: true, setAside: null } });
    assert.equal(git(repo, "symbolic-ref", "--short", "HEAD").trim(), "feature");
    assert.deepEqual(await invoke("git_branch_on_origin", { repoPath: repo, branch: "feature" }), { value: "present" });
    assert.deepEqual(await invoke("git_branch_on_origin", { repoPath: repo, branch: "nowhere" }), { value: "never" });

    const refused = await invoke("checkout_branch", { repoPath: repo, branch: "-x" });
    assert.deepEqual(refused, { thrown: { kind: "unexpected", message: "`-x` is not a valid branch name." } });
  });

  test("reads other revisions", async () => {
    const main = sha(repo, "main");
    assert.deepEqual(await invoke("git_rev_parse", { repoPath: repo, refName: "main" }), { value: main });
    assert.deepEqual(await invoke("git_rev_parse", { repoPath: repo, refName: "--all" }), {
      thrown: { kind: "unexpected", message: "ref not found" },
    });
    assert.deepEqual(await invoke("git_fetch_ref", { repoPath: repo, remote: "origin", refName: "feature" }), { value: null });
    assert.deepEqual(await invoke("git_fetch_ref", { repoPath: repo, remote: "origin", refName: "missing" }), {
      thrown: { kind: "unexpected", message: "`missing` does not exist on `origin`." },
    });
    assert.deepEqual(await invoke("git_merge_base", { repoPath: repo, refA: "main", refB: "origin/feature" }), { value: main });
    assert.deepEqual(await invoke("list_locale_files_at_ref", { repoPath: repo, refName: "main", localesDir: "locales/" }), {
      value: [
        { language: "en", namespace: "common", path: "locales/en/common.json" },
        { language: "fr", namespace: "général", path: "locales/fr/général.json" },
      ],
    });
    const read = (filePath) => invoke("read_locale_at_ref", { repoPath: repo, localesDir: "locales", filePath, refName: "main" });
    assert.deepEqual(await read("locales/fr/général.json"), { value: "{}\n" });
    assert.deepEqual(await read("locales/de/common.json"), { value: null });
    assert.deepEqual(await read("locales/../README.md"), {
      thrown: { kind: "io", path: "locales/../README.md", message: "file_path must live under locales_dir `locales`" },
    });
  });

  test("tells what the repository is and where it comes from", async () => {
    const real = realpathSync(repo);
    assert.deepEqual(await invoke("open_repo", { path: join(repo, "locales") }), {
      value: { canonicalPath: join(real, "locales"), basename: "locales", gitDir: join(real, ".git") },
    });
    assert.deepEqual(await invoke("git_default_branch", { repoPath: repo }), { value: "main" });
    git(repo, "remote", "set-url", "origin", "https://octo:ghp_secret@github.example/acme/gitflow.git");
    assert.deepEqual(await invoke("git_remote_url", { repoPath: repo }), {
      value: { host: "github.example", owner: "acme", repo: "gitflow", raw: "https://github.example/acme/gitflow.git" },
    });
    git(repo, "remote", "set-url", "origin", origin);
  });
});
