// Opening the editor in the real window on three projects of the standing shape (languages ×
// namespaces × keys): tiny 2 × 1 × 20, medium 10 × 5 × 1,000, large 30 × 10 × 2,000. Timed from an
// in-page route change until a cell's text box takes the focus with the overlay gone (its 150 ms
// linger included), in a fresh window each time (median of OPEN_ROUNDS, default 3), with the
// timeline of the phases, the first row, the long main-thread turns and the long frames; then, in
// the last window, the route opened again with its files cached, a bare read_locale_files from the
// page, JSON.parse of every file and the locale model alone.
// The first window of a run fills the renderer's empty shader cache and is reported apart.
// OPEN_BASE_APP=<another tolvane build> opens the same project with it in the same run, window
// after window, for a ratio of the times and of the processor time the page process and the
// application used (which a busy machine stretches far less); OPEN_PERF=<file> records the page process's last first open with perf.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-open.mjs      (OPEN_SIZES="tiny medium" picks some sizes)
import { spawn } from "node:child_process";
import { mkdirSync, realpathSync, rmSync } from "node:fs";
import { loadavg } from "node:os";

import { cloneRecord, git, repoIdOf, settingsRoot, writeSettings, cloneFolder } from "../../tests/e2e/lib/clones.mjs";
import { MODEL_GLOBAL, modelBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { appProcessPid, cpuMs, memoryMb, webProcessPid } from "./pageProcess.mjs";
import { projectLanguages, writeProject } from "./standingProject.mjs";
import { BARE_READ, loadBulkPath, PROJECT, startAt } from "./standingRepo.mjs";

const SIZES = {
  tiny: { languages: 2, namespaces: 1, keys: 20, goalMs: 400 },
  medium: { languages: 10, namespaces: 5, keys: 1000, goalMs: 600 },
  large: { languages: 30, namespaces: 10, keys: 2000, goalMs: 2200, goalRatio: 1.6 },
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const J = JSON.stringify;

// In-page navigation through the router's history listener; a mutation observer notes when each
// loading phase first shows, when the overlay goes and when the first row is drawn; timed until a
// cell's text box takes the focus with the overlay gone.
const OPEN_EDITOR = `
  const [path] = args;
  const marks = {};
  const note = (name) => { if (!(name in marks)) marks[name] = performance.now() - t0; };
  const changes = [];
  let lastPhase = null;
  const look = () => {
    const phase = document.querySelector('output[data-phase]')?.getAttribute('data-phase') ?? null;
    if (phase !== lastPhase) { changes.push([phase ?? 'none', Math.round(performance.now() - t0)]); lastPhase = phase; }
    if (phase) note('phase ' + phase); else if (Object.keys(marks).some((m) => m.startsWith('phase '))) note('overlay gone');
    if (document.querySelector('[data-row-id]')) note('first row');
    if (document.querySelector('[data-cell-key] textarea')) note('first text box');
  };
  const observer = new MutationObserver(look);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-phase'] });
  const resources = performance.getEntriesByType('resource').length;
  // Turns of the page's main thread that took long: where the time goes.
  const busy = [];
  let ticking = true;
  const channel = new MessageChannel();
  let lastTick = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - lastTick > 25) busy.push([Math.round(lastTick - t0), Math.round(now - lastTick)]);
    lastTick = now;
    if (ticking) setTimeout(() => channel.port2.postMessage(0), 0);
  };
  // Frames that took long: painting and compositing show here, not among the turns.
  const frames = [];
  let lastFrame = null;
  const frame = (now) => {
    if (lastFrame !== null && now - lastFrame > 40) frames.push([Math.round(lastFrame - t0), Math.round(now - lastFrame)]);
    lastFrame = now;
    if (ticking) requestAnimationFrame(frame);
  };
  const t0 = performance.now();
  channel.port2.postMessage(0);
  requestAnimationFrame(frame);
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  try {
    for (;;) {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      look();
      const box = document.querySelector('[data-cell-key] textarea');
      if (!box || document.querySelector('output[data-phase]')) {
        if (performance.now() - t0 > 120000) return { timedOut: true };
        continue;
      }
      box.focus();
      note('focus tried');
      if (document.activeElement === box) {
        const fetched = performance.getEntriesByType('resource').slice(resources)
          .map((e) => ({ name: e.name.replace(/^.*\\//, ''), start: e.startTime - t0, end: e.responseEnd - t0 }));
        return { ms: performance.now() - t0, rows: document.querySelectorAll('[data-row-id]').length, marks, fetched, changes, busy, frames };
      }
    }
  } finally {
    ticking = false;
    observer.disconnect();
  }`;

const LEAVE = `
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", args[0]);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (let i = 0; i < 200; i++) {
    await new Promise((r) => setTimeout(r, 10));
    if (!document.querySelector('[data-row-id]') && !document.querySelector('output[data-phase]')) break;
  }
  await new Promise((r) => setTimeout(r, 300));
  return true;`;

function timeline(open) {
  const marks = Object.entries(open.marks).sort((a, b) => a[1] - b[1]);
  const parts = marks.map(([name, at]) => `${name} ${fmt(at)}`);
  const fetched = open.fetched.filter((f) => !f.name.startsWith("read_locale_files"));
  if (fetched.length) parts.push(`chunks fetched: ${fetched.map((f) => `${f.name} ${fmt(f.start)}–${fmt(f.end)}`).join(", ")}`);
  parts.push(`overlay: ${open.changes.map(([p, at]) => `${p}@${at}`).join(" ")}`);
  parts.push(`long turns (at+ms): ${open.busy.map(([at, ms]) => `${at}+${ms}`).join(" ")}`);
  parts.push(`long frames (at+ms): ${open.frames.map(([at, ms]) => `${at}+${ms}`).join(" ")}`);
  return parts.join("; ");
}

// One window: the first open of the editor after the window started, then `warmOpens` more after
// leaving the route. `perfFile` records the page process during the first open.
// Every window starts from the seeded settings: an opened editor is remembered as the start screen.
async function openInWindow(seed, binary, editorPath, warmOpens, perfFile) {
  seed();
  const session = await startAt("/", binary);
  const away = await session.execute("return location.pathname;");
  if (away.includes("/project/")) throw new Error(`the window started in an editor: ${away}`);
  const perf = perfFile
    ? spawn("perf", ["record", "-F", "1999", "-g", "-o", perfFile, "-p", String(webProcessPid())], { stdio: "ignore" })
    : null;
  if (perf) await new Promise((r) => setTimeout(r, 500));
  const pids = [webProcessPid(), appProcessPid(binary ?? process.env.TOLVANE_E2E_APP)];
  const idlePss = memoryMb(pids[0]).pss;
  const cpuBefore = pids.map(cpuMs);
  const first = await session.run(OPEN_EDITOR, editorPath);
  const [pageCpu, appCpu] = pids.map((pid, i) => cpuMs(pid) - cpuBefore[i]);
  // The page holding the open editor: the lowest of ten readings a second apart, so the
  // collections and the returns of freed memory the open left pending have had their chance.
  const readings = [];
  for (let i = 0; i < 10; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    readings.push(memoryMb(pids[0]).pss);
  }
  const pagePss = Math.min(...readings);
  if (perf) {
    perf.kill("SIGINT");
    await new Promise((r) => perf.on("exit", r));
  }
  if (first.thrown !== undefined || first.value.timedOut) throw new Error(`editor did not open: ${J(first)}`);
  const warms = [];
  for (let i = 0; i < warmOpens; i++) {
    await session.run(LEAVE, away);
    const warm = await session.run(OPEN_EDITOR, editorPath);
    if (warm.thrown !== undefined || warm.value.timedOut) throw new Error(`editor did not open again: ${J(warm)}`);
    warms.push(warm.value);
  }
  return { session, first: { ...first.value, pageCpu, appCpu, pagePss, idlePss }, warms };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The longest frame of an open; frames of 40 ms or less are not recorded.
const longestFrame = (open) => Math.max(40, ...open.frames.map(([, ms]) => ms));

async function measure(name, size) {
  const folder = cloneFolder("bench", `open-${name}`);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  const bytes = writeProject(folder, size);
  const repo = realpathSync(folder);
  const languages = projectLanguages(size.languages);
  const target = languages.find((l) => l !== "en");
  const viewKey = `${repo}::app`;
  const editorPath = `/repo/${repoIdOf(repo)}/branch/main/project/app`;
  const view = { targetLanguage: target, showAllLanguages: false, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  const seed = () =>
    writeSettings(
      settingsRoot([cloneRecord("bench", `open-${name}`)], { editorViewState: { [viewKey]: view } }),
      { translationsConfigs: { [repo]: { projects: [PROJECT] } } },
    );
  const builds = [["this build", undefined]];
  if (process.env.OPEN_BASE_APP) builds.unshift(["base build", process.env.OPEN_BASE_APP]);
  const rounds = Number(process.env.OPEN_ROUNDS ?? 3);
  try {
    console.log(`${name} (${size.languages} × ${size.namespaces} × ${size.keys}, ${size.languages * size.namespaces} files, ${fmt(bytes / 1024, 1)} KB); load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
    // The first window of a run compiles the renderer's shaders into an empty cache (the harness
    // gives every run a fresh cache folder); a user pays that once, so it is shown apart.
    const cold = await openInWindow(seed, undefined, editorPath, 0);
    await cold.session.close();
    console.log(`  first window of the run (empty shader cache): first open ${fmt(cold.first.ms)} ms`);
    const results = new Map(builds.map(([label]) => [label, []]));
    for (let round = 0; round < rounds; round++) {
      for (const [label, binary] of builds) {
        const last = round === rounds - 1 && binary === undefined;
        const perfFile = last && process.env.OPEN_PERF ? process.env.OPEN_PERF : undefined;
        const run = await openInWindow(seed, binary, editorPath, last ? 3 : 0, perfFile);
        results.get(label).push(run);
        if (!last) {
          await run.session.close();
          continue;
        }
        try {
          await loadBulkPath(run.session);
          const bare = await run.session.run(BARE_READ, { repoPath: repo, localesDir: PROJECT.localesDir, sourceLanguage: "en" });
          await run.session.execute(`${await modelBundle()}\nreturn true;`);
          const model = await run.session.execute(
            `const t0 = performance.now(); const m = ${MODEL_GLOBAL}.buildLocaleModel(window.__benchFiles, arguments[0]); window.__benchFiles = null;
             return { ms: performance.now() - t0, rows: m.rows.length };`,
            [{ sourceLanguage: "en", format: PROJECT.format, plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] } }],
          );
          run.bare = bare.value;
          run.model = model;
        } finally {
          await run.session.close();
        }
      }
    }
    const mine = results.get("this build");
    const { read, parse } = mine.at(-1).bare;
    const baseline = read + parse;
    const goal = `goal ≤ ${size.goalMs} ms${size.goalRatio ? ` and ≤ ${size.goalRatio}× the bare read + parse` : ""}`;
    for (const [label, runs] of results) {
      const firsts = runs.map((r) => r.first.ms);
      console.log(`  ${label}: first open in a fresh window, median of ${runs.length}: ${fmt(median(firsts))} ms (${firsts.map((x) => fmt(x)).join(", ")}; ${goal}); ratio to the bare read + parse ${fmt(median(firsts) / baseline, 2)}`);
      const pageCpus = runs.map((r) => r.first.pageCpu);
      const appCpus = runs.map((r) => r.first.appCpu);
      console.log(`    processor time of the first open: page process median ${fmt(median(pageCpus))} ms (${pageCpus.map((x) => fmt(x)).join(", ")}), application median ${fmt(median(appCpus))} ms (${appCpus.map((x) => fmt(x)).join(", ")})`);
      const typical = runs.find((r) => r.first.ms === median(firsts));
      console.log(`    ${timeline(typical.first)}`);
    }
    if (builds.length === 2) {
      const [base, now] = builds.map(([label]) => median(results.get(label).map((r) => r.first.ms)));
      console.log(`  this build / base build, first open: ${fmt(now / base, 2)}`);
      const cpu = (label) => median(results.get(label).map((r) => r.first.pageCpu + r.first.appCpu));
      const [baseCpu, nowCpu] = builds.map(([label]) => cpu(label));
      console.log(`  this build / base build, processor time of the first open (page + application): ${fmt(nowCpu / baseCpu, 2)}`);
    }
    const warms = mine.at(-1).warms;
    const warmMs = median(warms.map((w) => w.ms));
    console.log(`  this build: open again in the same window (files cached), median of 3: ${fmt(warmMs)} ms: ${warms.map((w) => fmt(w.ms)).join(", ")}`);
    console.log(`    ${timeline(warms.find((w) => w.ms === warmMs))}`);
    const firsts = mine.map((r) => r.first);
    const openMs = median(firsts.map((f) => f.ms));
    const frameMs = median(firsts.map(longestFrame));
    const pss = median(firsts.map((f) => f.pagePss));
    console.log(
      `  summary: open / JSON.parse ${fmt(openMs / parse, 2)} (${fmt(openMs)} / ${fmt(parse)} ms; goal ≤ 4); longest frame during open ${frameMs <= 40 ? "≤ 40" : fmt(frameMs)} ms (${firsts.map((f) => fmt(longestFrame(f))).join(", ")}; goal ≤ 100); ` +
        `page Pss / files' bytes ${fmt(pss / (bytes / 1048576), 1)} (${fmt(pss)} MB / ${fmt(bytes / 1048576, 1)} MB; ${firsts.map((f) => fmt(f.pagePss)).join(", ")}; goal ≤ 10; before the open ${fmt(median(firsts.map((f) => f.idlePss)))} MB); load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`,
    );
    console.log(`  bare read_locale_files ${fmt(read)} ms + JSON.parse ${fmt(parse)} ms = ${fmt(baseline)} ms; locale model alone ${fmt(mine.at(-1).model.ms)} ms (${mine.at(-1).model.rows} rows)`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const chosen = (process.env.OPEN_SIZES ?? "").split(/\s+/).filter((a) => a in SIZES);
for (const name of chosen.length ? chosen : Object.keys(SIZES)) await measure(name, SIZES[name]);
