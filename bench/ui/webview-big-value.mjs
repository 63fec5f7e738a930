// Typing into a cell that holds a very large value, in the real window: one repository with three
// projects of two languages, "short" (short values only), "big1" and "big2" (one key's English and
// German values of 1 MB and 2 MB beside a short key). Reported:
// - opening each project's editor by an in-page route change until a cell's text box takes the
//   focus, "big2" against "short";
// - entering the 1 MB cell (a huge value is shown in part until then) until its text box has the
//   focus and is painted;
// - per keystroke, from the character's insertion to the next painted frame, in the short cell and
//   in the 1 MB cell (caret at the end, in the middle, at the start), through the page's own editing command
//   (the path a typed key takes) and through real key presses on the X server; the ratio 1 MB /
//   short (goal ≤ 2);
// - the same typing on a bare page in the same window: the application's document replaced by a
//   plain text box holding the same 1 MB, kept at a fixed height with its own scroll bar, grown to
//   its text once, and grown to its text on every input: WebKit's own cost beside ours.
// Run under the end-to-end harness, which starts the driver and Xvfb:
//   tests/e2e/run.sh bench/ui/webview-big-value.mjs        (BIG_KEYS=<n> keystrokes per case, default 15)
import { execFileSync } from "node:child_process";
import { mkdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

import { cloneFolder, cloneRecord, git, repoIdOf, settingsRoot, writeSettings } from "../../tests/e2e/lib/clones.mjs";
import { APP } from "../../tests/e2e/lib/webdriver.mjs";
import { startAt } from "./standingRepo.mjs";

const KEYS = Number(process.env.BIG_KEYS ?? 15);
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length === 0 ? NaN : s[Math.floor(s.length / 2)];
};
const J = JSON.stringify;
const X_WINDOW = join(dirname(APP), "x_window");

// Prose of `bytes` UTF-8 bytes: sentences of common words in paragraphs of about 600 characters.
function prose(bytes, words) {
  let seed = bytes % 9973;
  const next = () => (seed = (seed * 16807) % 2147483647);
  const parts = [];
  let size = 0;
  let paragraph = 0;
  while (size < bytes) {
    const length = 6 + (next() % 12);
    const sentence = Array.from({ length }, () => words[next() % words.length]).join(" ");
    const text = sentence[0].toUpperCase() + sentence.slice(1) + ". ";
    paragraph += text.length;
    const piece = paragraph > 600 ? ((paragraph = 0), text.trimEnd() + "\n\n") : text;
    parts.push(piece);
    size += Buffer.byteLength(piece);
  }
  return parts.join("").trimEnd();
}
const EN_WORDS = "the order is being prepared for shipping and you will receive a message when it leaves our warehouse with all items".split(" ");
const DE_WORDS = "die Bestellung wird für den Versand vorbereitet und Sie erhalten eine Nachricht wenn sie unser Lager mit allen Artikeln verlässt".split(" ");

const json = (value) => JSON.stringify(value, null, 2) + "\n";

function writeRepository(folder) {
  const projects = [];
  const files = {
    short: { en: { a_short: "Save changes", b_other: "Discard" }, de: { a_short: "Änderungen speichern", b_other: "Verwerfen" } },
    big1: { en: { a_short: "Save changes", b_big: prose(1 << 20, EN_WORDS) }, de: { a_short: "Änderungen speichern", b_big: prose(1 << 20, DE_WORDS) } },
    big2: { en: { a_short: "Save changes", b_big: prose(2 << 20, EN_WORDS) }, de: { a_short: "Änderungen speichern", b_big: prose(2 << 20, DE_WORDS) } },
  };
  for (const [name, languages] of Object.entries(files)) {
    for (const [language, values] of Object.entries(languages)) {
      mkdirSync(join(folder, name, language), { recursive: true });
      writeFileSync(join(folder, name, language, "common.json"), json(values));
    }
    projects.push({ name, localesDir: name, sourceLanguage: "en", format: { nested: true, keySeparator: "." } });
  }
  git(folder, "add", "-A");
  git(folder, "commit", "--quiet", "-m", "seed");
  return { projects, files };
}

// In-page navigation through the router's history listener, timed until a cell's text box takes
// the focus with the loading overlay gone; with the page's longest turn meanwhile.
const OPEN_EDITOR = `
  const [path] = args;
  let longest = 0;
  let last = performance.now();
  let ticking = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (ticking) setTimeout(() => channel.port2.postMessage(0), 0);
  };
  channel.port2.postMessage(0);
  const t0 = performance.now();
  history.pushState({ __TSR_index: (history.state?.__TSR_index ?? 0) + 1 }, "", path);
  dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  try {
    for (;;) {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const box = document.querySelector('[data-cell-key] textarea');
      if (!box || document.querySelector('output[data-phase]')) {
        if (performance.now() - t0 > 120000) return { timedOut: true };
        continue;
      }
      box.focus();
      if (document.activeElement === box) return { ms: performance.now() - t0, longest };
    }
  } finally {
    ticking = false;
  }`;

const FRAME = "await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));";

// Focuses a box (args[0]: a selector) with the caret at its end or start (args[1]), then inserts
// args[2] characters one at a time through the page's editing command, each timed to the next
// painted frame; the box's value keeps what was typed.
const TYPE_BY_COMMAND = `
  const [selector, where, count] = args;
  const box = document.querySelector(selector);
  if (!box) return { missing: selector };
  box.focus();
  const at = where === 'start' ? 0 : where === 'middle' ? box.value.length >> 1 : box.value.length;
  box.setSelectionRange(at, at);
  ${FRAME} ${FRAME}
  await new Promise((r) => setTimeout(r, 300));
  const times = [];
  const length = box.value.length;
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    document.execCommand('insertText', false, 'x');
    ${FRAME}
    times.push(performance.now() - t0);
  }
  return { times, grew: box.value.length - length, height: box.getBoundingClientRect().height };`;

// Notes each typed key from its keydown to the painted frame after its input.
const WATCH_KEYS = `
  window.__keys = [];
  let down = null;
  document.addEventListener('keydown', () => { down = performance.now(); }, true);
  document.addEventListener('input', () => {
    const at = down;
    requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - at), 0));
  }, true);
  return true;`;

// Enters the cell args[0] when it shows a huge value's preview: focuses the preview and times
// until the text box that replaces it has the focus and is painted. null when it had a box.
const ENTER = `
  const [key] = args;
  const cell = document.querySelector('[data-cell-key="' + key + '"]');
  const preview = cell?.querySelector('[role=button][aria-label$="shown in part"]');
  if (!preview) return null;
  const t0 = performance.now();
  preview.focus();
  for (;;) {
    ${FRAME}
    const box = cell.querySelector('textarea');
    if (box && document.activeElement === box) return performance.now() - t0;
    if (performance.now() - t0 > 60000) return NaN;
  }`;

async function enter(session, key) {
  const r = await session.run(ENTER, key);
  if (r.thrown !== undefined) throw new Error(`entering ${key}: ${J(r)}`);
  if (r.value !== null) console.log(`entering the cell ${key} (its preview replaced by a text box of the whole value): ${fmt(r.value)} ms`);
}

async function typeByKeys(session, selector, where, count) {
  const ready = await session.run(
    `const [selector, where] = args; const box = document.querySelector(selector); if (!box) return false;
     box.focus(); const at = where === 'start' ? 0 : box.value.length; box.setSelectionRange(at, at);
     ${FRAME} ${FRAME} return document.activeElement === box;`,
    selector,
    where,
  );
  if (!ready.value) throw new Error(`no box to type into: ${selector}`);
  const page = [];
  const outside = [];
  for (let i = 0; i < count; i++) {
    const before = (await session.execute("return window.__keys.length;")) ?? 0;
    const t0 = performance.now();
    execFileSync(X_WINDOW, ["tolvane", "type", "x"], { stdio: ["ignore", "ignore", "pipe"] });
    const done = await session.run(
      `const [n] = args; const t0 = performance.now();
       while (window.__keys.length <= n && performance.now() - t0 < 60000) await new Promise((r) => setTimeout(r, 1));
       return window.__keys[n] ?? null;`,
      before,
    );
    outside.push(performance.now() - t0);
    page.push(done.value ?? NaN);
  }
  return { page, outside };
}

// Replaces the application's document with one plain text box of args[0] at args[1] px wide,
// sized as args[2] says: "fixed" (200 px, its own scroll bar), "grown" (to its text, once),
// "refit" (to its text on every input, height reset and scroll height read); args[3] turns
// wrapping off. Returns its height and the time from its creation to the painted frame.
const BARE_BOX = `
  const [text, width, sizing, nowrap] = args;
  document.getElementById('root')?.remove();
  document.getElementById('bare')?.remove();
  ${FRAME}
  const t0 = performance.now();
  const box = document.createElement('textarea');
  box.id = 'bare';
  box.value = text;
  if (nowrap) box.wrap = 'off';
  box.style.cssText = 'display:block;resize:none;padding:8px;line-height:20px;font-size:14px;width:' + width + 'px;height:200px;overflow:' + (sizing === 'fixed' ? 'auto' : 'hidden');
  document.body.append(box);
  const fit = () => { box.style.height = 'auto'; box.style.height = box.scrollHeight + 'px'; };
  if (sizing !== 'fixed') fit();
  if (sizing === 'refit') box.addEventListener('input', fit);
  ${FRAME}
  const shown = performance.now() - t0;
  ${FRAME}
  return { height: box.getBoundingClientRect().height, shown };`;

function report(label, times) {
  return `${label}: median ${fmt(median(times), 1)} ms (${times.map((x) => fmt(x)).join(", ")})`;
}

async function main() {
  const tmp = process.env.TOLVANE_E2E_TMP;
  if (!tmp) throw new Error("run this under tests/e2e/run.sh");
  const folder = cloneFolder("bench", "bigvalue");
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  git(folder, "init", "--quiet", "--initial-branch=main");
  const { projects, files } = writeRepository(folder);
  const repo = realpathSync(folder);
  const path = (project) => `/repo/${repoIdOf(repo)}/branch/main/project/${project}`;
  const view = { targetLanguage: "de", showAllLanguages: false, viewMode: "two", namespaces: [], expandedPluralRowIds: [], detailsCollapsed: true };
  writeSettings(
    settingsRoot([cloneRecord("bench", "bigvalue")], { editorViewState: Object.fromEntries(projects.map((p) => [`${repo}::${p.name}`, view])) }),
    { translationsConfigs: { [repo]: { projects } } },
  );

  const session = await startAt("/");
  try {
    // 1. Opening: "short" twice (the first fills the caches), then "big2", then "big1".
    const opened = {};
    for (const [name, label] of [
      ["short", "short (cold)"],
      ["short", "short"],
      ["big2", "big2"],
      ["big1", "big1"],
    ]) {
      const r = await session.run(OPEN_EDITOR, path(name));
      if (r.thrown !== undefined || r.value.timedOut) throw new Error(`the editor of ${name} did not open: ${J(r)}`);
      opened[label] = r.value;
      console.log(`open ${label}: ${fmt(r.value.ms)} ms, longest turn of the page ${fmt(r.value.longest)} ms`);
    }
    console.log(`open with a 2 MB value / short: ${fmt(opened.big2.ms / opened.short.ms, 2)}`);

    // 2. Typing in the "big1" editor, the short cell against the 1 MB one.
    await session.waitFor(`return !!document.querySelector('[data-cell-key="de::common:b_big"]');`, 60000);
    const cell = (key) => `[data-cell-key="${key}"] textarea`;
    // The German column's width, which the short cell's box shows.
    const width = await session.execute(`return document.querySelector(${J(cell("de::common:a_short"))}).clientWidth;`);
    const results = {};
    for (const [label, selector, where] of [
      ["short cell", cell("de::common:a_short"), "end"],
      ["1 MB cell, caret at the end", cell("de::common:b_big"), "end"],
      ["1 MB cell, caret in the middle", cell("de::common:b_big"), "middle"],
      ["1 MB cell, caret at the start", cell("de::common:b_big"), "start"],
    ]) {
      if (label.startsWith("1 MB")) await enter(session, "de::common:b_big");
      const r = await session.run(TYPE_BY_COMMAND, selector, where, KEYS);
      if (r.thrown !== undefined || r.value.missing) throw new Error(`typing in ${label}: ${J(r)}`);
      results[label] = r.value.times;
      console.log(`${report(`editing command, ${label}`, r.value.times)}; typed ${r.value.grew}, box ${fmt(r.value.height)} px tall`);
    }
    const shortMs = median(results["short cell"]);
    console.log(
      `ratio 1 MB / short, editing command: end ${fmt(median(results["1 MB cell, caret at the end"]) / shortMs, 2)}, middle ${fmt(median(results["1 MB cell, caret in the middle"]) / shortMs, 2)}, start ${fmt(median(results["1 MB cell, caret at the start"]) / shortMs, 2)} (goal ≤ 2)`,
    );

    await session.execute(WATCH_KEYS);
    const keyed = {};
    for (const [label, selector, where] of [
      ["short cell", cell("de::common:a_short"), "end"],
      ["1 MB cell, caret at the start", cell("de::common:b_big"), "start"],
    ]) {
      if (label.startsWith("1 MB")) await enter(session, "de::common:b_big");
      const r = await typeByKeys(session, selector, where, KEYS);
      keyed[label] = r;
      console.log(`${report(`real keys, ${label}, keydown to frame`, r.page)}; key press to frame seen from outside: median ${fmt(median(r.outside), 1)} ms`);
    }
    console.log(
      `ratio 1 MB (start) / short, real keys: ${fmt(median(keyed["1 MB cell, caret at the start"].page) / median(keyed["short cell"].page), 2)} (seen from outside ${fmt(median(keyed["1 MB cell, caret at the start"].outside) / median(keyed["short cell"].outside), 2)}) (goal ≤ 2)`,
    );

    // 3. The bare page: the same text in a plain text box of the cell's width.
    const big = files.big1.de.b_big;
    const bare = {};
    for (const [sizing, nowrap] of [
      ["fixed", false],
      ["grown", false],
      ["refit", false],
      ["fixed", true],
    ]) {
      const label = `${sizing}${nowrap ? ", no wrapping" : ""}`;
      for (const where of ["end", "start"]) {
        const made = await session.run(BARE_BOX, big, width, sizing, nowrap);
        const r = await session.run(TYPE_BY_COMMAND, "#bare", where, KEYS);
        bare[`${label} ${where}`] = r.value.times;
        console.log(
          report(`bare page, 1 MB plain text box (${label}, ${fmt(made.value.height)} px tall, shown in ${fmt(made.value.shown)} ms), caret at the ${where}`, r.value.times),
        );
      }
    }
    await session.run(BARE_BOX, "Änderungen speichern", width, "grown", false);
    const r = await session.run(TYPE_BY_COMMAND, "#bare", "end", KEYS);
    bare.short = r.value.times;
    console.log(report("bare page, short plain text box", r.value.times));
    console.log(
      `bare ratio 1 MB / short (grown to its text): end ${fmt(median(bare["grown end"]) / median(bare.short), 2)}, start ${fmt(median(bare["grown start"]) / median(bare.short), 2)}`,
    );
    // Near 1: the grid's cost per character is the text box's own, which no page code can lower.
    console.log(
      `the 1 MB cell / the bare 1 MB box of a fixed height, caret at the start: ${fmt(median(results["1 MB cell, caret at the start"]) / median(bare["fixed start"]), 2)}, at the end: ${fmt(median(results["1 MB cell, caret at the end"]) / median(bare["fixed end"]), 2)}`,
    );
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
