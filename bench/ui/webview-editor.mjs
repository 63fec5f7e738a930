// The editor screen in the real window on the standing project (30 languages × 10 namespaces ×
// 2,000 keys): route to interactive grid (cold), beside a bare read_locale_files from the page and
// JSON.parse of every file; scroll frame times over the whole grid with one target language and
// with all 30; keystroke to filtered grid with every language searched; the page process's
// resident size; one draft write with 50,000 stored drafts.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-editor.mjs
import { mkdirSync, readFileSync, realpathSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";

import { cloneRecord, git, repoIdOf, SETTINGS, settingsRoot, writeSettings, cloneFolder } from "../../tests/e2e/lib/clones.mjs";
import { MODEL_GLOBAL, modelBundle } from "../../tests/e2e/lib/model-bundle.mjs";
import { rssMb, webProcessPid } from "./pageProcess.mjs";
import { LANGUAGES, NAMESPACES, standingDrafts, writeProject } from "./standingProject.mjs";
import { BARE_READ, loadBulkPath, PROJECT, startAt } from "./standingRepo.mjs";

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const J = JSON.stringify;

function view(extra) {
  return { targetLanguage: "de", showAllLanguages: false, viewMode: "responsive", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true, ...extra };
}

// In-page: adds `text` to a text box as typing does, through the box's own value setter and the
// input event typing sends (the cell notes what was typed from it).
const TYPE = `const type = (box, text) => {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, box.value + text);
  box.dispatchEvent(new Event("input", { bubbles: true }));
};`;

// In-page navigation through the router's history listener, timed until a row is drawn and a
// cell's text box takes the focus.
const OPEN_EDITOR = `
  const [path] = args;
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const box = document.querySelector('[data-cell-key] textarea');
    if (!box || document.querySelector('output[data-phase]')) {
      if (performance.now() - t0 > 120000) return { timedOut: true };
      continue;
    }
    box.focus();
    if (document.activeElement === box) return { ms: performance.now() - t0, rows: document.querySelectorAll('[data-row-id]').length };
  }`;

// Scrolls the grid by `step` px per frame (0: a viewport) from the top for `frames` frames or to
// the end, recording frame times, the text boxes the grid created and how many it held at most.
const SCROLL = `
  const [maxFrames, step = 0] = args;
  const g = document.querySelector('[data-testid=translation-grid]');
  g.scrollTop = 0;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const frames = [];
  let long = 0;
  let observer = null;
  try {
    observer = new PerformanceObserver((list) => { long += list.getEntries().length; });
    observer.observe({ entryTypes: ["longtask"] });
  } catch { observer = null; }
  let created = 0;
  let most = g.querySelectorAll('textarea').length;
  const added = new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1) created += (n.tagName === 'TEXTAREA' ? 1 : 0) + n.querySelectorAll('textarea').length;
  });
  added.observe(g, { childList: true, subtree: true });
  let last = performance.now();
  for (let i = 0; i < maxFrames; i++) {
    const before = g.scrollTop;
    g.scrollTop = before + (step || g.clientHeight);
    await new Promise((r) => requestAnimationFrame(r));
    const now = performance.now();
    frames.push(now - last);
    last = now;
    most = Math.max(most, g.querySelectorAll('textarea').length);
    if (g.scrollTop === before) break;
  }
  added.disconnect();
  observer?.disconnect();
  const box = g.querySelector('[data-cell-key] textarea').getBoundingClientRect();
  return { frames, height: g.scrollHeight, longTasks: observer ? long : null, reachedEnd: g.scrollTop + g.clientHeight >= g.scrollHeight - 1,
    created, most, viewport: g.clientHeight, box: { width: box.width, height: box.height }, rect: g.getBoundingClientRect().toJSON() };`;

// The same jumps on a bare page in the grid's place: a scroller of the same size holding as many
// text boxes of the grid's size as the grid held, replacing as many per frame as the grid created.
const BARE_SCROLL = `
  const [frames, step, held, perFrame, rect, box] = args;
  const host = document.createElement('div');
  host.style.cssText = \`position:fixed;overflow:auto;background:white;z-index:99999;left:\${rect.left}px;top:\${rect.top}px;width:\${rect.width}px;height:\${rect.height}px\`;
  const inner = document.createElement('div');
  inner.style.cssText = \`position:relative;height:\${(frames + 2) * (step || rect.height) + held * box.height}px\`;
  host.append(inner);
  document.body.append(host);
  const boxes = [];
  let n = 0;
  const make = (top) => {
    const ta = document.createElement('textarea');
    ta.value = 'de text for key' + n++ + ' — café';
    ta.rows = 1;
    ta.style.cssText = \`position:absolute;left:64px;width:\${box.width}px;height:\${box.height}px;top:\${top}px\`;
    inner.append(ta);
    boxes.push(ta);
  };
  for (let i = 0; i < held; i++) make(i * box.height);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const times = [];
  let last = performance.now();
  let carry = 0;
  for (let f = 1; f <= frames; f++) {
    host.scrollTop = f * (step || rect.height);
    carry += perFrame;
    for (; carry >= 1; carry--) {
      boxes.shift().remove();
      make(host.scrollTop + (boxes.length % Math.max(1, Math.floor(rect.height / box.height))) * box.height);
    }
    await new Promise((r) => requestAnimationFrame(r));
    const now = performance.now();
    times.push(now - last);
    last = now;
  }
  host.remove();
  return { frames: times };`;

// Types one character into the search box and times until the counts line shows the new count.
const KEYSTROKE = `
  const [text] = args;
  const input = document.querySelector('input[aria-label="Filter translations"]');
  const counts = () => document.querySelector('[data-testid="counts-line"]').textContent;
  const before = counts();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const t0 = performance.now();
  setter.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r));
    if (counts() !== before) return { ms: performance.now() - t0, counts: counts() };
    if (performance.now() - t0 > 20000) return { ms: NaN, counts: counts() };
  }`;

function reportScroll(label, r) {
  const f = r.frames.slice(1);
  console.log(
    `scroll, ${label}: ${f.length} frames over ${fmt(r.height / 1e6, 1)} M px, p50 ${fmt(pct(f, 50), 1)} ms, p95 ${fmt(pct(f, 95), 1)} ms, max ${fmt(Math.max(...f), 1)} ms, frames > 50 ms: ${f.filter((x) => x > 50).length}, long tasks: ${r.longTasks ?? "not reported by this engine"}, reached the end: ${r.reachedEnd}`,
  );
}

async function main() {
  const tmp = process.env.TOLVANE_E2E_TMP;
  if (!tmp) throw new Error("run this under tests/e2e/run.sh");
  const folder = cloneFolder("bench", "standing");
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  const bytes = writeProject(folder);
  const repo = realpathSync(folder);
  console.log(`project: ${LANGUAGES.length * NAMESPACES} files, ${fmt(bytes / 1048576, 1)} MB on disk`);
  const scope = `${repo}::main::app`;
  const viewKey = `${repo}::app`;
  const editorPath = `/repo/${repoIdOf(repo)}/branch/main/project/app`;
  const seed = (root) => writeSettings(settingsRoot([cloneRecord("bench", "standing")], root), { translationsConfigs: { [repo]: { projects: [PROJECT] } } });

  // 1. Cold route to an interactive grid, one target language; then the bare read and parse, and the model.
  seed({ editorViewState: { [viewKey]: view() } });
  let session = await startAt("/");
  const pid = webProcessPid();
  try {
    const baseRss = rssMb(pid);
    const open = await session.run(OPEN_EDITOR, editorPath);
    if (open.thrown !== undefined || open.value.timedOut) throw new Error(`editor did not open: ${J(open)}`);
    const afterFirstFrame = rssMb(pid);
    await loadBulkPath(session);
    const bare = await session.run(
      BARE_READ,
      { repoPath: repo, localesDir: PROJECT.localesDir, sourceLanguage: "en" },
    );
    await session.execute(`${await modelBundle()}\nreturn true;`);
    const model = await session.execute(
      `const t0 = performance.now(); const m = ${MODEL_GLOBAL}.buildLocaleModel(window.__benchFiles, arguments[0]); window.__benchFiles = null;
       return { ms: performance.now() - t0, rows: m.rows.length };`,
      [{ sourceLanguage: "en", format: PROJECT.format, plurals: { enabled: true, suffixes: ["_zero", "_one", "_two", "_few", "_many", "_other"] } }],
    );
    const { read, parse } = bare.value;
    const baseline = read + parse;
    console.log(`route to interactive grid, cold: ${fmt(open.value.ms)} ms (${open.value.rows} rows drawn; goal ≤ 1500 ms)`);
    console.log(`  bare read_locale_files from the page ${fmt(read)} ms + JSON.parse of every file ${fmt(parse)} ms = ${fmt(baseline)} ms; ratio ${fmt(open.value.ms / baseline, 2)}`);
    console.log(`  split: read ≈ ${fmt(read)} ms, model ≈ ${fmt(model.ms)} ms (${model.rows} rows), first frame and the rest ≈ ${fmt(open.value.ms - read - model.ms)} ms`);
    console.log(`resident size of the page process: ${fmt(baseRss)} MB before, ${fmt(afterFirstFrame)} MB after the first frame`);

    // 2. Scroll with one target language beside a bare page of as many text boxes jumping the
    // same way, then wheel-like, then with all 30 over a long stretch.
    const beforeScroll = rssMb(pid);
    const one = await session.run(SCROLL, 200);
    const afterScroll = rssMb(pid);
    reportScroll("one target language (200 viewports)", one.value);
    const o = one.value;
    const bareJumps = await session.run(BARE_SCROLL, o.frames.length, 0, o.most, o.created / o.frames.length, o.rect, o.box);
    const afterBare = rssMb(pid);
    const gridP95 = pct(o.frames.slice(1), 95);
    const bareP95 = pct(bareJumps.value.frames.slice(1), 95);
    console.log(
      `  bare page of ${o.most} text boxes of ${fmt(o.box.width)}×${fmt(o.box.height)} px, ${fmt(o.created / o.frames.length, 1)} new per frame as the grid made: p50 ${fmt(pct(bareJumps.value.frames.slice(1), 50), 1)} ms, p95 ${fmt(bareP95, 1)} ms; grid/bare p95 ${fmt(gridP95 / bareP95, 2)} (goal ≤ 1.2)`,
    );
    console.log(
      `  resident size: the grid's jumps added ${fmt(afterScroll - beforeScroll)} MB for ${o.created} text boxes made, the bare page's ${fmt(afterBare - afterScroll)} MB`,
    );
    const wheel = await session.run(SCROLL, 200, 100);
    reportScroll("one target language, 100 px per frame (goal p95 ≤ 17 ms)", wheel.value);
    const bareWheel = await session.run(BARE_SCROLL, wheel.value.frames.length, 100, wheel.value.most, wheel.value.created / wheel.value.frames.length, wheel.value.rect, wheel.value.box);
    console.log(`  bare page the same way: p95 ${fmt(pct(bareWheel.value.frames.slice(1), 95), 1)} ms`);
    await session.execute(`document.querySelector('[aria-label="Target language"]').click();`);
    await session.waitFor(`return [...document.querySelectorAll('[role=option]')].find((o) => o.title === 'All languages');`);
    await session.execute(`[...document.querySelectorAll('[role=option]')].find((o) => o.title === 'All languages').click();`);
    await session.waitFor(`return document.querySelector('[role=region][aria-label^="Translations"]')?.getAttribute('aria-label').split(',').length === 29;`, 60000);
    const all = await session.run(SCROLL, 100);
    reportScroll("all 30 languages (100 viewports)", all.value);
    const end = await session.run(
      `const g = document.querySelector('[data-testid=translation-grid]');
       for (let i = 0; i < 40; i++) { g.scrollTop = g.scrollHeight; await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30))); }
       const rows = [...document.querySelectorAll('[data-row-id]')];
       const last = rows.at(-1); const r = last.getBoundingClientRect(), v = g.getBoundingClientRect();
       return { height: g.scrollHeight, last: last.getAttribute('data-row-id'), visible: r.top < v.bottom && r.bottom > v.top };`,
    );
    console.log(`all 30 languages: grid ${fmt(end.value.height / 1e6, 1)} M px tall; last row ${end.value.last} visible at the end: ${end.value.visible}`);
    console.log(`resident size of the page process after the full scroll: ${fmt(rssMb(pid))} MB`);

    // 3. Keystroke to filtered grid, all languages searched.
    const strokes = [];
    for (const text of ["key1", "key19", "key199", "key1999", "", "group3", ""]) {
      const r = await session.run(KEYSTROKE, text);
      strokes.push(r.value.ms);
    }
    console.log(`keystroke to filtered grid, all languages searched: ${strokes.map((x) => fmt(x)).join(", ")} ms (p50 ${fmt(pct(strokes, 50))}, max ${fmt(Math.max(...strokes))}; goal ≤ 50 ms)`);
  } finally {
    await session.close();
  }

  // 4. One draft write with 50,000 stored drafts. Only boxes a user can type into are used: a
  // folded plural group's box is read-only and the editor drops what a script puts there.
  const drafts = {};
  Object.assign(drafts, standingDrafts(50000));
  seed({ editorViewState: { [viewKey]: view() }, editorDrafts: { [scope]: drafts } });
  session = await startAt("/");
  try {
    const open = await session.run(OPEN_EDITOR, editorPath);
    if (open.thrown !== undefined || open.value.timedOut) throw new Error(`editor did not open: ${J(open)}`);
    // The shell's IPC object is frozen, so the save is timed from here: from the blur until the
    // settings file has changed.
    const before = statSync(SETTINGS).mtimeMs;
    const t0 = performance.now();
    const blur = await session.run(
      `${TYPE}
       const box = document.querySelector('[data-cell-key^="de::"] textarea:not([readonly])');
       box.focus();
       type(box, " (bench)");
       const t0 = performance.now();
       box.blur();
       return performance.now() - t0;`,
    );
    if (blur.thrown !== undefined) throw new Error(`typing into a cell failed: ${J(blur.thrown)}`);
    while (statSync(SETTINGS).mtimeMs === before && performance.now() - t0 < 30000) await new Promise((r) => setTimeout(r, 2));
    const write = { value: { ms: statSync(SETTINGS).mtimeMs === before ? NaN : performance.now() - t0, blur: blur.value } };
    const stored = JSON.parse(readFileSync(SETTINGS, "utf8"));
    console.log(
      `one draft write with ${Object.keys(stored.root.editorDrafts[scope]).length} stored drafts: settings.json ${fmt(statSync(SETTINGS).size / 1048576, 1)} MB, commit to saved file ${fmt(write.value.ms)} ms (the blur's own handling ${fmt(write.value.blur)} ms); file changed: ${statSync(SETTINGS).mtimeMs !== before}`,
    );
    // The page's own work per commit: from a box's blur (commit, re-render, the flushed write
    // and its serialisation for the store) to the next task, for commits on further cells.
    const script = await session.run(
      `${TYPE}
       const boxes = [...document.querySelectorAll('[data-cell-key^="de::"] textarea:not([readonly])')].slice(1, 8);
       const times = [];
       for (const box of boxes) {
         box.focus();
         type(box, " (bench)");
         const t0 = performance.now();
         box.blur();
         await new Promise((r) => setTimeout(r, 0));
         times.push(performance.now() - t0);
         await new Promise((r) => setTimeout(r, 300));
       }
       return times;`,
    );
    if (script.thrown !== undefined) throw new Error(`typing into cells failed: ${J(script.thrown)}`);
    const commits = script.value;
    // Each commit is a draft in the file once its write has landed.
    const typedDrafts = () => Object.values(JSON.parse(readFileSync(SETTINGS, "utf8")).root.editorDrafts[scope]).filter((t) => t.endsWith(" (bench)")).length;
    const waitEnd = performance.now() + 30000;
    while (typedDrafts() < commits.length + 1 && performance.now() < waitEnd) await new Promise((r) => setTimeout(r, 50));
    console.log(
      `  script of one commit (blur to the next task), ${commits.length} commits: ${commits.map((x) => fmt(x, 1)).join(", ")} ms (p50 ${fmt(pct(commits, 50), 1)}; goal ≤ 5 ms); typed drafts in the file: ${typedDrafts()} of ${commits.length + 1}`,
    );
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
