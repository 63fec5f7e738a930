// A long day on a big repository in the real window: 3,005 remote branches, 2,000 tags and 200
// locale files (20 languages × 10 namespaces × 500 keys, about 100,000 cells), with a pull request
// whose head changes half of the keys of every file. 50 switches through the header's context
// switcher: between four branches, every fifth of them an entry into the pull request's review
// (ten in all). Then the user leaves for the repository list as the header offers it ("Switch
// repository", "Add a repo…") and stays there a minute.
// Sizes are read from smaps_rollup (Rss, and Pss, which counts shared pages once per sharer), three
// times a second apart, the lowest kept: what a reading adds on top of the live data is garbage
// the script engine has not collected yet. Reported, with the machine's load beside them:
//   (a) the application process after the 10th review entry / after the 2nd (goal: at most 1.25);
//   (b) the page (WebKit's web process) 60 s after leaving / at the editor's first open (goal:
//       at most 1.1);
//   (c) the longest frame of each switch, from a requestAnimationFrame recorder in the page, from
//       the click until the screen has settled and a second more (goal: at most 100 ms);
// and, when the page's engine logs its collections (JSC_logGC=1 in the environment, which the
// driver, the app and its page process inherit), the collections it logged after leaving.
// With LONG_DAY_CENSUS=1 the page's query cache is counted per key family at each sample;
// LONG_DAY_STEPS sets the number of switches; LONG_DAY_STAY=1 ends in the editor after them, for a
// quick look at (c) alone; LONG_DAY_AFTER the seconds after leaving at which the page is sampled
// (comma-separated, the last one is the one reported); with LONG_DAY_MAPPINGS=1 the page's resident
// memory is also shown per kind of mapping at each sample, and its smaps copied to the artifacts folder.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   [JSC_logGC=1] [LONG_DAY_CENSUS=1] [LONG_DAY_STEPS=50] tests/e2e/run.sh bench/ui/webview-long-day.mjs
import { execFileSync } from "node:child_process";
import { readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";

import { cloneFolder, git, originFolder } from "../../tests/e2e/lib/clones.mjs";
import { appProcessPid, mappingKinds, mappingKindsLine, memoryMb, webProcessPid } from "./pageProcess.mjs";
import { PROJECT } from "./standingRepo.mjs";
import { projectLanguages } from "./standingProject.mjs";
import { answerGh, changeHalfOfEveryFile, PICK, projectOnOrigin, rewrite, SETTLED, startInEditor } from "./prReview.mjs";

const J = JSON.stringify;
const OWNER = "bench";
const NAME = "longday";
const SIZE = { languages: 20, namespaces: 10, keys: 500 };
const BRANCHES = ["main", "alpha", "beta", "gamma"];
const PR_HEAD = "i18n/half";
const PR_NUMBER = 7;
const STEPS = Number(process.env.LONG_DAY_STEPS ?? 50);
const CENSUS = process.env.LONG_DAY_CENSUS === "1";
const GC_LOGGED = !!process.env.JSC_logGC && process.env.JSC_logGC !== "0";
// Switches that enter the pull request's review (0-based): every fifth; the others pick the next branch in turn.
const isReview = (step) => step % 5 === 4;
const AFTER_LEAVING_S = (process.env.LONG_DAY_AFTER ?? "5,15,30,60").split(",").map(Number);
const MAPPINGS = process.env.LONG_DAY_MAPPINGS === "1";
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const load = () => `load ${loadavg().map((x) => x.toFixed(2)).join(" ")}`;

/** Figure (c): the longest frame of each switch, over the switches made. */
function framesLine(frames) {
  const sorted = frames.filter(Number.isFinite).sort((x, y) => x - y);
  const worst = (pick) => fmt(Math.max(...frames.filter((_, i) => pick(i))));
  return `  (c) longest frame per switch over ${sorted.length} switches: median ${fmt(sorted[Math.floor(sorted.length / 2)])} ms, worst ${fmt(sorted.at(-1))} ms, worst on a branch ${worst((i) => !isReview(i))} ms, worst on a review entry ${worst(isReview)} ms; ${frames.filter((f) => f > 100).length} over 100 ms`;
}

/** The managed clone with its origin, branches, tags and the pull request's head; returns its folder. */
function seed() {
  const { folder, origin, bytes } = projectOnOrigin(OWNER, NAME, SIZE);
  const root = join(folder, PROJECT.localesDir);
  const languages = projectLanguages(SIZE.languages);
  // Three branches that each change one value of one file, and the pull request's head that changes half of every file.
  BRANCHES.slice(1).forEach((branch, i) => {
    git(folder, "checkout", "--quiet", "-b", branch, "main");
    rewrite(join(root, languages[i + 1], `ns${i}.json`), (doc) => {
      doc.section0.group0.key1 = `${branch}: ${doc.section0.group0.key1}`;
      return doc;
    });
    git(folder, "commit", "--quiet", "--all", "-m", branch);
    git(folder, "push", "--quiet", "origin", branch);
  });
  git(folder, "checkout", "--quiet", "-b", PR_HEAD, "main");
  const files = changeHalfOfEveryFile(root);
  git(folder, "commit", "--quiet", "--all", "-m", "Half of every file");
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

// The frame recorder: the longest gap between two animation frames since it was last reset.
// Installed once per document; returns null.
const RESET_FRAMES = `
  const r = (window.__benchFrames ??= (() => {
    const rec = { longest: 0, last: performance.now() };
    const loop = () => {
      const now = performance.now();
      rec.longest = Math.max(rec.longest, now - rec.last);
      rec.last = now;
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
    return rec;
  })());
  r.longest = 0;
  r.last = performance.now();
  return null;`;
const LONGEST_FRAME = "return window.__benchFrames ? window.__benchFrames.longest : null;";

// Leaves for the repository list as the header offers it: "Switch repository", then "Add a repo…".
const LEAVE = `
  const tick = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = async (find, what) => {
    const t0 = performance.now();
    for (;;) {
      const found = find();
      if (found) return found;
      if (performance.now() - t0 > 20000) throw new Error("not found: " + what);
      await tick();
    }
  };
  (await until(() => document.querySelector('button[aria-label="Switch repository"]'), "repository switcher")).click();
  (await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Add a repo…"), "Add a repo…")).click();
  return null;`;

// The web view's log, where the page process's stderr (and so the engine's collection log) goes.
const DRIVER_LOG = join(process.env.TOLVANE_E2E_ARTIFACTS ?? "", "webdriver.log");
const logSize = () => {
  try {
    return statSync(DRIVER_LOG).size;
  } catch {
    return 0;
  }
};
/** The collections the engine logged since byte `from` of the log: how many full and eden ones
 *  started, and the script heap's size after the last full one that ended (kB). Lines look like
 *  "[GC<0x…>: START M 7569kb => FullCollection, …" and "… => 8780kb, p=… cycle 20.1ms END]". */
function collectionsSince(from) {
  let text = "";
  try {
    text = readFileSync(DRIVER_LOG).subarray(from).toString("utf8");
  } catch {
    return null;
  }
  let full = 0;
  let eden = 0;
  let inFull = false;
  let afterFullKb = NaN;
  for (const l of text.split("\n")) {
    if (!l.startsWith("[GC<")) continue;
    if (l.includes("=> FullCollection")) (full += 1), (inFull = true);
    else if (l.includes("=> EdenCollection")) (eden += 1), (inFull = false);
    const end = / => (\d+)kb, p=[^\]]* END\]/.exec(l);
    if (end && inFull) afterFullKb = Number(end[1]);
  }
  return { full, eden, afterFullKb };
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
  const cells = SIZE.languages * SIZE.namespaces * SIZE.keys;
  console.log(
    `repository: ${repo.remotes} remote branches, ${repo.tags} tags, ${repo.files} locale files (${SIZE.languages} languages × ${SIZE.namespaces} namespaces × ${SIZE.keys} keys, ${cells} cells, ${fmt(repo.bytes / 1048576, 1)} MB); pull request #${PR_NUMBER} changes half of the keys of every file; set up in ${fmt((performance.now() - t0) / 1000, 1)} s; ${load()}`,
  );
  answerGh({ owner: OWNER, name: NAME, number: PR_NUMBER, head: PR_HEAD, files: localeFiles });
  const { session, editorOf } = await startInEditor(repo.folder, OWNER, NAME, PROJECT);
  try {
    const app = appProcessPid(process.env.TOLVANE_E2E_APP);
    if (webProcessPid() === null || app === null) throw new Error(`processes not found: web ${webProcessPid()}, app ${app}`);
    const lowest = (readings, k) => Object.fromEntries(["rss", "pss", "anon"].map((m) => [m, Math.min(...readings.map((r) => r[k][m]))]));
    // The page's process is looked up at each sample: a page that starts afresh may run in a new one.
    let smapsCopies = 0;
    const sample = async () => {
      const readings = [];
      for (let i = 0; i < 3; i++) {
        if (i > 0) await new Promise((r) => setTimeout(r, 1000));
        readings.push({ web: memoryMb(webProcessPid()), app: memoryMb(app) });
      }
      const pid = webProcessPid();
      if (MAPPINGS) {
        try {
          writeFileSync(join(process.env.TOLVANE_E2E_ARTIFACTS, `smaps-${++smapsCopies}.txt`), readFileSync(`/proc/${pid}/smaps`));
        } catch {
          // gone
        }
      }
      return {
        kinds: MAPPINGS ? mappingKinds(pid) : null,
        web: lowest(readings, "web"),
        app: lowest(readings, "app"),
        census: CENSUS ? await session.run(CENSUS_SCRIPT).then((r) => r.value) : null,
      };
    };
    const line = (label, s, extra = "") =>
      console.log(
        `${label}: web Rss ${fmt(s.web.rss)} MB Pss ${fmt(s.web.pss)} MB (anonymous ${fmt(s.web.anon)} MB), app Rss ${fmt(s.app.rss)} MB Pss ${fmt(s.app.pss)} MB${extra}${s.kinds ? `\n    page by mapping (Rss/Pss MB): ${mappingKindsLine(s.kinds)}` : ""}${s.census ? `\n    cache: ${censusLine(s.census)}` : ""}`,
      );
    const first = await sample();
    line(`editor open on main (web process ${webProcessPid()})`, first, `; ${load()}`);

    const reviews = [];
    const frames = [];
    let failure = null;
    let next = 1;
    for (let step = 0; step < STEPS; step++) {
      const pr = isReview(step);
      const branch = pr ? PR_HEAD : BRANCHES[next];
      if (!pr) next = (next + 1) % BRANCHES.length;
      await session.run(RESET_FRAMES);
      const picked = await session.run(PICK, pr ? "Pull requests" : "Branches", pr ? "pr" : "branch", pr ? PR_NUMBER : branch);
      const settled = picked.thrown === undefined ? await session.run(SETTLED, editorOf(branch), pr) : picked;
      if (settled.thrown !== undefined) {
        // Reported, and the rest measured as far as it got: a screen that never settles is a finding too.
        failure = `switch ${step + 1} (${pr ? `review #${PR_NUMBER}` : branch}) did not settle: ${String(settled.thrown).replace(/\s*\n\s*/g, " / ").slice(0, 300)}`;
        console.log(failure);
        break;
      }
      const longest = (await session.execute(LONGEST_FRAME)) ?? NaN;
      frames.push(longest);
      const label = `switch ${String(step + 1).padStart(2)} ${pr ? `review #${PR_NUMBER}` : branch.padEnd(10)} (${fmt(settled.value.ms)} ms, longest frame ${fmt(longest)} ms)`;
      if (pr) {
        const s = await sample();
        reviews.push(s);
        line(`${label}, review ${reviews.length}`, s);
      } else {
        console.log(label);
      }
    }

    if (process.env.LONG_DAY_STAY === "1") {
      console.log(`\n${framesLine(frames)}; ${load()}`);
      return;
    }
    const lastEditor = await sample();
    line("editor, after the last switch", lastEditor, `; ${load()}`);
    const logFrom = logSize();
    const leftAt = performance.now();
    // For comparison: LONG_DAY_LEAVE=load loads the list as the driver's navigation does;
    // LONG_DAY_LEAVE=route changes the route in place, as the back button would.
    const how = process.env.LONG_DAY_LEAVE;
    const left =
      how === "load"
        ? await session.navigate("app://localhost/repos").then(() => ({}))
        : how === "route"
          ? await session.run(`history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", "/repos"); dispatchEvent(new PopStateEvent("popstate", { state: history.state })); return null;`)
          : await session.run(LEAVE);
    if (left.thrown !== undefined) throw new Error(`could not leave for the repository list: ${left.thrown}`);
    await session.waitFor("return location.pathname === '/repos' && !!document.querySelector('main');", 20000);
    console.log(`on the repository list after ${fmt(performance.now() - leftAt)} ms (web process ${webProcessPid()})`);
    const after = [];
    for (const at of AFTER_LEAVING_S) {
      const wait = leftAt + at * 1000 - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const s = await sample();
      after.push([at, s]);
      const gc = GC_LOGGED ? collectionsSince(logFrom) : null;
      line(`repository list, ${at} s after leaving`, s, gc ? `; collections logged since leaving: ${gc.full} full, ${gc.eden} eden${gc.full ? `, script heap after the last full one ${fmt(gc.afterFullKb / 1024)} MB` : ""}` : "");
    }

    const [lastAt, gone] = after.at(-1);
    const second = reviews[1];
    const tenth = reviews[9] ?? reviews.at(-1);
    console.log(`\nsummary${failure ? ` (stopped early: ${failure})` : ""}; ${load()}`);
    if (second && tenth) {
      console.log(
        `  (a) app process after review ${reviews.indexOf(tenth) + 1} / after review 2: Rss ${fmt(tenth.app.rss)} / ${fmt(second.app.rss)} MB = ${fmt(tenth.app.rss / second.app.rss, 2)}, Pss ${fmt(tenth.app.pss)} / ${fmt(second.app.pss)} MB = ${fmt(tenth.app.pss / second.app.pss, 2)} (goal ≤ 1.25)`,
      );
    }
    console.log(
      `  (b) page ${lastAt} s after leaving / at the editor's first open: Rss ${fmt(gone.web.rss)} / ${fmt(first.web.rss)} MB = ${fmt(gone.web.rss / first.web.rss, 2)}, Pss ${fmt(gone.web.pss)} / ${fmt(first.web.pss)} MB = ${fmt(gone.web.pss / first.web.pss, 2)} (goal ≤ 1.1); at the last switch Rss ${fmt(lastEditor.web.rss)} Pss ${fmt(lastEditor.web.pss)} MB`,
    );
    if (frames.some(Number.isFinite)) console.log(`${framesLine(frames)} (goal: none)`);
  } finally {
    await session.close();
    rmSync(cloneFolder(OWNER, NAME), { recursive: true, force: true });
    rmSync(originFolder(OWNER, NAME), { recursive: true, force: true });
  }
}

await main();
