// Bulk AI translation through the real executable: the interface's runBulkTranslation inside the
// real web view, every batch through ai_suggest_batch, the bridge, the key in the Secret Service
// and the loopback Gemini fake answering after a fixed latency L. Figures are ratios to the ideal
// of three batches of 12 always in flight: cells / (3 × 12) × L.
// Run under the end-to-end harness, which starts the fake, the keyring, the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/ai-bulk.mjs        (BULK_BENCH_LATENCY_MS, default 100)
import { writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";

import { interfaceBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { DRIVER_URL, Session } from "../../tests/e2e/lib/webdriver.mjs";

const CELLS = 10000;
const LATENCY = Number(process.env.BULK_BENCH_LATENCY_MS ?? 100);
const CONTROL = process.env.TOLVANE_FAKE_GEMINI_CONTROL;

async function run(session, languages) {
  const r = await session.run(
    `const [count, languages] = args;
     const cells = [];
     for (let i = 0; i < count; i++) {
       const language = languages[i % languages.length];
       cells.push({ rowId: "common:key" + i, language, sourceText: "Source text number " + i, currentTargetText: "", baseline: "", keyPath: "key" + i, namespace: "common" });
     }
     let written = 0;
     const t0 = performance.now();
     const run = TolvaneBulkAi.runBulkTranslation(
       { cells, project: { sourceLanguage: "en" }, sourceLang: "en", prompts: {} },
       {
         aiSuggestBatch: (req) => window.__TOLVANE_IPC__.invoke("ai_suggest_batch", { req }),
         writeMany: (answers) => { written += answers.length; return answers.map(() => null); },
       },
     );
     const final = await run.promise;
     return { ms: performance.now() - t0, written, done: final.done, failed: final.failed, errors: final.errors.slice(0, 3) };`,
    CELLS,
    languages,
  );
  if (r.thrown !== undefined) throw new Error(`bulk run failed: ${JSON.stringify(r.thrown)}`);
  return r.value;
}

async function main() {
  if (!CONTROL) throw new Error("run this under tests/e2e/run.sh");
  writeFileSync(join(CONTROL, "latency-ms"), String(LATENCY));
  const session = await Session.start();
  try {
    await fetch(DRIVER_URL + session.path("/timeouts"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ script: 3600000 }),
    });
    await session.execute(`${await interfaceBundle("ai/bulk/bulkTranslation.ts", "TolvaneBulkAi")}\nreturn true;`);
    const key = await session.run("return await window.__TOLVANE_IPC__.invoke('set_ai_key', { provider: 'gemini', key: 'bench-key' });");
    if (key.thrown !== undefined) throw new Error(`set_ai_key: ${JSON.stringify(key.thrown)}`);
    const ideal = (CELLS / (3 * 12)) * LATENCY;
    console.log(`bulk translation of ${CELLS} cells, fake latency ${LATENCY} ms, ideal ${(ideal / 1000).toFixed(1)} s`);
    for (const languages of [["fr"], ["fr", "de", "es"]]) {
      const r = await run(session, languages);
      if (r.done !== CELLS || r.written !== CELLS) throw new Error(`not all cells done: ${JSON.stringify(r)}`);
      console.log(`${languages.length} language${languages.length > 1 ? "s" : ""}: ${(r.ms / 1000).toFixed(1)} s = ${(r.ms / ideal).toFixed(2)}× ideal`);
    }
    await session.run("return await window.__TOLVANE_IPC__.invoke('clear_ai_key', { provider: 'gemini' });");
  } finally {
    rmSync(join(CONTROL, "latency-ms"), { force: true });
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
