// Bulk AI translation of 20,000 empty cells through the real editor window: the bulk panel's Start,
// every answer written into the editor's drafts and stored in settings.json, the loopback Gemini
// fake answering at once. The run must stay linear: the rate over its last 10 % of cells at least
// 80 % of the rate over its first 10 %. Also reports how often settings.json was written.
// Run under the end-to-end harness, which starts the fake, the keyring, the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/ai-bulk-editor.mjs        (BULK_BENCH_CELLS, default 20000)
import { statSync, writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";

import { seedAiClone, startBulkRun, startEditor } from "../../tests/e2e/lib/ai-editor.mjs";
import { SETTINGS } from "../../tests/e2e/lib/clones.mjs";

const CELLS = Number(process.env.BULK_BENCH_CELLS ?? 20000);
const CONTROL = process.env.TOLVANE_FAKE_GEMINI_CONTROL;
const POLL_MS = 100;

const progressNow = `const bar = document.querySelector('[aria-label="Bulk translation progress"]');
  const done = /Done\\. (\\d+) done · (\\d+) failed/.exec(document.body.innerText);
  if (done) return { value: Number(done[1]) + Number(done[2]), finished: true };
  if (!bar) return { value: 0, finished: false };
  return { value: Number(bar.value ?? bar.getAttribute('aria-valuenow') ?? 0), finished: false };`;

async function main() {
  if (!CONTROL) throw new Error("run this under tests/e2e/run.sh");
  writeFileSync(join(CONTROL, "latency-ms"), "0");
  const folder = seedAiClone(CELLS, {}, { root: { aiAutoSuggestEmpty: false } });
  const { session, page } = await startEditor(folder);
  try {
    const samples = [];
    let settingsWrites = 0;
    let lastMtime = statSync(SETTINGS).mtimeMs;
    await startBulkRun(session, page, CELLS);
    const t0 = performance.now();
    for (;;) {
      const now = await session.execute(progressNow);
      samples.push({ t: performance.now() - t0, value: now.value });
      const mtime = statSync(SETTINGS).mtimeMs;
      if (mtime !== lastMtime) settingsWrites++;
      lastMtime = mtime;
      if (now.finished) break;
      await new Promise((r) => setTimeout(r, POLL_MS));
    }
    const total = samples.at(-1).value;
    const firstAt = (count) => samples.find((s) => s.value >= count).t;
    const tenth = Math.round(total / 10);
    const firstRate = tenth / (firstAt(tenth) / 1000);
    const lastRate = tenth / ((samples.at(-1).t - firstAt(total - tenth)) / 1000);
    console.log(`bulk translation of ${CELLS} cells in the editor window, the fake answering at once`);
    console.log(`  cells done or failed: ${total} in ${(samples.at(-1).t / 1000).toFixed(1)} s (${(total / (samples.at(-1).t / 1000)).toFixed(0)} cells/s)`);
    console.log(`  first 10 %: ${firstRate.toFixed(0)} cells/s; last 10 %: ${lastRate.toFixed(0)} cells/s; ratio ${(lastRate / firstRate).toFixed(2)} (target ≥ 0.80)`);
    console.log(`  settings.json written at least ${settingsWrites} times during the run (seen at ${POLL_MS} ms polls)`);
    if (lastRate < 0.8 * firstRate) process.exitCode = 1;
  } finally {
    rmSync(join(CONTROL, "latency-ms"), { force: true });
    await session.run("return await window.__TOLVANE_IPC__.invoke('clear_ai_key', { provider: 'gemini' });");
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
