// Saving large files from the real web view: write_locale_files of 30 files of 1 MB (each with the
// text it replaces, as the save sends it) called from the page through the interface's invoke,
// against a plain loop in this process that writes the same bytes to a temporary file, flushes
// it, renames it over the target and flushes the folder. Beside it the same call over the
// script-message reply path, and one 5 MB file over both. Every figure is the median of RUNS
// rounds; in each round the calls take turns, so the machine's load weighs on them alike.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-save.mjs
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";

import { interfaceBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { DRIVER_URL, Session } from "../../tests/e2e/lib/webdriver.mjs";

const FILES = 30;
const BYTES = 1 << 20;
const LARGE = 5 << 20;
const RUNS = 7;
const IPC_GLOBAL = "TolvaneIpc";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");

// The same text as the C++ benchmark's: a flat file of short keys, the version's letter in every value.
function version(v, bytes) {
  let text = "{\n";
  while (text.length + 40 < bytes) text += `  "key${text.length}": "${String.fromCharCode(97 + v)} text",\n`;
  return `${text}  "end": 1\n}\n`;
}

function plainLoop(repo, paths, text) {
  const bytes = Buffer.from(text);
  const t0 = performance.now();
  for (const path of paths) {
    const target = join(repo, path);
    const temp = `${target}.tmp`;
    const fd = openSync(temp, "w");
    for (let done = 0; done < bytes.length; ) done += writeSync(fd, bytes, done);
    fsyncSync(fd);
    closeSync(fd);
    renameSync(temp, target);
    const folder = openSync(dirname(target), "r");
    fsyncSync(folder);
    closeSync(folder);
  }
  return performance.now() - t0;
}

// One write_locale_files from the page; `path` "bulk" is the interface's invoke, "reply" the
// script-message transport the shell injects.
const PAGE_CALL = `
  const [way, repo, paths, from, to] = args;
  const files = paths.map((path) => ({ path, contents: window.__saveTexts[to], expectedContents: window.__saveTexts[from] }));
  const call = way === "bulk" ? ${IPC_GLOBAL}.invoke : (c, a) => window.__TOLVANE_IPC__.invoke(c, a);
  const t0 = performance.now();
  try {
    const value = await call("write_locale_files", { repoPath: repo, files });
    return { ms: performance.now() - t0, value };
  } catch (thrown) {
    return { ms: performance.now() - t0, thrown };
  }`;

async function main() {
  const tmp = process.env.TOLVANE_E2E_TMP;
  if (!tmp) throw new Error("run this under tests/e2e/run.sh");
  const repo = join(tmp, "save-bench-repo");
  rmSync(repo, { recursive: true, force: true });
  const texts = [version(0, BYTES), version(1, BYTES), version(0, LARGE), version(1, LARGE)];
  const paths = [];
  for (let i = 0; i < FILES; i++) {
    paths.push(`loc/l${i}/common.json`);
    mkdirSync(join(repo, `loc/l${i}`), { recursive: true });
  }
  const large = ["loc/large/common.json"];
  mkdirSync(join(repo, "loc/large"), { recursive: true });
  // A save keeps its record in the repository's git folder.
  mkdirSync(join(repo, ".git"), { recursive: true });
  plainLoop(repo, paths, texts[0]);
  plainLoop(repo, large, texts[2]);

  const session = await Session.start();
  try {
    await fetch(DRIVER_URL + session.path("/timeouts"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ script: 600000 }),
    });
    await session.execute(`${await interfaceBundle("shell/ipc.ts", IPC_GLOBAL)}\nwindow.__saveTexts = arguments[0];\nreturn true;`, [texts]);

    // Each call turns the files into the other version, expecting the one on disk.
    const onDisk = { many: 0, large: 2 };
    async function pageCall(way, set) {
      const [targets, base] = set === "many" ? [paths, 0] : [large, 2];
      const from = onDisk[set];
      const to = from === base ? base + 1 : base;
      const r = await session.run(PAGE_CALL, way, repo, targets, from, to);
      if (r.thrown !== undefined || r.value?.thrown !== undefined || r.value?.value !== null) {
        throw new Error(`write_locale_files over ${way} failed: ${JSON.stringify(r)}`);
      }
      for (const path of [targets[0], targets[targets.length - 1]]) {
        if (readFileSync(join(repo, path), "utf8") !== texts[to]) throw new Error(`${path} does not hold the new text`);
      }
      onDisk[set] = to;
      return r.value.ms;
    }
    function plain(set) {
      const [targets, base] = set === "many" ? [paths, 0] : [large, 2];
      onDisk[set] = onDisk[set] === base ? base + 1 : base;
      return plainLoop(repo, targets, texts[onDisk[set]]);
    }

    const figures = { plain: [], bulk: [], reply: [], largePlain: [], largeBulk: [], largeReply: [] };
    const loads = [];
    await pageCall("bulk", "many"); // warms the engine's code for the path
    for (let i = 0; i < RUNS; i++) {
      loads.push(loadavg()[0]);
      figures.plain.push(plain("many"));
      figures.bulk.push(await pageCall("bulk", "many"));
      figures.reply.push(await pageCall("reply", "many"));
      figures.largePlain.push(plain("large"));
      figures.largeBulk.push(await pageCall("bulk", "large"));
      figures.largeReply.push(await pageCall("reply", "large"));
    }
    const m = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, median(v)]));
    console.log(`write_locale_files, ${FILES} files of 1 MB and their old texts, median of ${RUNS} (load ${loads.map((l) => fmt(l, 1)).join(", ")})`);
    console.log(`  plain write-temp-fsync-rename loop: ${fmt(m.plain)} ms`);
    console.log(`  from the page, bulk path:           ${fmt(m.bulk)} ms = ${fmt(m.bulk / m.plain, 2)}× the plain loop`);
    console.log(`  from the page, script-message path: ${fmt(m.reply)} ms = ${fmt(m.reply / m.plain, 2)}× the plain loop`);
    console.log(`one file of 5 MB: plain ${fmt(m.largePlain)} ms, bulk path ${fmt(m.largeBulk)} ms (${fmt(m.largeBulk / m.largePlain, 2)}×), script-message path ${fmt(m.largeReply)} ms (${fmt(m.largeReply / m.largePlain, 2)}×)`);
  } finally {
    await session.close();
    rmSync(repo, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
