// Editor state writes: a burst of 1,000 flushed draft commits (in one task, and spread over 1,000
// microtasks as an awaiting loop makes them) on top of 50,000 stored drafts, with a store that
// writes the whole settings JSON to a real file on every save, as the window's store does.
// Run: node bench/ui/run.mjs bench/ui/editorState.bench.ts
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { regroupDrafts } from "../../ui/src/editor/grid/draftsByRow";
import { draftsToObject, setDraftOrDelete } from "../../ui/src/locale/drafts";
import { editorDefaults } from "../../ui/src/editor/state/editorDefaults";
import { createEditorPersistence } from "../../ui/src/editing/editorPersistence";
import type { EditorState } from "../../ui/src/editing/storedScopes";
import { freshDefaultSettings } from "../../ui/src/settings/schema";
import { createSettingsStore, type SettingsStoreFile } from "../../ui/src/settings/settingsStore";

const STORED = 50_000;
const BURST = 1_000;

function fileStore(path: string, root: unknown) {
  const data = new Map<string, unknown>([["root", root]]);
  let saves = 0;
  const file: SettingsStoreFile = {
    get: async (key) => data.get(key),
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => data.delete(key),
    save: async () => {
      saves++;
      writeFileSync(path, JSON.stringify(Object.fromEntries(data), null, 2));
    },
  };
  return { file, saves: () => saves };
}

function state(drafts: Map<string, string>): EditorState {
  return { ...editorDefaults({ languages: ["de", "en"], sourceLanguage: "en" }), showAllLanguages: false, drafts };
}

async function scenario(name: string, spread: boolean, storedCount: number, dir: string) {
  const scope = { repo: "/data/repos/octo/site", branch: "main", project: "app" };
  const stored: Record<string, string> = {};
  for (let i = 0; i < storedCount; i++) stored[`de::ns${i % 10}:section.key${i}`] = `draft ${i}`;
  const path = join(dir, `${name}.json`);
  const { file, saves } = fileStore(path, { ...freshDefaultSettings(), editorDrafts: { [`${scope.repo}::main::app`]: stored } });
  const settings = createSettingsStore(async () => file);
  await settings.ready();
  const before = saves();
  const persistence = createEditorPersistence({ settings, now: () => new Date() });
  let drafts = new Map(Object.entries(stored));

  const scopeKey = `${scope.repo}::main::app`;
  // Resolves when a written settings object holds `key` among the scope's drafts.
  const writtenWith = (key: string) =>
    new Promise<void>((resolve) => {
      const off = settings.subscribeSettings((s) => {
        if (s.editorDrafts[scopeKey]?.[key] === undefined) return;
        off();
        resolve();
      });
    });

  // One write first: its size and time.
  let t0 = performance.now();
  drafts = new Map(drafts).set("fr::ns0:one", "x");
  let done = writtenWith("fr::ns0:one");
  persistence.persistEditorState(scope, state(drafts), { flush: true });
  await done;
  const single = performance.now() - t0;
  const afterSingle = saves();

  t0 = performance.now();
  done = writtenWith(`fr::ns1:burst${BURST - 1}`);
  for (let i = 0; i < BURST; i++) {
    drafts = new Map(drafts).set(`fr::ns1:burst${i}`, `value ${i}`);
    persistence.persistEditorState(scope, state(drafts), { flush: true });
    if (spread) await Promise.resolve();
  }
  const issued = performance.now() - t0;
  await done;
  const settled = performance.now() - t0;
  const burstSaves = saves() - afterSingle;
  console.log(
    `${name}: settings.json ${(statSync(path).size / 1048576).toFixed(1)} MB; one draft write with ${storedCount} stored drafts ${(single).toFixed(0)} ms (${afterSingle - before} save); ` +
      `burst of ${BURST} commits: ${burstSaves} saves, commits issued in ${issued.toFixed(0)} ms, settled in ${settled.toFixed(0)} ms`,
  );
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function timed(repeats: number, work: () => unknown): number {
  work();
  const times: number[] = [];
  for (let i = 0; i < repeats; i++) {
    const t0 = performance.now();
    work();
    times.push(performance.now() - t0);
  }
  return median(times);
}

// The script one isolated commit costs with `storedCount` drafts, step by step: the commit's
// copy-on-write draft map, the grid's regrouping, the stored drafts object the write puts into the settings object (as
// built before, with Object.fromEntries, and now), and the serialisation of the whole settings
// object that the window's transport does for the store's "set".
function commitScript(storedCount: number) {
  const scopeKey = "/data/repos/octo/site::main::app";
  const drafts = new Map<string, string>();
  for (let i = 0; i < storedCount; i++) drafts.set(`de::ns${i % 10}:section.key${i}`, `draft ${i}`);
  const settings = { ...freshDefaultSettings(), editorDrafts: { [scopeKey]: draftsToObject(drafts) } };
  const repeats = 15;
  const copy = timed(repeats, () => setDraftOrDelete(drafts, "fr::ns0:one", "x", ""));
  const storedBefore = timed(repeats, () => Object.fromEntries(drafts));
  const storedNow = timed(repeats, () => draftsToObject(drafts));
  const send = timed(repeats, () => JSON.stringify({ cmd: "plugin:store|set", args: { rid: 1, key: "root", value: settings } }));
  // The grid's regrouping of drafts by row, on top of which it re-renders the changed row; each
  // stored draft here is on its own row. Before, it copied the whole row map on every commit.
  const committed = setDraftOrDelete(drafts, "fr::ns0:section.key7", "x", "");
  const groups = regroupDrafts(drafts, null);
  const regroupNow = timed(repeats, () => regroupDrafts(committed, groups));
  const regroupBefore = regroupNow + timed(repeats, () => new Map(groups.byRow));
  const before = copy + storedBefore + send + regroupBefore;
  const now = copy + storedNow + send + regroupNow;
  console.log(
    `one commit's script with ${storedCount} stored drafts (medians of ${repeats}): map copy ${copy.toFixed(1)} ms, ` +
      `the grid's regrouping ${regroupBefore.toFixed(1)} ms copying the row map → ${regroupNow.toFixed(2)} ms now, ` +
      `stored object ${storedBefore.toFixed(1)} ms with Object.fromEntries → ${storedNow.toFixed(1)} ms now, ` +
      `settings object serialised for the store ${send.toFixed(1)} ms; total ${before.toFixed(1)} → ${now.toFixed(1)} ms (${(now / before).toFixed(2)}×; goal ≤ 5 ms)`,
  );
}

export async function run() {
  commitScript(STORED);
  const dir = mkdtempSync(join(tmpdir(), "editor-state-bench."));
  try {
    // Each commit copies the draft map (copy-on-write), so with 50,000 stored drafts the burst's own
    // map copies dominate; the small case shows the write path alone.
    await scenario("50,000 stored, commits in one task", false, STORED, dir);
    await scenario("50,000 stored, commits one per microtask", true, STORED, dir);
    await scenario("100 stored, commits in one task", false, 100, dir);
    await scenario("100 stored, commits one per microtask", true, 100, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
