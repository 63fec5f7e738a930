// The repository overview's branch list in the real window: from an in-page route change to the
// list drawn, on a clone with 100 remote branches and on one with 10,000 (git's listing and the
// page's drawing both included; the branch query is cached between visits as in use), and one
// filter keystroke on each. Reported as the ratio 10,000 / 100 (goal: at most 3).
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-branches.mjs
import { execFileSync } from "node:child_process";

import { git, repoIdOf } from "../../tests/e2e/lib/clones.mjs";
import { seedProject } from "../../tests/e2e/lib/editor-window.mjs";
import { startAt } from "./standingRepo.mjs";

const J = JSON.stringify;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** A clone whose origin/… has `count` branches, as a fetch would have left them. */
function cloneWithBranches(name, count) {
  const { folder } = seedProject({
    owner: "bench",
    name,
    project: "web",
    files: { "locales/en/common.json": J({ a: "A" }), "locales/de/common.json": J({ a: "B" }) },
  });
  const head = git(folder, "rev-parse", "HEAD").trim();
  const lines = Array.from({ length: count }, (_, i) => `create refs/remotes/origin/feature/b${String(i).padStart(5, "0")} ${head}\n`).join("");
  execFileSync("git", ["-C", folder, "update-ref", "--stdin"], { input: lines });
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

/** Visits and keystrokes on a fresh clone with `count` remote branches (seeding replaces every clone). */
async function measure(count) {
  const folder = cloneWithBranches(`b${count}`, count);
  const session = await startAt("/repos");
  try {
    const total = count + 2; // main and origin/main beside them
    const visits = [];
    for (let i = 0; i < 5; i++) {
      await session.run(`history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", "/repos"); dispatchEvent(new PopStateEvent("popstate", { state: history.state })); await new Promise((r) => setTimeout(r, 300));`);
      const ms = await session.run(VISIT, `/repo/${repoIdOf(folder)}`, `${total} branches`);
      if (ms.thrown) throw new Error(ms.thrown);
      visits.push(ms.value);
    }
    const keys = [];
    for (const [text, line] of [["b00001", `1 of ${total} branches`], ["", `${total} branches`]]) {
      const ms = await session.run(FILTER, text, line);
      if (ms.thrown) throw new Error(ms.thrown);
      keys.push(ms.value);
    }
    const drawn = await session.execute("return document.querySelectorAll('[data-branch]').length;");
    return { first: visits[0], visit: median(visits.slice(1)), key: Math.max(...keys), drawn };
  } finally {
    await session.close();
  }
}

const a = await measure(100);
const b = await measure(10000);
console.log(`100 branches: first visit ${a.first.toFixed(0)} ms, later visits ${a.visit.toFixed(0)} ms (median), filter keystroke ${a.key.toFixed(0)} ms, rows in the page ${a.drawn}`);
console.log(`10,000 branches: first visit ${b.first.toFixed(0)} ms, later visits ${b.visit.toFixed(0)} ms (median), filter keystroke ${b.key.toFixed(0)} ms, rows in the page ${b.drawn}`);
console.log(`ratio 10,000 / 100: first visit ${(b.first / a.first).toFixed(2)}, later visits ${(b.visit / a.visit).toFixed(2)}, filter keystroke ${(b.key / a.key).toFixed(2)} (goal: at most 3)`);
