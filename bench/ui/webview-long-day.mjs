// A long day on a big repository in the real window: 3,005 remote branches, 2,000 tags and 2,400
// locale files (24 languages × 100 namespaces, about 105,000 cells), with a pull request whose head
// changes a value in every file. 50 steps through the header's context switcher: switches between
// four branches, five of them entries into the pull request's review. After each step, once the
// screen has settled and a second more, the resident size of the web process and of the
// application process is read three times a second apart and the lowest kept (smaps_rollup: Rss,
// and Pss, which counts shared pages once per sharer). The page cannot be asked to collect its
// garbage here, so a reading holds what the script engine has not collected yet. Reported: the size after
// the first few steps (the baseline, after step 5, which has visited every branch and the review
// once), at the end, the ratio end / baseline (goal: at most 1.25), and the size some seconds after
// leaving for the repository list (goal: back near the baseline). With LONG_DAY_CENSUS=1 the page's
// query cache is counted per key family (entries, observers, string bytes) at each sample;
// LONG_DAY_STEPS sets the number of steps.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   [LONG_DAY_CENSUS=1] [LONG_DAY_STEPS=50] tests/e2e/run.sh bench/ui/webview-long-day.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { cloneFolder, git, originFolder } from "../../tests/e2e/lib/clones.mjs";
import { appProcessPid, memoryMb, webProcessPid } from "./pageProcess.mjs";
import { PROJECT } from "./standingRepo.mjs";
import { projectLanguages } from "./standingProject.mjs";
import { answerGh, emptyCloneAndOrigin, PICK, SETTLED, startInEditor } from "./prReview.mjs";

const J = JSON.stringify;
const OWNER = "bench";
const NAME = "longday";
const SIZE = { languages: 24, namespaces: 100, keys: 40 };
const BRANCHES = ["main", "alpha", "beta", "gamma"];
const PR_HEAD = "i18n/all";
const PR_NUMBER = 7;
const STEPS = Number(process.env.LONG_DAY_STEPS ?? 50);
const CENSUS = process.env.LONG_DAY_CENSUS === "1";
// Steps that enter the pull request's review (0-based); the others pick the next branch in turn.
const PR_STEPS = new Set([2, 12, 22, 32, 42].filter((s) => s < STEPS));
const BASELINE_STEP = 4;
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");

/** Writes the project under `<repo>/src/locales/<lang>/ns<n>.json`, every text its own (as real files
 *  are: no two blobs alike); returns the bytes written. */
function writeProject(repo) {
  let bytes = 0;
  for (const lang of projectLanguages(SIZE.languages)) {
    const dir = join(repo, PROJECT.localesDir, lang);
    mkdirSync(dir, { recursive: true });
    for (let n = 0; n < SIZE.namespaces; n++) {
      const doc = {};
      for (let k = 0; k < SIZE.keys; k++) {
        const group = ((doc[`section${Math.floor(k / 20)}`] ??= {})[`group${Math.floor(k / 5) % 4}`] ??= {});
        const text = `${lang} text ${n}.${k} of the namespace ns${n}` + (k % 7 === 0 ? " — café ✓" : "");
        if (k % 10 === 0) {
          group[`key${k}_one`] = `{{count}} item: ${text}`;
          group[`key${k}_other`] = `{{count}} items: ${text}`;
        } else {
          group[`key${k}`] = text;
        }
      }
      const out = J(doc, null, 2) + "\n";
      writeFileSync(join(dir, `ns${n}.json`), out);
      bytes += Buffer.byteLength(out);
    }
  }
  return bytes;
}

/** A file of the project with one value changed, as a commit of `label` would change it. */
function changeFile(path, label) {
  const doc = JSON.parse(readFileSync(path, "utf8"));
  doc.section0.group0.key1 = `${label}: ${doc.section0.group0.key1}`;
  writeFileSync(path, J(doc, null, 2) + "\n");
}

/** The managed clone with its origin, branches, tags and the pull request's head; returns its folder. */
function seed() {
  const { folder, origin } = emptyCloneAndOrigin(OWNER, NAME);
  const bytes = writeProject(folder);
  git(folder, "add", "--all");
  git(folder, "commit", "--quiet", "-m", "Project");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  const root = join(folder, PROJECT.localesDir);
  const languages = projectLanguages(SIZE.languages);
  // Three branches that each change one file, and the pull request's head that changes every file.
  BRANCHES.slice(1).forEach((branch, i) => {
    git(folder, "checkout", "--quiet", "-b", branch, "main");
    changeFile(join(root, languages[i + 1], `ns${i}.json`), branch);
    git(folder, "commit", "--quiet", "--all", "-m", branch);
    git(folder, "push", "--quiet", "origin", branch);
  });
  git(folder, "checkout", "--quiet", "-b", PR_HEAD, "main");
  let files = 0;
  for (const lang of readdirSync(root)) {
    for (const name of readdirSync(join(root, lang))) {
      changeFile(join(root, lang, name), "Reviewed");
      files += 1;
    }
  }
  git(folder, "commit", "--quiet", "--all", "-m", "Every file");
  git(folder, "push", "--quiet", "origin", PR_HEAD);
  git(folder, "checkout", "--quiet", "main");
  for (const branch of [...BRANCHES.slice(1), PR_HEAD]) git(folder, "branch", "--quiet", "-D", branch);
  git(folder, "fetch", "--quiet", "origin");
  // 3,000 more branches and 2,000 tags, on origin and as a fetch would have left them here.
  const head = git(folder, "rev-parse", "HEAD").trim();
  const refs = (prefix, count, name) => Array.from({ length: count }, (_, i) => `create ${prefix}${name(i)} ${head}\n`).join("");
  const branchName = (i) => `feature/b${String(i).padStart(5, "0")}`;
  const tagName = (i) => `v0.${Math.floor(i / 100)}.${i % 100}`;
  execFileSync("git", ["-C", origin, "update-ref", "--stdin"], { input: refs("refs/heads/", 3000, branchName) + refs("refs/tags/", 2000, tagName) });
  execFileSync("git", ["-C", folder, "update-ref", "--stdin"], { input: refs("refs/remotes/origin/", 3000, branchName) + refs("refs/tags/", 2000, tagName) });
  // The origin as gh knows it, served from the same bare repository by the fake ssh.
  git(folder, "remote", "set-url", "origin", `git@github.com:${OWNER}/${NAME}.git`);
  const remotes = git(folder, "for-each-ref", "--format=x", "refs/remotes/origin/").trim().split("\n").length;
  const tags = git(folder, "for-each-ref", "--format=x", "refs/tags/").trim().split("\n").length;
  return { folder: realpathSync(folder), bytes, files, remotes, tags };
}

// The page's query cache per key family: entries, entries with observers, and the bytes of the
// strings they hold (two a character). Found through
// React's tree from #root: the provider's client.
const CENSUS_SCRIPT = `
  const root = document.getElementById("root");
  const containerKey = Object.keys(root).find((k) => k.startsWith("__reactContainer$"));
  let client = null;
  const stack = [root[containerKey]];
  while (stack.length && !client) {
    const fiber = stack.pop();
    if (!fiber) continue;
    const c = fiber.memoizedProps?.client;
    if (c && typeof c.getQueryCache === "function") client = c;
    if (fiber.sibling) stack.push(fiber.sibling);
    if (fiber.child) stack.push(fiber.child);
  }
  if (!client) return null;
  const families = {};
  for (const query of client.getQueryCache().getAll()) {
    const name = String(query.queryKey[0]);
    const f = (families[name] ??= { entries: 0, observed: 0, bytes: 0 });
    f.entries += 1;
    if (query.getObserversCount() > 0) f.observed += 1;
    const walk = (v, depth) => {
      if (typeof v === "string") {
        f.bytes += v.length * 2;
      } else if (v && typeof v === "object" && depth < 8) {
        if (v instanceof Map) for (const [k, x] of v) { walk(k, depth + 1); walk(x, depth + 1); }
        else if (v instanceof Set) for (const x of v) walk(x, depth + 1);
        else for (const k in v) walk(v[k], depth + 1);
      }
    };
    walk(query.state.data, 0);
  }
  const out = {};
  for (const [name, f] of Object.entries(families)) out[name] = { entries: f.entries, observed: f.observed, mb: Math.round(f.bytes / 104857.6) / 10 };
  return out;`;

const censusLine = (c) =>
  c === null
    ? "no query client found"
    : Object.entries(c)
        .filter(([, f]) => f.entries > 1 || f.mb >= 0.1)
        .sort((a, b) => b[1].mb - a[1].mb)
        .map(([name, f]) => `${name} ${f.entries}${f.observed ? `(${f.observed} obs)` : ""} ${f.mb} MB`)
        .join(", ");

async function main() {
  if (!process.env.TOLVANE_E2E_TMP) throw new Error("run this under tests/e2e/run.sh");
  const t0 = performance.now();
  const repo = seed();
  const localeFiles = git(repo.folder, "ls-tree", "-r", "--name-only", `origin/${PR_HEAD}`, "--", PROJECT.localesDir).trim().split("\n");
  console.log(
    `repository: ${repo.remotes} remote branches, ${repo.tags} tags, ${repo.files} locale files (${SIZE.languages} languages × ${SIZE.namespaces} namespaces × ${SIZE.keys} keys, ${fmt(repo.bytes / 1048576, 1)} MB); pull request #${PR_NUMBER} changes a value in every file; set up in ${fmt((performance.now() - t0) / 1000, 1)} s`,
  );
  answerGh({ owner: OWNER, name: NAME, number: PR_NUMBER, head: PR_HEAD, files: localeFiles });
  const { session, editorOf } = await startInEditor(repo.folder, OWNER, NAME, PROJECT);
  try {
    const web = webProcessPid();
    const app = appProcessPid(process.env.TOLVANE_E2E_APP);
    if (web === null || app === null) throw new Error(`processes not found: web ${web}, app ${app}`);
    // Three readings a second apart, the lowest kept: what a reading adds on top of the live data
    // is garbage the script engine has not collected yet, which comes and goes with its timers.
    const lowest = (readings, k) => ({ rss: Math.min(...readings.map((r) => r[k].rss)), pss: Math.min(...readings.map((r) => r[k].pss)) });
    const sample = async () => {
      const readings = [];
      for (let i = 0; i < 3; i++) {
        if (i > 0) await new Promise((r) => setTimeout(r, 1000));
        readings.push({ web: memoryMb(web), app: memoryMb(app) });
      }
      return {
        web: lowest(readings, "web"),
        app: lowest(readings, "app"),
        census: CENSUS ? await session.run(CENSUS_SCRIPT).then((r) => r.value) : null,
      };
    };
    const line = (label, s, extra = "") =>
      console.log(
        `${label}: web Rss ${fmt(s.web.rss)} MB Pss ${fmt(s.web.pss)} MB, app Rss ${fmt(s.app.rss)} MB Pss ${fmt(s.app.pss)} MB${extra}${s.census ? `\n    cache: ${censusLine(s.census)}` : ""}`,
      );
    const first = await sample();
    line(`editor open on main (${opened.value.counts})`, first);

    const samples = [];
    let failure = null;
    let next = 1;
    for (let step = 0; step < STEPS; step++) {
      const pr = PR_STEPS.has(step);
      const branch = pr ? PR_HEAD : BRANCHES[next];
      if (!pr) next = (next + 1) % BRANCHES.length;
      const picked = await session.run(PICK, pr ? "Pull requests" : "Branches", pr ? "pr" : "branch", pr ? PR_NUMBER : branch);
      const settled = picked.thrown === undefined ? await session.run(SETTLED, editorOf(branch), pr) : picked;
      if (settled.thrown !== undefined) {
        // Reported, and the rest measured as far as it got: a screen that never settles is a finding too.
        failure = `step ${step + 1} (${pr ? `review #${PR_NUMBER}` : branch}) did not settle: ${String(settled.thrown).replace(/\s*\n\s*/g, " / ").slice(0, 300)}`;
        console.log(failure);
        break;
      }
      const s = await sample();
      samples.push(s);
      line(`step ${String(step + 1).padStart(2)} ${pr ? `review #${PR_NUMBER}` : branch.padEnd(10)} (${fmt(settled.value.ms)} ms)`, s);
    }

    // Leaving for the repository list, as the header's way there does: an in-page route change.
    await session.execute(`history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", "/repos"); dispatchEvent(new PopStateEvent("popstate", { state: history.state })); return null;`);
    await session.waitFor("return location.pathname === '/repos' && !!document.querySelector('main');", 20000);
    const after = [];
    let waited = 0;
    for (const at of [5, 15, 30, 60]) {
      await new Promise((r) => setTimeout(r, (at - waited) * 1000));
      waited = at;
      const s = await sample();
      after.push([at, s]);
      line(`repository list, ${at} s after leaving`, s);
    }

    const base = samples[BASELINE_STEP] ?? first;
    const end = samples.at(-1) ?? first;
    const peak = (k, m) => Math.max(...samples.map((s) => s[k][m]));
    const [lastAt, left] = after.at(-1);
    console.log(`\nsummary (Rss, MB; Pss in brackets)${failure ? `; stopped early: ${failure}` : ""}`);
    const mean = (xs, k) => xs.reduce((n, x) => n + x[k].rss, 0) / xs.length;
    const early = samples.slice(BASELINE_STEP - 1, BASELINE_STEP + 2);
    const late = samples.slice(-5);
    for (const k of ["web", "app"]) {
      console.log(
        `  ${k} process: editor open ${fmt(first[k].rss)} [${fmt(first[k].pss)}], after step ${BASELINE_STEP + 1} (baseline) ${fmt(base[k].rss)} [${fmt(base[k].pss)}], peak ${fmt(peak(k, "rss"))}, after step ${samples.length} ${fmt(end[k].rss)} [${fmt(end[k].pss)}]; ratio end / baseline ${fmt(end[k].rss / base[k].rss, 2)} [${fmt(end[k].pss / base[k].pss, 2)}]${k === "web" ? " (goal ≤ 1.25)" : ""}; ${lastAt} s on the repository list ${fmt(left[k].rss)} [${fmt(left[k].pss)}], ${fmt(left[k].rss / base[k].rss, 2)} of the baseline`,
      );
      if (early.length === 3 && late.length === 5) {
        console.log(`    steadier: mean of the last five steps / mean of steps ${BASELINE_STEP}–${BASELINE_STEP + 2}: ${fmt(mean(late, k))} / ${fmt(mean(early, k))} = ${fmt(mean(late, k) / mean(early, k), 2)}`);
      }
    }
  } finally {
    await session.close();
    rmSync(cloneFolder(OWNER, NAME), { recursive: true, force: true });
    rmSync(originFolder(OWNER, NAME), { recursive: true, force: true });
  }
}

await main();
