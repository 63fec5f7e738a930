// Reviewing a branch of the standing project (30 languages × 10 namespaces × 2,000 keys) in the real
// window: the project committed as the base, a branch with 1 % of its keys changed (modified,
// removed, added, plural variants modified). Times the route with `pr` and a handed-over base to
// the changed-rows view beside a bare read_locale_files of the branch, and splits it: resolving the
// refs and the merge base, listing the base's files, reading them one command per file through the
// gate beside one `git cat-file --batch` of the same blobs, and the comparison beside the model.
// Then marks every visible row viewed: the saves it makes, the time to the saved file and the
// growth of settings.json.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-review.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { cloneFolder, cloneRecord, git, repoIdOf, SETTINGS, settingsRoot, writeSettings } from "../../tests/e2e/lib/clones.mjs";
import { MODEL_GLOBAL, modelBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { BARE_READ, loadBulkPath, PROJECT, startAt } from "./standingRepo.mjs";
import { writeProject } from "./standingProject.mjs";

const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const J = JSON.stringify;
const SUFFIXES = ["_zero", "_one", "_two", "_few", "_many", "_other"];
const MODEL_PROJECT = { sourceLanguage: "en", format: PROJECT.format, plurals: { enabled: true, suffixes: SUFFIXES } };

/** The branch: of every 400 keys of each file, one modified, one removed, one plural variant modified, one added. */
function changeBranch(repo) {
  const root = join(repo, PROJECT.localesDir);
  for (const lang of readdirSync(root)) {
    for (const name of readdirSync(join(root, lang))) {
      const path = join(root, lang, name);
      const doc = JSON.parse(readFileSync(path, "utf8"));
      for (const section of Object.values(doc)) {
        for (const group of Object.values(section)) {
          for (const leaf of Object.keys(group)) {
            const k = Number(/\d+/.exec(leaf)?.[0] ?? -1);
            if (k % 400 === 3) group[leaf] = `Changed ${group[leaf]}`;
            else if (k % 400 === 13) delete group[leaf];
            else if (k % 400 === 20 && leaf.endsWith("_one")) group[leaf] = `One changed ${group[leaf]}`;
            else if (k % 400 === 23) group[`added${k}`] = `Added ${lang} ${k}`;
          }
        }
      }
      writeFileSync(path, JSON.stringify(doc, null, 2) + "\n");
    }
  }
}

// In-page navigation to the review, timed until the overlay is gone and changed rows are drawn.
const OPEN_REVIEW = `
  const [path] = args;
  sessionStorage.setItem("pendingPrModeSetup", JSON.stringify({ targetBranch: "feature", baseRefName: "base" }));
  const t0 = performance.now();
  // When each loading phase of the overlay starts, from the navigation on.
  const phases = [];
  const observer = new MutationObserver(() => {
    const id = document.querySelector('output[data-phase]')?.getAttribute('data-phase') ?? "none";
    if (phases.at(-1)?.id !== id) phases.push({ id, at: Math.round(performance.now() - t0) });
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const ready = !document.querySelector('output[data-phase]') && document.querySelector('[data-testid=translation-grid] [data-row-id]');
    if (ready) {
      observer.disconnect();
      return { ms: performance.now() - t0, counts: document.querySelector('[data-testid="counts-line"]')?.textContent ?? "", phases };
    }
    if (performance.now() - t0 > 180000) return { timedOut: true };
  }`;

// The comparison's own steps, called from the page as the interface calls them.
const SPLIT = `
  const [repoPath, localesDir] = args;
  const ipc = window.__TOLVANE_IPC__;
  const t0 = performance.now();
  const [baseSha, headSha] = await Promise.all([
    ipc.invoke("git_rev_parse", { repoPath, refName: "base" }),
    ipc.invoke("git_rev_parse", { repoPath, refName: "feature" }),
  ]);
  const mergeBase = await ipc.invoke("git_merge_base", { repoPath, refA: baseSha, refB: headSha });
  const t1 = performance.now();
  const listed = await ipc.invoke("list_locale_files_at_ref", { repoPath, refName: mergeBase, localesDir });
  const t2 = performance.now();
  const texts = await Promise.all(listed.map((file) => ipc.invoke("read_locale_at_ref", { repoPath, localesDir, filePath: file.path, refName: mergeBase })));
  const t3 = performance.now();
  window.__benchBase = listed.map((file, i) => ({ ...file, contents: texts[i] ?? "", lastModified: "" }));
  const head = await ipc.invoke("read_locale_files", { repoPath, localesDir, sourceLanguage: "en" });
  window.__benchHead = head;
  return { mergeBase, resolve: t1 - t0, list: t2 - t1, reads: t3 - t2, files: listed.length, bytes: texts.reduce((n, t) => n + (t?.length ?? 0), 0) };`;

async function main() {
  if (!process.env.TOLVANE_E2E_TMP) throw new Error("run this under tests/e2e/run.sh");
  const folder = cloneFolder("bench", "review");
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  const bytes = writeProject(folder);
  git(folder, "add", "--all");
  git(folder, "commit", "--quiet", "-m", "Standing project");
  git(folder, "branch", "base");
  git(folder, "checkout", "--quiet", "-b", "feature");
  changeBranch(folder);
  git(folder, "commit", "--quiet", "--all", "-m", "One per cent changed");
  const repo = realpathSync(folder);
  console.log(`project: 300 files, ${fmt(bytes / 1048576, 1)} MB; branch: 1 % of keys modified, removed, added or a plural variant changed`);

  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  writeSettings(settingsRoot([cloneRecord("bench", "review")], { editorViewState: { [`${repo}::app`]: view } }), {
    translationsConfigs: { [repo]: { projects: [PROJECT] } },
  });
  const session = await startAt("/");
  try {
    // 1. Cold route to the changed rows, then the bare read of the branch in the same run.
    const open = await session.run(OPEN_REVIEW, `/repo/${repoIdOf(repo)}/branch/feature/project/app?pr=1`);
    if (open.thrown !== undefined || open.value.timedOut) throw new Error(`review did not open: ${J(open)}`);
    await loadBulkPath(session);
    const bare = await session.run(
      BARE_READ,
      { repoPath: repo, localesDir: PROJECT.localesDir, sourceLanguage: "en" },
    );
    const baseline = bare.value.read;
    console.log(`route with pr and a handed-over base to the changed rows, cold: ${fmt(open.value.ms)} ms (${open.value.counts})`);
    console.log(`  overlay phases from the navigation: ${open.value.phases.map((p) => `${p.id} at ${p.at} ms`).join(", ")}`);
    console.log(`  bare read_locale_files of the branch from the page: ${fmt(baseline)} ms; ratio ${fmt(open.value.ms / baseline, 2)} (goal ≤ 3)`);

    // 2. The split, warm (the route above already ran every step once).
    const split = await session.run(SPLIT, repo, PROJECT.localesDir);
    if (split.thrown !== undefined) throw new Error(`split failed: ${J(split)}`);
    const s = split.value;
    const blobs = git(repo, "ls-tree", "-r", "--format=%(objectname)", s.mergeBase, "--", PROJECT.localesDir).trim().split("\n");
    const c0 = performance.now();
    const batch = execFileSync("git", ["-C", repo, "cat-file", "--batch"], { input: blobs.join("\n") + "\n", maxBuffer: 1 << 30 });
    const catFile = performance.now() - c0;
    await session.execute(`${await modelBundle()}\nreturn true;`);
    const compute = await session.execute(
      `const M = ${MODEL_GLOBAL}; const p = arguments[0];
       const t0 = performance.now(); const d = M.computeBaseDiff(window.__benchBase, window.__benchHead, p); const diff = performance.now() - t0;
       const t1 = performance.now(); const m = M.buildLocaleModel(window.__benchHead, p); const model = performance.now() - t1;
       window.__benchBase = window.__benchHead = null;
       return { diff, model, changed: d.rowMeta.size, removed: d.syntheticRows.length, rows: m.rows.length };`,
      [MODEL_PROJECT],
    );
    console.log(`  split: resolving both refs and the merge base ${fmt(s.resolve)} ms (${fmt(s.resolve / baseline, 2)}×), listing the base's files ${fmt(s.list)} ms (${fmt(s.list / baseline, 2)}×)`);
    console.log(
      `  reading ${s.files} base files, one read_locale_at_ref each through the gate: ${fmt(s.reads)} ms (${fmt(s.reads / baseline, 2)}×) vs one git cat-file --batch of the same ${blobs.length} blobs: ${fmt(catFile)} ms (${fmt(batch.length / 1048576, 1)} MB); ratio ${fmt(s.reads / catFile, 1)}`,
    );
    console.log(
      `  computeBaseDiff ${fmt(compute.diff)} ms (${compute.changed} changed rows, ${compute.removed} removed) vs buildLocaleModel ${fmt(compute.model)} ms (${compute.rows} rows); ratio ${fmt(compute.diff / compute.model, 2)}`,
    );

    // 3. Every visible row marked viewed at once.
    const sizeBefore = statSync(SETTINGS).size;
    // Watched from outside: every change of the file's modification time counts as one save.
    let lastMtime = statSync(SETTINGS).mtimeMs;
    const t0 = performance.now();
    await session.execute(`document.querySelector('[aria-label="Mark every visible row as viewed"]').click(); return null;`);
    const writes = [];
    while (performance.now() - t0 < 30000 && (writes.length === 0 || performance.now() - writes.at(-1) < 1500)) {
      const m = statSync(SETTINGS).mtimeMs;
      if (m !== lastMtime) {
        lastMtime = m;
        writes.push(performance.now());
      }
      await new Promise((r) => setTimeout(r, 5));
    }
    const mark = { value: { ms: writes.length ? writes[0] - t0 : NaN, saves: writes.length } };
    const stored = JSON.parse(readFileSync(SETTINGS, "utf8"));
    const scopes = Object.entries(stored.root.prViewedStore?.scopes ?? {});
    const [, marks] = scopes[0] ?? [null, {}];
    const scopeBytes = Buffer.byteLength(J(marks));
    console.log(
      `mark every visible row viewed: ${mark.value.saves} write(s) of settings.json (none more within 1.5 s), click to saved file ${fmt(mark.value.ms)} ms; ${scopes.length} scope of ${Object.keys(marks.marks ?? marks).length} marks, ${fmt(scopeBytes / 1024)} KB; settings.json ${fmt(sizeBefore / 1024)} KB → ${fmt(statSync(SETTINGS).size / 1024)} KB`,
    );
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
