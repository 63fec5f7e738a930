// The locale data path inside the real web view, on a generated project of 30 languages ×
// 10 namespaces × 2,000 keys: read_locale_files called from the page (back end, bridge, delivery
// and the page's parse of the reply), then buildLocaleModel on what arrived, time and memory.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-model.mjs
import { rmSync } from "node:fs";
import { join } from "node:path";

import { MODEL_GLOBAL, modelBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { DRIVER_URL, Session } from "../../tests/e2e/lib/webdriver.mjs";
import { rssMb, webProcessPid } from "./pageProcess.mjs";
import { LANGUAGES, NAMESPACES, writeProject } from "./standingProject.mjs";

const RUNS = 5;

// The same shape as the C++ benchmarks' project: three levels, every tenth key a plural pair.
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");

async function main() {
  const tmp = process.env.TOLVANE_E2E_TMP;
  if (!tmp) throw new Error("run this under tests/e2e/run.sh");
  const repo = join(tmp, "bench-repo");
  const bytes = writeProject(repo);
  console.log(`project: ${LANGUAGES.length * NAMESPACES} files, ${fmt(bytes / 1048576, 1)} MB on disk`);

  const session = await Session.start();
  try {
    await fetch(DRIVER_URL + session.path("/timeouts"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ script: 600000 }),
    });
    await session.execute(`${await modelBundle()}\nreturn true;`);
    const pid = webProcessPid();
    if (pid === null) console.log("(web content process not found: no memory figures)");

    // The whole read as the editor's query makes it.
    const reads = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await session.run(
        `const t0 = performance.now();
         const files = await window.__TOLVANE_IPC__.invoke("read_locale_files", args[0]);
         const ms = performance.now() - t0;
         window.__benchFiles = files;
         return { ms, count: files.length, chars: files.reduce((n, f) => n + f.contents.length, 0) };`,
        { repoPath: repo, localesDir: "src/locales", sourceLanguage: "en" },
      );
      if (r.thrown !== undefined) throw new Error(`read_locale_files failed: ${JSON.stringify(r.thrown)}`);
      if (r.value.count !== LANGUAGES.length * NAMESPACES) throw new Error(`read ${r.value.count} files`);
      reads.push(r.value.ms);
    }
    console.log(`read_locale_files from the page: first ${fmt(reads[0])} ms, median of ${RUNS} ${fmt(median(reads))} ms`);
    // The share of that which is the page's own parse of the reply text.
    const parse = await session.execute(
      `const text = JSON.stringify(window.__benchFiles);
       const runs = [];
       for (let i = 0; i < 3; i++) { const t0 = performance.now(); JSON.parse(text); runs.push(performance.now() - t0); }
       return { runs, mb: text.length / 1048576 };`,
    );
    console.log(`  of which JSON.parse of the reply text (${fmt(parse.mb, 1)} M chars) in the page: median ${fmt(median(parse.runs))} ms`);

    const project = {
      sourceLanguage: "en",
      format: { nested: true, keySeparator: "." },
      plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] },
    };
    const hasMemory = await session.execute("return !!(performance.memory && performance.memory.usedJSHeapSize);");
    console.log(`performance.memory in this engine: ${hasMemory ? "available" : "absent; memory is the page process's resident size"}`);

    const rssBefore = rssMb(pid);
    const builds = [];
    let shape;
    for (let i = 0; i < RUNS; i++) {
      const r = await session.execute(
        `const heap = () => (performance.memory ? performance.memory.usedJSHeapSize : null);
         window.__benchModel = null;
         const h0 = heap();
         const t0 = performance.now();
         const model = ${MODEL_GLOBAL}.buildLocaleModel(window.__benchFiles, arguments[0]);
         const ms = performance.now() - t0;
         window.__benchModel = model;
         let cells = 0;
         for (const row of model.rows) cells += row.isPluralGroup ? row.variants.length * model.languages.length : model.languages.length;
         return { ms, heapDelta: h0 === null ? null : heap() - h0, rows: model.rows.length, cells, errors: model.parseErrors.length };`,
        [project],
      );
      if (i === 0) shape = r;
      builds.push(r.ms);
      if (i === 0) {
        const held = rssMb(pid);
        console.log(`buildLocaleModel: ${r.rows} rows, ${r.cells} cells, ${r.errors} parse errors`);
        console.log(`  cold ${fmt(r.ms)} ms; page process resident size ${fmt(rssBefore)} MB before, ${fmt(held)} MB holding the model (+${fmt(held - rssBefore)} MB)`);
        if (r.heapDelta !== null) console.log(`  JS heap +${fmt(r.heapDelta / 1048576, 1)} MB`);
      }
    }
    console.log(`  median of ${RUNS}: ${fmt(median(builds))} ms (runs: ${builds.map((x) => fmt(x)).join(", ")})`);
    console.log(`  page process resident size after ${RUNS} builds: ${fmt(rssMb(pid))} MB`);
    if (shape.errors !== 0) throw new Error("the generated project should parse cleanly");
  } finally {
    await session.close();
    rmSync(repo, { recursive: true, force: true });
  }
}

await main();
