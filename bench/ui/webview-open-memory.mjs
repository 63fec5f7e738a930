// The page process's memory after opening the editor on a project of the standing shape
// (languages × namespaces × keys): tiny 2 × 1 × 20, whose open costs the page the editor's own
// memory and next to nothing for data, and large 30 × 10 × 2,000 (600k cells). Per window: the
// page's Pss and anonymous pages before the open and after it (the lowest of ten readings a
// second apart, as webview-open.mjs takes it), then after the page made short-lived garbage until
// the engine collected (a full collection the page cannot ask for), which tells what the open left
// as garbage apart from what the page keeps. Under JSC_logGC=1 the engine's log shows its heap at
// each collection.
// OPEN_BASE_APP=<another tolvane build> alternates windows with it; MEMORY_ROUNDS windows each
// (default 2); MEMORY_SIZES picks sizes (default "tiny large").
//   tests/e2e/run.sh bench/ui/webview-open-memory.mjs
import { mkdirSync, realpathSync, rmSync } from "node:fs";
import { loadavg } from "node:os";

import { cloneRecord, git, repoIdOf, settingsRoot, writeSettings, cloneFolder } from "../../tests/e2e/lib/clones.mjs";
import { anonymousMappings, memoryMb, webProcessPid } from "./pageProcess.mjs";
import { projectLanguages, writeProject } from "./standingProject.mjs";
import { PROJECT, startAt } from "./standingRepo.mjs";

const SIZES = { tiny: { languages: 2, namespaces: 1, keys: 20 }, large: { languages: 30, namespaces: 10, keys: 2000 } };
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");

const OPEN = `
  const [path] = args;
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (document.querySelector('[data-cell-key] textarea') && !document.querySelector('output[data-phase]')) return performance.now() - t0;
    if (performance.now() - t0 > 120000) return -1;
  }`;

// Short-lived objects, a few MB a turn over some seconds: the engine's collections run, full ones too.
const CHURN = `
  let sink = 0;
  for (let turn = 0; turn < 60; turn++) {
    const junk = [];
    for (let i = 0; i < 100000; i++) junk.push({ a: i, b: [i] });
    sink += junk.length;
    await new Promise((r) => setTimeout(r, 50));
  }
  return sink;`;

const lowest = async (pid, n) => {
  const readings = [];
  for (let i = 0; i < n; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    readings.push(memoryMb(pid));
  }
  const pick = (k) => Math.min(...readings.map((m) => m[k]));
  return { pss: pick("pss"), anon: pick("anon"), pssFile: pick("pssFile"), pssShmem: pick("pssShmem") };
};

async function inWindow(seed, binary, editorPath) {
  seed();
  const session = await startAt("/", binary);
  try {
    const pid = webProcessPid();
    const idle = await lowest(pid, 3);
    const open = await session.run(OPEN, editorPath);
    if (open.thrown !== undefined || open.value < 0) throw new Error(`editor did not open: ${JSON.stringify(open)}`);
    const opened = await lowest(pid, 10);
    const mappings = anonymousMappings(pid, 10);
    await session.run(CHURN);
    const churned = await lowest(pid, 5);
    return { ms: open.value, idle, opened, churned, mappings };
  } finally {
    await session.close();
  }
}

async function measure(name, size) {
  const folder = cloneFolder("bench", `open-memory-${name}`);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  const bytes = writeProject(folder, size);
  const repo = realpathSync(folder);
  const target = projectLanguages(size.languages).find((l) => l !== "en");
  const editorPath = `/repo/${repoIdOf(repo)}/branch/main/project/app`;
  const view = { targetLanguage: target, showAllLanguages: false, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  const seed = () =>
    writeSettings(settingsRoot([cloneRecord("bench", `open-memory-${name}`)], { editorViewState: { [`${repo}::app`]: view } }), {
      translationsConfigs: { [repo]: { projects: [PROJECT] } },
    });
  const builds = [["this build", undefined]];
  if (process.env.OPEN_BASE_APP) builds.unshift(["base build", process.env.OPEN_BASE_APP]);
  const fileMb = bytes / 1048576;
  console.log(`${name}: files ${fmt(fileMb, 2)} MB; load average ${load()}`);
  try {
    for (let round = 0; round < Number(process.env.MEMORY_ROUNDS ?? 2); round++) {
      for (const [label, binary] of builds) {
        const r = await inWindow(seed, binary, editorPath);
        console.log(
          `  ${label}: open ${fmt(r.ms)} ms; page Pss before ${fmt(r.idle.pss)} MB (anon ${fmt(r.idle.anon)}), after open ${fmt(r.opened.pss)} MB ` +
            `(${fmt(r.opened.pss / fileMb, 2)}× the files; anon ${fmt(r.opened.anon)}, Pss of files ${fmt(r.opened.pssFile)}, of shared memory ${fmt(r.opened.pssShmem)}), after collections ${fmt(r.churned.pss)} MB (anon ${fmt(r.churned.anon)}); load ${load()}`,
        );
        if (process.env.MEMORY_MAPPINGS) {
          console.log(`    anonymous MB by mapping after the open: ${r.mappings.map((m) => `${fmt(m.mb, 1)}${Number.isFinite(m.sizeMb) ? ` of ${fmt(m.sizeMb)}` : ""}${m.name ? ` ${m.name}` : ""}`).join("; ")}`);
        }
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const chosen = (process.env.MEMORY_SIZES ?? "").split(/\s+/).filter((a) => a in SIZES);
for (const name of chosen.length ? chosen : Object.keys(SIZES)) await measure(name, SIZES[name]);
