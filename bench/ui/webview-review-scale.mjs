// The first review entry in the real window at two sizes of one shape: 24 languages × 10 namespaces
// (240 files) and × 100 namespaces (2,400 files), the same keys in every file, and a pull request
// whose head changes half of the keys of every file. For each size: a fresh clone and window, the
// editor opened on main, then on the pull request's head through the header's context switcher,
// then the review entered as the pull-request link hands it over (an in-page route change). Timed
// from the route change until the overlay is gone and changed rows are drawn, and on until the
// whole comparison is in (the banner's status line names the merge base), with a frame recorder in
// the page (the longest gap between two animation frames meanwhile) and the machine's load.
// Reported: the times, their ratios (goal ≤ 3) and the longest frame of each (goal ≤ 100 ms).
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   [REVIEW_KEYS=100] [REVIEW_SIZES=10,100] tests/e2e/run.sh bench/ui/webview-review-scale.mjs
import { loadavg } from "node:os";
import { join } from "node:path";

import { git } from "../../tests/e2e/lib/clones.mjs";
import { PROJECT } from "./standingRepo.mjs";
import { answerGh, PICK, seedPullRequest, SETTLED, startInEditor } from "./prReview.mjs";

const J = JSON.stringify;
const OWNER = "bench";
const LANGUAGES = 24;
const KEYS = Number(process.env.REVIEW_KEYS ?? 100);
const SIZES = (process.env.REVIEW_SIZES ?? "10,100").split(",").map(Number);
const PR_HEAD = "review-half";
const PR_NUMBER = 7;
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");

// The review of the branch checked out, entered as a pull-request link hands it over, with a frame
// recorder running from the route change until the overlay is gone and changed rows are drawn.
// Args: path with its search, the handed-over setup.
const ENTER_REVIEW = `
  const [path, setup] = args;
  sessionStorage.setItem("pendingPrModeSetup", setup);
  let recording = true;
  let last = performance.now();
  let longest = 0;
  let frames = 0;
  const long = [];
  const frame = (now) => {
    if (now - last > 100) long.push([Math.round(last - t0), Math.round(now - last)]);
    longest = Math.max(longest, now - last);
    last = now;
    frames += 1;
    if (recording) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const phases = [];
  const t0 = performance.now();
  const observer = new MutationObserver(() => {
    const id = document.querySelector('output[data-phase]')?.getAttribute('data-phase') ?? "none";
    if (phases.at(-1)?.id !== id) phases.push({ id, at: Math.round(performance.now() - t0) });
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => setTimeout(r, 10));
    const ready = location.search.includes("pr=") && !document.querySelector('output[data-phase]') &&
      document.querySelector('[data-testid="counts-line"]') && document.querySelector('[data-testid=translation-grid] [data-row-id]');
    if (ready) break;
    if (performance.now() - t0 > 300000) { recording = false; observer.disconnect(); return { timedOut: true, text: (document.querySelector("main")?.innerText ?? "").slice(0, 300) }; }
  }
  const ms = performance.now() - t0;
  const longestToRows = Math.max(longest, performance.now() - last);
  const countsAtRows = document.querySelector('[data-testid="counts-line"]')?.textContent ?? "";
  // Then until the whole comparison is in: the status line names the merge base.
  for (;;) {
    const status = document.querySelector('[data-testid="pr-status-line"]')?.textContent ?? "";
    if (status !== "" && !status.includes("computing") && !status.includes("fetching")) break;
    if (performance.now() - t0 > 300000) break;
    await new Promise((r) => setTimeout(r, 10));
  }
  const complete = performance.now() - t0;
  // The frame that draws the last rows closes the recording.
  await new Promise((r) => requestAnimationFrame(() => r()));
  longest = Math.max(longest, performance.now() - last);
  recording = false;
  observer.disconnect();
  return { ms, complete, countsAtRows, longestToRows, longest, frames, phases, long, counts: document.querySelector('[data-testid="counts-line"]')?.textContent ?? "" };`;

async function entryAt(namespaces) {
  const name = `scale${namespaces}`;
  const repo = seedPullRequest(OWNER, name, { languages: LANGUAGES, namespaces, keys: KEYS }, PR_HEAD);
  const localeFiles = git(repo.folder, "ls-tree", "-r", "--name-only", `origin/${PR_HEAD}`, "--", PROJECT.localesDir).trim().split("\n");
  answerGh({ owner: OWNER, name, number: PR_NUMBER, head: PR_HEAD, files: localeFiles });
  const { session, editorOf } = await startInEditor(repo.folder, OWNER, name, PROJECT);
  try {
    const picked = await session.run(PICK, "Branches", "branch", PR_HEAD);
    const settled = picked.thrown === undefined ? await session.run(SETTLED, editorOf(PR_HEAD), false) : picked;
    if (settled.thrown !== undefined) throw new Error(`head did not open: ${String(settled.thrown).slice(0, 300)}`);
    const loadBefore = load();
    const entered = await session.run(ENTER_REVIEW, `${editorOf(PR_HEAD)}?pr=${PR_NUMBER}`, J({ targetBranch: PR_HEAD, baseRefName: "main" }));
    if (entered.thrown !== undefined || entered.value?.timedOut) throw new Error(`review did not open: ${J(entered)}`);
    const r = entered.value;
    console.log(
      `${repo.files} files (${LANGUAGES} × ${namespaces} × ${KEYS} keys, ${fmt(repo.bytes / 1048576, 1)} MB): first review entry: changed rows drawn at ${fmt(r.ms)} ms (${r.countsAtRows}), whole comparison in at ${fmt(r.complete)} ms (${r.counts}); longest frame ${fmt(r.longestToRows)} ms to the rows, ${fmt(r.longest)} ms to the whole, over ${r.frames} frames; load ${loadBefore} → ${load()}`,
    );
    console.log(`  overlay phases from the route change: ${r.phases.map((p) => `${p.id} at ${p.at} ms`).join(", ")}`);
    console.log(`  frames longer than 100 ms (start, length): ${r.long.map(([at, ms]) => `${at}+${ms}`).join(", ") || "none"}`);
    return { files: repo.files, ...r };
  } finally {
    await session.close();
  }
}

async function main() {
  if (!process.env.TOLVANE_E2E_TMP) throw new Error("run this under tests/e2e/run.sh");
  const results = [];
  for (const namespaces of SIZES) results.push(await entryAt(namespaces));
  if (results.length === 2) {
    const [small, big] = results;
    console.log(
      `ratio ${big.files} / ${small.files} files: ${fmt(big.ms / small.ms, 2)} to the changed rows (goal ≤ 3), ${fmt(big.complete / small.complete, 2)} to the whole comparison; longest frames ${fmt(small.longest)} ms and ${fmt(big.longest)} ms (goal ≤ 100 ms)`,
    );
  }
}

await main();
