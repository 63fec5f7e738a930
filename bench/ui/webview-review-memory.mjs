// Review entries in the real window on about 100,000 cells: 20 languages × 10 namespaces × 500 keys
// (200 files), and a pull request whose head changes half of the keys of every file. Ten rounds:
// the branch main and then the pull request's head through the header's context switcher, then
// the review of the head against main, entered as the pull-request link hands it over. After
// each review, once the screen has settled and a second more, the application process's resident
// size is read three times a second apart and the lowest kept (smaps_rollup: Rss, and Pss, which
// counts shared pages once per sharer). Reported: the size after each review, and the ratio of the
// size after the 10th to that after the 2nd (goal: at most 1.25).
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   [REVIEW_ROUNDS=10] tests/e2e/run.sh bench/ui/webview-review-memory.mjs

import { git } from "../../tests/e2e/lib/clones.mjs";
import { appProcessPid, memoryMb } from "./pageProcess.mjs";
import { PROJECT } from "./standingRepo.mjs";
import { answerGh, PICK, seedPullRequest, SETTLED, startInEditor } from "./prReview.mjs";

const J = JSON.stringify;
const OWNER = "bench";
const NAME = "reviews";
const SIZE = { languages: 20, namespaces: 10, keys: 500 };
const PR_HEAD = "review-half";
const PR_NUMBER = 9;
const ROUNDS = Number(process.env.REVIEW_ROUNDS ?? 10);
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");

// The review of the branch that is checked out, as a pull-request link hands it over: the base
// set aside for the editor, then an in-page route change; waits until the overlay is gone and the
// changed rows are drawn, then one more second. Args: path with its search, the handed-over setup.
const ENTER_REVIEW = `
  const [path, setup] = args;
  sessionStorage.setItem("pendingPrModeSetup", setup);
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => setTimeout(r, 100));
    const ready = location.search.includes("pr=") && !document.querySelector('output[data-phase]') &&
      document.querySelector('[data-testid="counts-line"]') && document.querySelector('[data-testid=translation-grid] [data-row-id]');
    if (ready) break;
    if (performance.now() - t0 > 180000) return { timedOut: true, text: (document.querySelector('main')?.innerText ?? "").slice(0, 300) };
  }
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 1000));
  return { ms, counts: document.querySelector('[data-testid="counts-line"]')?.textContent ?? "" };`;

async function main() {
  if (!process.env.TOLVANE_E2E_TMP) throw new Error("run this under tests/e2e/run.sh");
  const repo = seedPullRequest(OWNER, NAME, SIZE, PR_HEAD);
  const localeFiles = git(repo.folder, "ls-tree", "-r", "--name-only", `origin/${PR_HEAD}`, "--", PROJECT.localesDir).trim().split("\n");
  const cells = SIZE.languages * SIZE.namespaces * SIZE.keys;
  console.log(`repository: ${repo.files} locale files (${SIZE.languages} languages × ${SIZE.namespaces} namespaces × ${SIZE.keys} keys, ${cells} cells, ${fmt(repo.bytes / 1048576, 1)} MB); pull request #${PR_NUMBER} changes half of the keys of every file`);
  answerGh({ owner: OWNER, name: NAME, number: PR_NUMBER, head: PR_HEAD, files: localeFiles });
  const { session, editorOf } = await startInEditor(repo.folder, OWNER, NAME, PROJECT);
  try {
    const app = appProcessPid(process.env.TOLVANE_E2E_APP);
    if (app === null) throw new Error("application process not found");
    const sample = async () => {
      const readings = [];
      for (let i = 0; i < 3; i++) {
        if (i > 0) await new Promise((r) => setTimeout(r, 1000));
        readings.push(memoryMb(app));
      }
      return { rss: Math.min(...readings.map((r) => r.rss)), pss: Math.min(...readings.map((r) => r.pss)) };
    };
    const first = await sample();
    console.log(`editor open on main: app Rss ${fmt(first.rss)} MB Pss ${fmt(first.pss)} MB`);
    const reviews = [];
    for (let round = 0; round < ROUNDS; round++) {
      for (const branch of ["main", PR_HEAD]) {
        const picked = await session.run(PICK, "Branches", "branch", branch);
        const settled = picked.thrown === undefined ? await session.run(SETTLED, editorOf(branch), false) : picked;
        if (settled.thrown !== undefined) throw new Error(`round ${round + 1} (${branch}) did not settle: ${String(settled.thrown).slice(0, 300)}`);
      }
      const entered = await session.run(ENTER_REVIEW, `${editorOf(PR_HEAD)}?pr=${PR_NUMBER}`, J({ targetBranch: PR_HEAD, baseRefName: "main" }));
      if (entered.thrown !== undefined || entered.value?.timedOut) throw new Error(`review ${round + 1} did not open: ${J(entered)}`);
      const settled = { value: entered.value };
      {
        const s = await sample();
        reviews.push(s);
        console.log(`review ${String(round + 1).padStart(2)} (${fmt(settled.value.ms)} ms, ${settled.value.counts}): app Rss ${fmt(s.rss)} MB Pss ${fmt(s.pss)} MB`);
      }
    }
    const second = reviews[1];
    const last = reviews.at(-1);
    if (second && last) {
      console.log(
        `app process after review 2: Rss ${fmt(second.rss)} MB Pss ${fmt(second.pss)} MB; after review ${reviews.length}: Rss ${fmt(last.rss)} MB Pss ${fmt(last.pss)} MB; ratio ${fmt(last.rss / second.rss, 2)} [Pss ${fmt(last.pss / second.pss, 2)}] (goal ≤ 1.25)`,
      );
    }
  } finally {
    await session.close();
  }
}

await main();
