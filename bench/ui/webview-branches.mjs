// The repository overview's branch list in the real window: from an in-page route change to the
// list drawn, on a clone with 100 remote branches and on one with 10,000 (git's listing and the
// page's drawing both included; the branch query is cached between visits as in use), and one
// filter keystroke on each. Three shapes: every branch on one commit (loose refs); and every branch
// on a commit of its own with its own date, all in one pack, with packed refs as a clone leaves
// them or with loose refs as fetches leave them. Each clone is visited in three runs of the app:
// the first visit of the first run finds nothing the app kept of the clone, those of the later
// runs find what earlier runs kept. Reported as the ratio 10,000 / 100 per shape (goal: at most 3).
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-branches.mjs
import { execFileSync } from "node:child_process";

import { git, repoIdOf } from "../../tests/e2e/lib/clones.mjs";
import { seedProject } from "../../tests/e2e/lib/editor-window.mjs";
import { loadBulkPath, startAt } from "./standingRepo.mjs";

const J = JSON.stringify;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const branchRef = (i) => `refs/remotes/origin/feature/b${String(i).padStart(5, "0")}`;

/** A clone whose origin/… has `count` branches: all on HEAD's commit, or (`ownTips`) each on a
 *  commit of its own atop HEAD, a minute apart; with `packed`, the refs are packed. */
function cloneWithBranches(name, count, { ownTips, packed }) {
  const { folder } = seedProject({
    owner: "bench",
    name,
    project: "web",
    files: { "locales/en/common.json": J({ a: "A" }), "locales/de/common.json": J({ a: "B" }) },
  });
  const head = git(folder, "rev-parse", "HEAD").trim();
  if (ownTips) {
    const commits = Array.from(
      { length: count },
      (_, i) => `commit ${branchRef(i)}\ncommitter Bench <bench@example.invalid> ${1700000000 + i * 60} +0200\ndata 6\nbench\nfrom ${head}\n\n`,
    ).join("");
    execFileSync("git", ["-C", folder, "fast-import", "--quiet"], { input: commits });
  } else {
    const lines = Array.from({ length: count }, (_, i) => `create ${branchRef(i)} ${head}\n`).join("");
    execFileSync("git", ["-C", folder, "update-ref", "--stdin"], { input: lines });
  }
  if (packed) git(folder, "pack-refs", "--all");
  return folder;
}

// Route change to the list drawn with the whole count shown; args: path, count line.
const VISIT = `
  const [path, line] = args;
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const shown = document.querySelector('[data-testid="branch-count"]')?.textContent === line && document.querySelector('[data-branch]');
    if (shown) return performance.now() - t0;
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
// tips. Needs loadBulkPath. Args: the repository path.
const BARE_LIST = `
  const t0 = performance.now();
  const list = await window.TolvaneBulk.invokeBulk("list_branches", { repoPath: args[0] });
  if (!Array.isArray(list)) throw new Error("no list");
  return performance.now() - t0;`;

const RUNS = 3;

/** Visits and keystrokes on a fresh clone with `count` remote branches (seeding replaces every
 *  clone), in RUNS runs of the app. */
async function measure(count, shape) {
  const folder = cloneWithBranches(`b${count}`, count, shape);
  const firsts = [];
  const visits = [];
  const keys = [];
  const bares = [];
  let drawn = 0;
  for (let run = 0; run < RUNS; run++) {
    const session = await startAt("/repos");
    try {
      const total = count + 2; // main and origin/main beside them
      for (let i = 0; i < 5; i++) {
        await session.run(`history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", "/repos"); dispatchEvent(new PopStateEvent("popstate", { state: history.state })); await new Promise((r) => setTimeout(r, 300));`);
        const ms = await session.run(VISIT, `/repo/${repoIdOf(folder)}`, `${total} branches`);
        if (ms.thrown) throw new Error(ms.thrown);
        (i === 0 ? firsts : visits).push(ms.value);
      }
      for (const [text, line] of [["b00001", `1 of ${total} branches`], ["", `${total} branches`]]) {
        const ms = await session.run(FILTER, text, line);
        if (ms.thrown) throw new Error(ms.thrown);
        keys.push(ms.value);
      }
      drawn = await session.execute("return document.querySelectorAll('[data-branch]').length;");
      await loadBulkPath(session);
      const bare = await session.run(BARE_LIST, folder);
      if (bare.thrown) throw new Error(bare.thrown);
      bares.push(bare.value);
    } finally {
      await session.close();
    }
  }
  return { cold: firsts[0], warm: median(firsts.slice(1)), visit: median(visits), key: median(keys), bare: median(bares), drawn };
}

const SHAPES = [
  ["one shared tip, loose refs", { ownTips: false, packed: false }],
  ["own tips, packed refs", { ownTips: true, packed: true }],
  ["own tips, loose refs", { ownTips: true, packed: false }],
];
for (const [name, shape] of SHAPES) {
  const a = await measure(100, shape);
  const b = await measure(10000, shape);
  const line = (n, m) =>
    `  ${n} branches: first visit ${m.cold.toFixed(0)} ms in the first run, ${m.warm.toFixed(0)} ms in later runs (median); later visits ${m.visit.toFixed(0)} ms, filter keystroke ${m.key.toFixed(0)} ms, list_branches from the page after the visits ${m.bare.toFixed(0)} ms (medians); rows in the page ${m.drawn}`;
  console.log(`${name}:`);
  console.log(line(100, a));
  console.log(line("10,000", b));
  console.log(
    `  ratio 10,000 / 100: first visit ${(b.cold / a.cold).toFixed(2)} in the first run, ${(b.warm / a.warm).toFixed(2)} in later runs; later visits ${(b.visit / a.visit).toFixed(2)}, filter keystroke ${(b.key / a.key).toFixed(2)} (goal: at most 3)`,
  );
}
