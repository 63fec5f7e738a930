// The repository overview's branch list in the real window: from an in-page route change to the
// list drawn, on a clone with 100 remote branches and on one with 10,000 (git's listing and the
// page's drawing both included; the branch query is cached between visits as in use), and one
// filter keystroke on each. Three shapes: every branch on one commit (loose refs); and every branch
// on a commit of its own with its own date, all in one pack, with packed refs as a clone leaves
// them or with loose refs as fetches leave them.
//
// Both clones stand side by side and are visited in turn, the order swapped each round, so that
// the machine's load falls on both sizes alike. Each round starts the app twice per clone: a first
// run that finds nothing the app kept (its tip dates removed) and a later run that finds what the
// first kept. The figures are medians over the rounds (BENCH_ROUNDS, default 5), each beside the
// load. A visit is timed to the first frame after the list is in the page ("painted"); the time
// the list entered the page ("in page") and when the branch list's answer arrived are shown
// beside it, since a frame can wait on the compositor well after the page is done.
// Reported as the ratio 10,000 / 100 per shape (goal: at most 3).
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-branches.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";

import {
  APP_DATA,
  cloneRecord,
  git,
  originFolder,
  repoIdOf,
  seedRepository,
  settingsRoot,
  writeSettings,
} from "../../tests/e2e/lib/clones.mjs";
import { loadBulkPath, startAt } from "./standingRepo.mjs";

const J = JSON.stringify;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const TIP_DATES = join(APP_DATA, "tip-dates.txt");

const branchRef = (i) => `refs/remotes/origin/feature/b${String(i).padStart(5, "0")}`;

/** A clone bench/`name` whose origin/… has `count` branches: all on HEAD's commit, or (`ownTips`)
 *  each on a commit of its own atop HEAD, a minute apart; with `packed`, the refs are packed.
 *  Other clones stay. */
function cloneWithBranches(name, count, { ownTips, packed }) {
  const folder = seedRepository({
    owner: "bench",
    name,
    files: { "locales/en/common.json": J({ a: "A" }), "locales/de/common.json": J({ a: "B" }) },
  });
  const origin = originFolder("bench", name);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "remote", "add", "origin", origin);
  git(folder, "push", "--quiet", "--set-upstream", "origin", "main");
  const head = git(folder, "rev-parse", "HEAD").trim();
  if (ownTips) {
    // The clone's name in each message: no commit is shared with the other clone, whose tips
    // the app would otherwise have dated already.
    const commits = Array.from(
      { length: count },
      (_, i) =>
        `commit ${branchRef(i)}\ncommitter Bench <bench@example.invalid> ${1700000000 + i * 60} +0200\ndata ${name.length + 1}\n${name}\nfrom ${head}\n\n`,
    ).join("");
    execFileSync("git", ["-C", folder, "fast-import", "--quiet"], { input: commits });
  } else {
    const lines = Array.from({ length: count }, (_, i) => `create ${branchRef(i)} ${head}\n`).join("");
    execFileSync("git", ["-C", folder, "update-ref", "--stdin"], { input: lines });
  }
  if (packed) git(folder, "pack-refs", "--all");
  return { folder, count, name };
}

/** Settings in which both clones are managed, each with one project. */
function writeBothSettings(clones) {
  const config = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] };
  writeSettings(settingsRoot(clones.map((c) => cloneRecord("bench", c.name))), {
    translationsConfigs: Object.fromEntries(clones.map((c) => [c.folder, config])),
  });
}

// Route change to the list drawn with the whole count shown; args: path, count line. Returns
// {painted, inPage, listAsked, listAnswered} in ms from the route change (the last two null when
// the visit did not ask for the list).
const VISIT = `
  const [path, line] = args;
  const shown = () => document.querySelector('[data-testid="branch-count"]')?.textContent === line && !!document.querySelector('[data-branch]');
  if (!window.__benchFetch) {
    // When the branch list is asked for and answered: the page's own fetch, watched.
    window.__benchFetch = [];
    const own = window.fetch.bind(window);
    window.fetch = (url, init) => {
      const call = { url: String(url), asked: performance.now(), answered: null };
      window.__benchFetch.push(call);
      const answer = own(url, init);
      answer.then(() => { call.answered = performance.now(); }, () => {});
      return answer;
    };
  }
  window.__benchFetch.length = 0;
  let inPage = null;
  const observer = new MutationObserver(() => { if (inPage === null && shown()) inPage = performance.now(); });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  if (inPage === null && shown()) inPage = performance.now();
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (shown()) {
      const painted = performance.now() - t0;
      observer.disconnect();
      const list = window.__benchFetch.find((c) => c.url.endsWith("/list_branches"));
      return {
        painted,
        inPage: (inPage ?? performance.now()) - t0,
        listAsked: list ? list.asked - t0 : null,
        listAnswered: list?.answered != null ? list.answered - t0 : null,
      };
    }
    if (performance.now() - t0 > 30000) throw new Error("not shown: " + location.pathname + " " + document.querySelector('[data-testid="branch-count"]')?.textContent + " " + document.querySelector('main')?.innerText.slice(0, 200));
  }`;

// One keystroke in the filter to the count line following it; args: the text, the line awaited.
const FILTER = `
  const [text, line] = args;
  const field = document.querySelector('input[aria-label="Filter branches"]');
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const t0 = performance.now();
  set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (document.querySelector('[data-testid="branch-count"]')?.textContent === line) return performance.now() - t0;
    if (performance.now() - t0 > 30000) throw new Error("filter not followed: " + document.querySelector('[data-testid="branch-count"]')?.textContent);
  }`;

// list_branches called from the page once the visits are done, over the path the page takes
// (the bulk path), its answer parsed: the command's share of a visit once the app has dated the
// tips, and of that the time to the answer's headers (the back end and the bridge; the rest is
// the page reading, inflating and parsing the body). Needs loadBulkPath and a visit before (its
// fetch watch). Args: the repository path.
const BARE_LIST = `
  window.__benchFetch.length = 0;
  const t0 = performance.now();
  const list = await window.TolvaneBulk.invokeBulk("list_branches", { repoPath: args[0] });
  if (!Array.isArray(list)) throw new Error("no list");
  const total = performance.now() - t0;
  const call = window.__benchFetch.find((c) => c.url.endsWith("/list_branches"));
  return { total, headers: call?.answered != null ? call.answered - t0 : null };`;

const TO_LIST = `history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", "/repos"); dispatchEvent(new PopStateEvent("popstate", { state: history.state })); await new Promise((r) => setTimeout(r, 300));`;

async function visit(session, clone) {
  await session.run(TO_LIST);
  const got = await session.run(VISIT, `/repo/${repoIdOf(clone.folder)}`, `${clone.count + 2} branches`);
  if (got.thrown) throw new Error(got.thrown);
  return got.value;
}

/** One run of the app on `clone`: its first visit, and in a first run (`first`) two later
 *  visits, the filter keystrokes and a bare listing too. */
async function oneRun(clone, first, into) {
  if (first) rmSync(TIP_DATES, { force: true });
  const session = await startAt("/repos");
  try {
    const load = loadavg()[0];
    const v = await visit(session, clone);
    (first ? into.firstRun : into.laterRun).push({ ...v, load });
    if (!first) return;
    for (let i = 0; i < 2; i++) into.visits.push((await visit(session, clone)).painted);
    const total = clone.count + 2;
    for (const [text, line] of [["b00001", `1 of ${total} branches`], ["", `${total} branches`]]) {
      const ms = await session.run(FILTER, text, line);
      if (ms.thrown) throw new Error(ms.thrown);
      into.keys.push(ms.value);
    }
    into.drawn = await session.execute("return document.querySelectorAll('[data-branch]').length;");
    await loadBulkPath(session);
    const bare = await session.run(BARE_LIST, clone.folder);
    if (bare.thrown) throw new Error(bare.thrown);
    into.bares.push(bare.value.total);
    if (bare.value.headers != null) into.bareHeaders.push(bare.value.headers);
  } finally {
    await session.close();
  }
}

const SHAPES = [
  ["one shared tip, loose refs", { ownTips: false, packed: false }],
  ["own tips, packed refs", { ownTips: true, packed: true }],
  ["own tips, loose refs", { ownTips: true, packed: false }],
];

const f0 = (ms) => (ms == null ? "-" : ms.toFixed(0));
function firstVisits(label, runs) {
  const pick = (key) => median(runs.map((r) => r[key]).filter((x) => x != null));
  return `${label} ${f0(pick("painted"))} ms painted (in page ${f0(pick("inPage"))}, list asked ${f0(pick("listAsked"))}, answered ${f0(pick("listAnswered"))}; each run ${runs.map((r) => `${f0(r.painted)}@${r.load.toFixed(1)}`).join(" ")})`;
}

for (const [shapeName, shape] of SHAPES) {
  const clones = [cloneWithBranches("b100", 100, shape), cloneWithBranches("b10000", 10000, shape)];
  writeBothSettings(clones);
  const results = clones.map(() => ({ firstRun: [], laterRun: [], visits: [], keys: [], bares: [], bareHeaders: [], drawn: 0 }));
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? [0, 1] : [1, 0];
    for (const at of order) {
      await oneRun(clones[at], true, results[at]);
      await oneRun(clones[at], false, results[at]);
    }
  }
  const [a, b] = results;
  const painted = (runs) => median(runs.map((r) => r.painted));
  console.log(`${shapeName} (${ROUNDS} rounds; load at each first visit after "@"):`);
  for (const [n, m] of [["100", a], ["10,000", b]]) {
    console.log(`  ${n} branches, first visit: ${firstVisits("first run", m.firstRun)}`);
    console.log(`    ${firstVisits("later runs", m.laterRun)}`);
    console.log(
      `    later visits ${f0(median(m.visits))} ms, filter keystroke ${f0(median(m.keys))} ms, list_branches from the page after the visits ${f0(median(m.bares))} ms (${f0(m.bareHeaders.length ? median(m.bareHeaders) : null)} to its answer's headers) (medians); rows in the page ${m.drawn}`,
    );
  }
  console.log(
    `  ratio 10,000 / 100 (medians): first visit ${(painted(b.firstRun) / painted(a.firstRun)).toFixed(2)} in the first run, ${(painted(b.laterRun) / painted(a.laterRun)).toFixed(2)} in later runs; later visits ${(median(b.visits) / median(a.visits)).toFixed(2)}, filter keystroke ${(median(b.keys) / median(a.keys)).toFixed(2)} (goal: at most 3)`,
  );
}
